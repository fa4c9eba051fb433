import test from 'node:test';
import assert from 'node:assert/strict';
import { tokenizeLines } from '../../src/core/text.js';
import { sentenceStarts, startBefore, startAfter } from '../../src/core/sentences.js';
import { makeEngine } from './core-fakes.js';

const startsOf = (text) => {
  const { words, lineStarts } = tokenizeLines(text);
  return [...sentenceStarts(words, lineStarts)];
};

test('sentence starts: final marks, closers, abbreviations, line starts', () => {
  const cases = [
    // text, starts
    ['', []],
    [' \n\t ', []],
    ['uno', [0]],
    ['Hola. Adiós', [0, 1]],
    ['¿Qué? ¡Sí! Bien… Fin', [0, 1, 2, 3]],
    // Abbreviations are not special.
    ['Vino el Sr. López ayer', [0, 3]],
    // Closing quotes and brackets after the mark, in any number.
    ['Dijo «basta.» Luego (fin.) Otro "ya." Más ”no!’ Y [a?] {b.} c', [0, 2, 4, 6, 8, 10, 11]],
    // A closer with no mark before it ends nothing; a word made only of closers neither.
    ['uno» dos) " tres', [0]],
    // A mark inside a word ends nothing: 3.5, a.m., ...x
    ['pesa 3.5 kilos y ...x sigue', [0]],
    // Every line start counts, whatever ends the line before; blank lines and
    // CR LF, CR, U+2028 and U+2029 break lines too.
    ['Título\nprimera frase sin punto\n\nsegunda', [0, 1, 5]],
    ['a b\r\nc d\re f\u2028g\u2029h', [0, 2, 4, 6, 7]],
    // Other whitespace does not.
    ['a\u00a0b\u3000c\vd\fe', [0]],
    ['  \n  sangría inicial', [0]],
  ];
  for (const [text, starts] of cases) assert.deepEqual(startsOf(text), starts, JSON.stringify(text));
});

test('line-start flags are per word and survive a long text', () => {
  const text = Array.from({ length: 3000 }, (_, k) => (k % 3 === 0 ? `\nw${k}` : `w${k}`)).join(' ');
  const { words, lineStarts } = tokenizeLines(text);
  assert.ok(lineStarts instanceof Uint8Array);
  assert.equal(lineStarts.length, words.length);
  const flagged = [];
  lineStarts.forEach((f, k) => { if (f) flagged.push(k); });
  assert.deepEqual(flagged, Array.from({ length: 1000 }, (_, k) => 3 * k));
});

test('looking up the start before and after an index', () => {
  const starts = Uint32Array.from([0, 4, 9]);
  const cases = [
    // k, before, after
    [0, -1, 4],
    [1, 0, 4],
    [4, 0, 9],
    [5, 4, 9],
    [9, 4, -1],
    [12, 9, -1],
  ];
  for (const [k, before, after] of cases) {
    assert.deepEqual([startBefore(starts, k), startAfter(starts, k)], [before, after], `k=${k}`);
  }
  assert.deepEqual([startBefore(new Uint32Array(0), 3), startAfter(new Uint32Array(0), 0)], [-1, -1]);
});

// Sentences start at 0, 3 and 6; the last is "siete ocho".
const TEXT = 'Uno dos tres. Cuatro cinco seis. Siete ocho';

test('sentence steps from a movement: previous-track behaviour, nothing at the ends', () => {
  const { R, log, clock, storage } = makeEngine();
  R.load(TEXT, 'k');
  const at = () => R.state.i;
  log.emits.length = 0;
  R.prevSentence(); // at word 0: nothing at all
  assert.deepEqual([at(), log.emits.length], [0, 0]);
  R.nextSentence();
  R.nextSentence();
  assert.equal(at(), 6);
  R.nextSentence(); // in the last sentence: nothing
  assert.deepEqual([at(), log.emits.length], [6, 2]);
  R.seek(7);
  R.prevSentence(); // inside a sentence: its own start
  assert.equal(at(), 6);
  R.prevSentence(); // at a start: the sentence before
  assert.equal(at(), 3);
  // Each move renders, notifies and saves like back/forward.
  const renders = log.renders.length;
  R.nextSentence();
  assert.deepEqual([log.renders.length, log.emits.at(-1).i], [renders + 1, 6]);
  clock.advance(300);
  assert.equal(JSON.parse(storage.data.get('tessal-progress:k')).i, 6);
});

test('sentence steps during and after playback start from the word on screen', () => {
  const { R, log, clock } = makeEngine();
  R.load(TEXT, 'k');
  R.play(); // shows "Uno" at once; 150 ms each, "tres." 330 ms
  clock.advance(301); // "tres." (word 2) on screen, i = 3
  assert.deepEqual([R.state.shown, R.state.i], [2, 3]);
  R.nextSentence(); // the next sentence starts at 3, right after the word on screen
  assert.deepEqual([R.state.shown, R.state.i, R.state.playing], [3, 3, true]);
  // The pending tick keeps its time: "tres." was due to give way at 630 ms.
  log.renders.length = 0;
  clock.advance(630 - 301);
  assert.deepEqual(log.renders.map((r) => [r.at, r.word]), [[630, 'Cuatro']]);
  R.pause(); // "Cuatro" (3) on screen, i = 4
  R.prevSentence(); // word 3 begins its sentence: back to the one before
  assert.equal(R.state.i, 0);
});

test('a long text with many distinct words: every word and line start, in order', () => {
  // Enough distinct words to grow the word table several times, each one repeated,
  // among words of other scripts, with line breaks of each kind between them.
  const pieces = [];
  for (let k = 0; k < 20000; k++) pieces.push(`w${k.toString(36)}`, 'año', `w${(k >> 1).toString(36)}`, '😀é');
  const seps = [' ', '\n', '\t', '\u2028', ' \r\n ', '\u00a0'];
  const text = pieces.map((p, k) => p + seps[k % seps.length]).join('');
  const { words, lineStarts } = tokenizeLines(text);
  assert.deepEqual(words, pieces);
  // A word begins a line after "\n", "\u2028" and " \r\n ".
  const expected = pieces.map((_, k) => (k === 0 || [1, 3, 4].includes((k - 1) % seps.length) ? 1 : 0));
  assert.deepEqual([...lineStarts], expected);
});
