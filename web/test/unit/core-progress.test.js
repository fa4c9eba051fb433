import test from 'node:test';
import assert from 'node:assert/strict';
import { makeEngine, fakeStorage, wordsText } from './core-fakes.js';

const KEY = 'tessal-progress:txt:abc:123';

test('ten movements within 300 ms give one save, 300 ms after the last, built when it fires', () => {
  const { R, clock, storage, epoch } = makeEngine();
  R.load(wordsText(100), 'txt:abc:123');
  for (let k = 0; k < 10; k++) {
    R.forward(1);
    clock.advance(25);
  }
  R.setWPM(250); // not a save of its own, but the save records the rate of its moment
  clock.advance(299 - 25);
  assert.deepEqual(storage.writes, []);
  clock.advance(1);
  assert.deepEqual(storage.writes, [[KEY, `{"i":10,"wpm":250,"ts":${epoch + 525}}`]]);
  R.setWPM(300);
  clock.advance(5000);
  assert.equal(storage.writes.length, 1);
  // Moving again soon after a write still waits the full 300 ms.
  R.seek(29);
  clock.advance(300);
  assert.equal(storage.writes.length, 2);
  clock.advance(1800);
  R.seek(30);
  clock.advance(299);
  assert.equal(storage.writes.length, 2);
  clock.advance(1);
  assert.equal(JSON.parse(storage.writes[2][1]).i, 30);
});

test('during playback the position is saved while a long word is on screen, and at once on the last pause', () => {
  const { R, clock, storage, epoch } = makeEngine();
  R.load('uno dos tres. cuatro cinco', 'txt:abc:123');
  clock.advance(1000);
  assert.deepEqual(storage.writes, [], 'a load arms no save for the new document');
  const start = clock.now();
  R.play();
  clock.advance(5000);
  // "tres." (330 ms) is shown at +300; its save falls due at +600, before the tick at +630.
  // The pause after the last word (+930) writes the end position at once.
  assert.deepEqual(storage.writes, [
    [KEY, `{"i":3,"wpm":400,"ts":${epoch + start + 600}}`],
    [KEY, `{"i":5,"wpm":400,"ts":${epoch + start + 930}}`],
  ]);
});

// A book whose sentences mix short words, long words and punctuation pauses.
const BOOK = Array.from({ length: 400 }, (_, k) =>
  `Frase ${k} con palabras cortas, otras extraordinariamente largas; y un final.`).join(' ');

test('continuous playback writes at least every 2 s at every rate', () => {
  for (const wpm of [100, 150, 200, 300, 400, 600, 800, 1000, 1200]) {
    const { R, clock, storage, epoch } = makeEngine();
    R.load(BOOK, 'k');
    R.setWPM(wpm);
    const start = clock.now();
    R.play();
    clock.advance(60_000);
    assert.equal(R.state.playing, true, `${wpm} wpm`);
    const times = storage.writes.map(([, v]) => JSON.parse(v).ts - epoch);
    let gap = 0;
    for (let k = 0, prev = start; k < times.length; prev = times[k++]) gap = Math.max(gap, times[k] - prev);
    gap = Math.max(gap, clock.now() - times.at(-1));
    assert.ok(gap <= 2000, `${wpm} wpm: longest gap ${gap} ms`);
    // Each write holds the word after the one on screen at that moment.
    const last = JSON.parse(storage.writes.at(-1)[1]);
    assert.ok(last.i > 0 && last.i <= R.state.i && last.wpm === wpm, `${wpm} wpm`);
    // A pause writes at once.
    clock.advance(7);
    R.pause();
    assert.deepEqual(JSON.parse(storage.writes.at(-1)[1]), { i: R.state.i, wpm, ts: epoch + clock.now() }, `${wpm} wpm`);
    assert.equal(R.state.saveTimer, null);
  }
});

test('a load writes the replaced document under its own key and nothing under the new one', () => {
  const OLD = 'tessal-progress:a';
  const NEW = 'tessal-progress:b';
  const stored = '{"i":7,"wpm":300,"ts":1}';
  // How the old document is left just before the load: moved, paused after playing,
  // still playing, or idle with its save already written.
  const cases = [
    ['moved 100 ms before', (R, clock) => { R.seek(20); clock.advance(100); }, 20],
    ['paused just before', (R, clock) => { R.seek(20); R.play(); clock.advance(1000); R.pause(); }, null],
    ['playing', (R, clock) => { R.seek(20); R.play(); clock.advance(1000); }, null],
    ['idle, saved long ago', (R, clock) => { R.seek(20); clock.advance(5000); }, 20],
  ];
  for (const [name, before, index] of cases) {
    for (const accept of [false, true]) {
      const storage = fakeStorage({ [NEW]: stored });
      const { R, clock } = makeEngine({ storage });
      R.load(wordsText(500), 'a');
      before(R, clock);
      const expected = index ?? R.state.i;
      R.load(wordsText(50), 'b');
      assert.equal(R.state.playing, false, name);
      assert.equal(JSON.parse(storage.data.get(OLD)).i, expected, name);
      const writes = storage.writes.length;
      clock.advance(10_000); // the resume question may stay open this long
      if (accept) {
        assert.equal(R.resumeIfAvailable(), true, name);
        assert.deepEqual([R.state.i, R.state.wpm], [7, 300], name);
        clock.advance(1000);
        assert.deepEqual(JSON.parse(storage.data.get(NEW)).i, 7, name);
      } else {
        assert.equal(storage.writes.length, writes, `${name}: nothing written after the load`);
        assert.equal(storage.data.get(NEW), stored, `${name}: declining changes nothing stored`);
        // The new document is saved from its first movement on.
        R.forward(3);
        clock.advance(300);
        assert.deepEqual(storage.writes.slice(writes).map(([k, v]) => [k, JSON.parse(v).i]), [[NEW, 3]], name);
      }
    }
  }
});

