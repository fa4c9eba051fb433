import test from 'node:test';
import assert from 'node:assert/strict';
import { contextRange, createSession, sessionText, formatCount } from '../../src/ui/context.js';
import { makeEngine, wordsText } from './core-fakes.js';

test('context range: the sentence with its neighbours when they fit, a window when it is too long', () => {
  // Sentences of 10 words at 0, 10, 20, 30, 40 in 50 words.
  const tens = Uint32Array.from([0, 10, 20, 30, 40]);
  // A 200-word sentence from 10 to 210 in 300 words.
  const long = Uint32Array.from([0, 10, 210]);
  const cases = [
    // starts, n, k, max, expected
    [tens, 50, 25, 80, { from: 10, to: 40, cutBefore: false, cutAfter: false }],
    [tens, 50, 0, 80, { from: 0, to: 20, cutBefore: false, cutAfter: false }],
    [tens, 50, 49, 80, { from: 30, to: 50, cutBefore: false, cutAfter: false }],
    // The sentence before is taken first; the one after only if it still fits.
    [tens, 50, 25, 25, { from: 10, to: 30, cutBefore: false, cutAfter: false }],
    [tens, 50, 25, 10, { from: 20, to: 30, cutBefore: false, cutAfter: false }],
    // Too long: a window around k, a third of it before k.
    [long, 300, 100, 80, { from: 74, to: 154, cutBefore: true, cutAfter: true }],
    [long, 300, 12, 80, { from: 10, to: 90, cutBefore: false, cutAfter: true }],
    [long, 300, 205, 80, { from: 130, to: 210, cutBefore: true, cutAfter: false }],
    // One sentence in the whole document; an index past the end reads the last word.
    [Uint32Array.from([0]), 5, 9, 80, { from: 0, to: 5, cutBefore: false, cutAfter: false }],
  ];
  for (const [starts, n, k, max, expected] of cases) {
    assert.deepEqual(contextRange(starts, n, k, max), expected, `n=${n} k=${k} max=${max}`);
  }
  assert.equal(contextRange(new Uint32Array(0), 0, 0), null);
});

test('the session line', () => {
  const cases = [
    [0, 0, 'Esta sesión: 0 palabras · 0:00 · 0 ppm reales'],
    [1, 999, 'Esta sesión: 1 palabra · 0:00 · 60 ppm reales'],
    [4230, 725_000, 'Esta sesión: 4.230 palabras · 12:05 · 350 ppm reales'],
    [1_234_567, 3_661_999, 'Esta sesión: 1.234.567 palabras · 1:01:01 · 20.228 ppm reales'],
  ];
  for (const [words, ms, text] of cases) assert.equal(sessionText(words, ms), text);
  assert.deepEqual([formatCount(999), formatCount(1000), formatCount(12345)], ['999', '1.000', '12.345']);
});

test('session counts: words shown while playing, across jumps, reset by a load', () => {
  const { R, clock } = makeEngine();
  const session = createSession(clock.now);
  R.onChange(session.update);
  R.load(wordsText(100), 'k');
  R.seek(50);
  R.play(); // 150 ms a word: w50 at 0, w51 at 150, …
  clock.advance(1000); // w50..w56 shown
  R.back(10); // w46 shown at once; the pending tick shows it once more
  R.setWPM(400); // a notification that is no movement
  clock.advance(600); // w46 (tick), w47, w48, w49 shown in the next 600 ms
  R.pause();
  assert.deepEqual(session.read(), { words: 7 + 4, playMs: 1600 });
  clock.advance(5000); // paused time does not count
  R.forward(10); // a movement while paused shows nothing by playing
  R.play();
  clock.advance(149);
  R.pause();
  assert.deepEqual(session.read(), { words: 12, playMs: 1749 });
  // Playing to the end counts every word up to the last.
  R.seek(95);
  R.play();
  clock.advance(2000);
  assert.deepEqual(session.read(), { words: 17, playMs: 1749 + 750 });
  R.load(wordsText(5), 'other');
  assert.deepEqual(session.read(), { words: 0, playMs: 0 });
});
