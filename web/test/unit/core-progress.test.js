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
});

test('during playback the position is saved while a long word is on screen', () => {
  const { R, clock, storage, epoch } = makeEngine();
  R.load('uno dos tres. cuatro cinco', 'txt:abc:123');
  clock.advance(1000);
  storage.writes.length = 0;
  const start = clock.now();
  R.play();
  clock.advance(5000);
  // "tres." (330 ms) is shown at +300; its save falls due at +600, before the tick at +630.
  // The pause after the last word (+930) saves the end position at +1230.
  assert.deepEqual(storage.writes, [
    [KEY, `{"i":3,"wpm":400,"ts":${epoch + start + 600}}`],
    [KEY, `{"i":5,"wpm":400,"ts":${epoch + start + 1230}}`],
  ]);
});

test('saving around a load', () => {
  const storage = fakeStorage({ 'tessal-progress:b': '{"i":7,"wpm":300,"ts":1}' });
  const { R, clock } = makeEngine({ storage });
  R.load(wordsText(50), 'a');
  R.seek(20);
  clock.advance(100);
  R.load(wordsText(50), 'b');
  // Read in the same turn as the load, before the pending save of 'b' at 0 fires.
  assert.equal(R.resumeIfAvailable(), true);
  assert.deepEqual([R.state.i, R.state.wpm], [7, 300]);
  clock.advance(1000);
  assert.deepEqual(storage.writes.map(([k, v]) => [k, JSON.parse(v).i]), [['tessal-progress:b', 7]]);
  assert.equal(storage.data.has('tessal-progress:a'), false); // the position in 'a' was never settled

  // Declining to resume: the pending save stores index 0 for the new document.
  const other = makeEngine({ storage: fakeStorage({ 'tessal-progress:c': '{"i":7,"wpm":300,"ts":1}' }) });
  other.R.load(wordsText(50), 'c');
  other.clock.advance(300);
  assert.equal(JSON.parse(other.storage.data.get('tessal-progress:c')).i, 0);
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