test('flushing writes only a pending save', () => {
  const { R, clock, storage } = makeEngine();
  R.load(wordsText(50), 'k');
  R.flushSave();
  assert.deepEqual(storage.writes, []);
  R.seek(12);
  clock.advance(100);
  R.flushSave();
  assert.deepEqual(storage.writes.map(([, v]) => JSON.parse(v).i), [12]);
  clock.advance(1000);
  R.flushSave();
  assert.equal(storage.writes.length, 1, 'the flushed save does not fire again');
});

test('without a document key nothing is saved or restored', () => {
  for (const key of [undefined, null, '']) {
    const storage = fakeStorage({ 'tessal-progress:': '{"i":3}', 'tessal-progress:null': '{"i":3}' });
    const { R, clock } = makeEngine({ storage });
    R.load(wordsText(10), key);
    R.seek(4);
    clock.advance(1000);
    assert.deepEqual(storage.writes, []);
    assert.equal(R.resumeIfAvailable(), false);
    assert.equal(R.state.i, 4);
  }
});

test('storage failures are ignored', () => {
  const { R, clock, storage, log } = makeEngine();
  R.load(wordsText(10), 'k');
  storage.failWrites = true;
  R.seek(4);
  assert.doesNotThrow(() => clock.advance(1000));
  assert.deepEqual([R.state.i, R.state.saveTimer], [4, null]);
  storage.failReads = true;
  const emits = log.emits.length;
  assert.equal(R.resumeIfAvailable(), false);
  assert.deepEqual([R.state.i, log.emits.length], [4, emits]);
  // No storage at all behaves like a failing one.
  const bare = makeEngine({ storage: null });
  bare.R.load(wordsText(10), 'k');
  bare.R.seek(2);
  assert.doesNotThrow(() => bare.clock.advance(1000));
  assert.equal(bare.R.resumeIfAvailable(), false);
});

test('resuming stored records of every shape', () => {
  // stored text (undefined: no record), result, index and rate afterwards in a 20-word document
  // that sits at word 4 at 400 wpm.
  const cases = [
    [undefined, false, 4, 400],
    ['', false, 4, 400],
    ['{"i":', false, 4, 400],
    ['not json', false, 4, 400],
    ['null', false, 4, 400],
    ['{"i":7,"wpm":300,"ts":1}', true, 7, 300],
    ['{"i":7}', true, 7, 400],
    ['{"wpm":250}', true, 0, 250],
    ['{"i":7,"wpm":"300"}', true, 7, 400],
    ['{"i":7,"wpm":null}', true, 7, 400],
    ['{"i":3.9,"wpm":450.7}', true, 3, 450],
    ['{"i":1e9}', true, 19, 400],
    ['{"i":-4}', true, 0, 400],
    ['{"i":"12"}', true, 12, 400],
    ['{"i":"x","wpm":1e400}', true, 0, 0],
    ['{"i":{"a":1}}', true, 0, 400],
    ['5', true, 0, 400],
    ['"texto"', true, 0, 400],
    ['true', true, 0, 400],
    ['[3, 4]', true, 0, 400],
    ['{"__proto__":{"i":9},"wpm":200}', true, 0, 200],
  ];
  for (const [stored, result, index, rate] of cases) {
    const storage = fakeStorage(stored === undefined ? {} : { 'tessal-progress:k': stored });
    const { R, log } = makeEngine({ storage });
    R.load(wordsText(20), 'k');
    R.seek(4);
    const emits = log.emits.length;
    assert.equal(R.resumeIfAvailable(), result, String(stored));
    assert.deepEqual([R.state.i, R.state.wpm], [index, rate], String(stored));
    if (!result) assert.equal(log.emits.length, emits, String(stored));
  }
});

test('a resumed rate is applied before the seek renders', () => {
  const storage = fakeStorage({ 'tessal-progress:k': '{"i":10,"wpm":100}' });
  const { R, log, display } = makeEngine({ storage });
  R.load(wordsText(20), 'k');
  R.resumeIfAvailable();
  assert.equal(display.eta.textContent, '0:06'); // 10 words at 600 ms
  assert.equal(log.renders.at(-1).label, '10 / 20');
});

test('the end of playback is stored as N and resumes on the last word', () => {
  const { R, clock, storage } = makeEngine();
  R.load(wordsText(6), 'k');
  R.play();
  clock.advance(10_000);
  assert.equal(JSON.parse(storage.data.get('tessal-progress:k')).i, 6);
  const again = makeEngine({ storage });
  again.R.load(wordsText(6), 'k');
  assert.equal(again.R.resumeIfAvailable(), true);
  assert.deepEqual([again.R.state.i, again.word()], [5, 'w5']);
});
