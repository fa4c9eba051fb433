// A document read in pieces: what the reader sees while it grows, the resume
// point that waits for its word, abandoned loads, provisional pieces replaced,
// and, once everything has arrived, the same engine state as a whole load.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { makeEngine, wordsText, fakeStorage, DEMO } from './core-fakes.js';
import { prepareText, createPacker, createUnpacker } from '../../src/core/prepare.js';
import { readPieces } from '../../src/intake/text-read.js';
import { readAsText } from '../../src/intake/common.js';
import { toNFC } from '../../src/core/text.js';
import { TOO_MANY_WORDS } from '../../src/intake/limits.js';

const FIXTURES = new URL('../fixtures/txt/', import.meta.url);

// What a whole load and a load in pieces must agree on.
function observe({ R, display }) {
  const s = R.state;
  const labels = [];
  for (const k of [0, 1, Math.floor(s.words.length / 2), s.words.length - 1]) {
    R.seek(k);
    labels.push([display.progressLabel.textContent, display.eta.textContent]);
  }
  R.seek(0);
  return {
    words: [...s.words], chapterStarts: s.chapterStarts, chapterTitles: s.chapterTitles,
    sentenceStarts: [...s.sentenceStarts], suffix: [...s.suffix], labels,
  };
}

// The pieces of a file's bytes as the text worker makes them, cut every few bytes.
async function piecesOf(bytes, sizes) {
  const pieces = [];
  let before = 0;
  const packText = createPacker();
  const unpack = createUnpacker(true);
  await readPieces(new Blob([bytes]), {
    stopped: () => false,
    sizes,
    onPiece: (text, continues) => {
      const piece = unpack(packText(text, before, continues).packed);
      before += piece.words.length;
      pieces.push(piece);
      return piece.words.length;
    },
  });
  return pieces;
}

const CASES = [
  ['the demonstration text', DEMO],
  ['headings on piece boundaries, CRLF', 'uno dos\r\nCapítulo 1\r\ntres cuatro.\r\n# dos\r\n\r\ncinco seis\r\nParte tres\r\nfin.'],
  ['one long line', `${wordsText(300)} Capítulo x. ${wordsText(50)}`],
  ['marks, emoji and no-break spaces', 'e\u0301xito,\u00a0año.\n🇪🇸 👨‍👩‍👧 sección 2\nSección 3\n  niño\u3000fin'],
  ['whitespace only', ' \n\t '],
];

test('once every piece has arrived the engine holds what a whole load gives', async () => {
  const files = readdirSync(FIXTURES).filter((f) => f.endsWith('.txt'))
    .map((f) => [f, readFileSync(new URL(f, FIXTURES))]);
  const all = [...CASES.map(([name, text]) => [name, Buffer.from(text)]), ...files];
  for (const [name, bytes] of all) {
    const whole = makeEngine();
    whole.R.load(toNFC(await readAsText(new Blob([bytes]))), 'txt:k:1', { chapterStarts: [] });
    const expected = observe(whole);
    const cuts = [{ first: 7, later: 13 }, { first: 64, later: 1 }, { first: 1 << 16, later: 1 << 20 }, { first: 7, later: 13, longLine: 40 }];
    for (const sizes of cuts) {
      const pieces = await piecesOf(bytes, sizes);
      const streamed = makeEngine();
      const loading = streamed.R.begin('txt:k:1');
      for (const piece of pieces) loading.append(piece);
      loading.finish(null, { chapterStarts: [] });
      assert.equal(streamed.R.state.complete, true);
      assert.deepEqual(observe(streamed), expected, `${name}, pieces ${JSON.stringify(sizes)}`);
    }
  }
});

test('while pieces arrive the readouts, chapters and playback follow', () => {
  const { R, display, log, clock } = makeEngine();
  const loading = R.begin('txt:k:1');
  assert.equal(log.renders.length, 0, 'nothing changes before the first piece');
  loading.append(prepareText('uno dos tres.\nCapítulo 2'));
  assert.deepEqual([display.progressLabel.textContent, display.seek.max, R.state.complete], ['0 / 5', 4, false]);
  assert.deepEqual(R.state.chapterStarts, [0, 3]);
  const eta = display.eta.textContent;
  R.setWPM(60); // a second a word
  R.play();
  clock.advance(5500);
  // Past the words that have arrived, playback waits instead of ending.
  assert.deepEqual([R.state.playing, R.state.i, display.progressLabel.textContent], [true, 5, '4 / 5']);
  loading.append(prepareText('seis siete\nCapítulo 3 fin', 5));
  assert.deepEqual([display.progressLabel.textContent, display.seek.max], ['5 / 10', 9], 'playback goes on at once');
  assert.deepEqual(R.state.chapterStarts, [0, 3, 7]);
  assert.notEqual(display.eta.textContent, eta);
  clock.advance(10_000);
  assert.deepEqual([R.state.playing, R.state.i], [true, 10]);
  loading.finish(null, { chapterStarts: [] });
  assert.deepEqual([R.state.playing, R.state.i, display.progressLabel.textContent], [false, 10, '9 / 10']);
});

test('a resumed point beyond what has arrived waits for its word', () => {
  const KEY = 'txt:k:1';
  for (const [moveMeanwhile, expected] of [[false, 250], [true, 3]]) {
    const storage = fakeStorage({ [`tessal-progress:${KEY}`]: '{"i":250,"wpm":300,"ts":1}' });
    const { R, display } = makeEngine({ storage });
    const loading = R.begin(KEY);
    loading.append(prepareText(wordsText(100)));
    assert.equal(R.resumeIfAvailable(), true);
    assert.deepEqual([R.state.i, R.state.wpm, R.state.waitingFor], [0, 300, 250]);
    if (moveMeanwhile) R.seek(3); // the reader moved: the old point no longer applies
    loading.append(prepareText(wordsText(100), 100));
    assert.equal(R.state.i, moveMeanwhile ? 3 : 0);
    loading.append(prepareText(wordsText(100), 200));
    assert.deepEqual([R.state.i, R.state.waitingFor, display.progressLabel.textContent], [expected, -1, `${expected} / 300`]);
    loading.finish(null, {});
  }
  // A point past the end of the whole document goes to its last word once all is in.
  const storage = fakeStorage({ 'tessal-progress:b': '{"i":999,"wpm":400,"ts":1}' });
  const { R } = makeEngine({ storage });
  const loading = R.begin('b');
  loading.append(prepareText(wordsText(10)));
  R.resumeIfAvailable();
  loading.finish(null, {});
  assert.equal(R.state.i, 9);
});

test('an abandoned load puts back the document open before it; a replaced handle is inert', () => {
  const { R, display, storage, clock } = makeEngine();
  R.load(wordsText(40), 'a');
  R.seek(12);
  const first = R.begin('b');
  first.append(prepareText(wordsText(5)));
  assert.deepEqual([R.state.docKey, display.progressLabel.textContent], ['b', '0 / 5']);
  first.abandon();
  assert.deepEqual([R.state.docKey, R.state.i, R.state.words.length, display.progressLabel.textContent], ['a', 12, 40, '12 / 40']);
  clock.advance(1000);
  assert.deepEqual(storage.writes.map(([k, v]) => [k, JSON.parse(v).i]), [['tessal-progress:a', 12]]);
  // A newer load takes over: the older handle changes nothing any more.
  const older = R.begin('c');
  R.load('uno dos', 'd');
  older.append(prepareText(wordsText(7)));
  older.finish(null, {});
  older.abandon();
  assert.deepEqual([R.state.docKey, R.state.words.length], ['d', 2]);
});

test('provisional pieces give way to the final words, keeping the word on screen', () => {
  const { R, display } = makeEngine();
  const loading = R.begin('pdf:k:1');
  loading.append(prepareText('Cabecera uno dos tres infor-'));
  loading.append(prepareText('mación cuatro cinco seis siete', 5));
  R.seek(7); // "cinco"
  loading.finish(prepareText('Cabecera uno dos tres información cuatro cinco seis siete'), {});
  assert.deepEqual([R.state.words[R.state.i], R.state.words.length], ['cinco', 9]);
  assert.equal(display.progressLabel.textContent, '6 / 9');
  // Final words equal to the pieces' keep the document as it is.
  const same = makeEngine();
  const again = same.R.begin('k');
  again.append(prepareText('a b c'));
  const words = same.R.state.words;
  again.finish(prepareText('a b\nc'), { chapterStarts: [0, 2], chapterTitles: ['Uno', 'Dos'] });
  assert.equal(same.R.state.words, words);
  assert.deepEqual([same.R.state.chapterStarts, same.R.state.chapterTitles], [[0, 2], ['Uno', 'Dos']]);
});

test('a text with more words than the limit is refused before any piece is handed over', async () => {
  const pieces = [];
  const read = (text) => readPieces(new Blob([text]), {
    stopped: () => false, limit: 5, sizes: { first: 4, later: 4 }, onPiece: (t) => { pieces.push(t); return 1; },
  });
  // Every wide whitespace character separates words; a byte order mark is none,
  // nor an ill-formed byte (a U+FFFD of its own).
  const spaces = ['\u00a0', '\u1680', '\u2000', '\u200a', '\u2028', '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff'];
  for (const space of spaces) {
    await assert.rejects(read(['uno', 'dos', 'tres', 'cuatro', 'cinco', 'seis'].join(space)), { message: TOO_MANY_WORDS }, escape(space));
  }
  await assert.rejects(read(Buffer.concat([Buffer.from('\ufeffuno dos tres cuatro cinco'), Buffer.from([0x20, 0xa0, 0x20])])),
    { message: TOO_MANY_WORDS });
  await assert.rejects(read(Buffer.from('\ufeffuno dos tres cuatro cinco seis', 'utf16le')), { message: TOO_MANY_WORDS });
  assert.deepEqual(pieces, []);
  await read('\ufeffuno\u2009dos tres cuatro\u3000cinco\u2028 ');
  assert.ok(pieces.length > 0, 'five words pass');
});

test('the word count of a large text agrees with its words wherever its chunks are cut', async () => {
  // Wide spaces, a byte order mark, letters of two to four bytes and a lone
  // continuation byte, so that chunk ends fall inside every kind of sequence.
  const text = Buffer.concat([Buffer.from('\ufeffaño\u00a0dos\u2009\u2009tres 𝔘no\u3000cuatro\u202f\u202f ñ'),
    Buffer.from([0x80]), Buffer.from(' fin\u2028\ufeffotra\u205f')]);
  const words = prepareText(new TextDecoder().decode(text), 0).words.length;
  const read = (limit, size) => readPieces(new Blob([text]), {
    stopped: () => false, limit, sizes: { first: size, later: size }, onPiece: () => 0,
  });
  for (let size = 2; size <= 9; size++) {
    await read(words, size);
    await assert.rejects(read(words - 1, size), { message: TOO_MANY_WORDS }, `chunks of ${size} bytes`);
  }
});
