import test from 'node:test';
import assert from 'node:assert/strict';
import { calcDelay, formatETA, PUNCTUATION_EXTRA } from '../../src/core/timing.js';
import { createTimingTable, wordClasses } from '../../src/core/timing-table.js';
import { graphemes } from '../../src/core/text.js';

const letters = (n) => 'abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz'.slice(0, n);

test('base time by rate', () => {
  const cases = [
    [100, 600], [200, 300], [300, 200], [350, 171.42857142857142], [400, 150],
    [450, 133.33333333333334], [500, 120], [600, 100], [800, 75], [1000, 60], [1200, 50],
    [50, 1200], [30, 1200], [0, 1200], [-400, 1200],
  ];
  for (const [wpm, base] of cases) assert.equal(calcDelay('a', wpm), base, `wpm ${wpm}`);
});

test('display times of words', () => {
  // word, 100 wpm, 400 wpm, 1200 wpm
  const cases = [
    ['hola', 600, 150, 50],
    ['hola,', 680, 230, 130],
    ['hola;', 720, 270, 170],
    ['hola:', 720, 270, 170],
    ['hola.', 780, 330, 230],
    ['hola!', 780, 330, 230],
    ['¿Qué?', 780, 330, 230],
    ['hola…', 600, 150, 50],
    ['¡hola', 600, 150, 50],
    ['(hola.)', 618, 154.5, 51.5], // the full stop is not last: no extra
    ['«hola.»', 618, 154.5, 51.5],
    [letters(6), 600, 150, 50],
    [letters(7), 618, 154.5, 51.5],
    [letters(10), 672, 168, 56],
    ['información', 690, 172.5, 57.5],
    ['informacio\u0301n', 690, 172.5, 57.5], // combining accent: same clusters as precomposed
    ['información.', 888, 357, 239],
    [letters(22), 888, 222, 74],
    [letters(23), 900, 225, 75],
    [letters(40), 900, 225, 75],
    ['', 600, 150, 50],
    ['🇪🇸🇪🇸🇪🇸🇪🇸🇪🇸🇪🇸🇪🇸', 618, 154.5, 51.5], // seven flags are seven clusters
  ];
  for (const [word, at100, at400, at1200] of cases) {
    assert.deepEqual([calcDelay(word, 100), calcDelay(word, 400), calcDelay(word, 1200)], [at100, at400, at1200], word);
  }
  assert.equal(calcDelay('hola', 30), 1200);
  assert.equal(calcDelay('hola,', 30), 1280);
  assert.equal(calcDelay('a', 5000), 20); // the 20 ms floor
  assert.equal(calcDelay('hola,', 5000), 92);
});

// The word-by-word rule written out step by step, segmenting every word: the
// reference that the table computation must match double for double. It reads the
// same extras table as the code, whose six entries the test pins below.
function referenceDelay(word, wpm) {
  const base = 60000 / Math.max(50, wpm);
  let delay = base;
  const last = word.slice(-1);
  if (Object.hasOwn(PUNCTUATION_EXTRA, last)) delay = delay + PUNCTUATION_EXTRA[last];
  const L = graphemes(word).length;
  if (L > 6) delay = delay + Math.min((L - 6) * (base * 0.03), base * 0.5);
  return Math.max(20, delay);
}

test('the timing table and calcDelay are bit-identical to the word-by-word computation', () => {
  assert.deepEqual({ ...PUNCTUATION_EXTRA }, { ',': 80, ';': 120, ':': 120, '.': 180, '!': 180, '?': 180 });
  const words = [
    'a', 'hola,', 'información.', letters(13), letters(22) + ';', letters(30), 'e\u0301xito', '👨‍👩‍👧', '¿Qué?',
    'Ñandú.', 'x:', '(y!)', letters(8) + '?', '🇪🇸🇪🇸🇪🇸🇪🇸🇪🇸🇪🇸🇪🇸🇪🇸', letters(7) + ',', letters(23) + '.',
  ];
  const list = Array.from({ length: 2600 }, (_, k) => words[(k * 7) % words.length]);
  // Appended in uneven pieces, as a document read in pieces arrives. While the list
  // grows the time left is the total minus the running sum before the word, read
  // between pieces (the sums are extended, not redone) and after a change of rate.
  const table = createTimingTable();
  const leftWhileGrowing = (wpm, to) => {
    const before = [0];
    for (let k = 0; k < to; k++) before.push(before[k] + referenceDelay(list[k], wpm));
    for (const k of [0, 1, 500, 1023, 1024, 1025, 2047, 2048, to - 1, to].filter((j) => j <= to)) {
      assert.equal(table.remainingFrom(k), before[to] - before[k], `from ${k} of ${to} at ${wpm}`);
    }
  };
  table.setRate(350);
  for (const [from, to] of [[0, 1], [1, 400], [400, 400], [400, 1024], [1024, 2049], [2049, 2600]]) {
    table.append(wordClasses(list.slice(from, to)));
    leftWhileGrowing(350, to);
  }
  table.setRate(777);
  leftWhileGrowing(777, list.length);
  table.setRate(350);
  const growing = [0, 500, 996].map((k) => table.remainingFrom(k));
  table.seal();
  [0, 500, 996].forEach((k, j) => assert.ok(Math.abs(growing[j] - table.remainingFrom(k)) < 1e-6, `from ${k}`));
  for (const wpm of [30, 100, 333, 350, 400, 450, 777, 1200, 3001, 5000, 0, -7, 2147483647]) {
    table.setRate(wpm);
    const expected = list.map((w) => referenceDelay(w, wpm));
    assert.deepEqual(list.map((w) => calcDelay(w, wpm)), expected, `calcDelay at ${wpm}`);
    const sums = new Array(list.length + 1);
    sums[list.length] = 0;
    for (let k = list.length - 1; k >= 0; k--) sums[k] = sums[k + 1] + expected[k];
    assert.deepEqual(Array.from(table.delays()), expected, `delays at ${wpm}`);
    assert.deepEqual(list.map((_, k) => table.delayAt(k)), expected, `delayAt at ${wpm}`);
    assert.deepEqual(Array.from(table.suffix()), sums, `suffix at ${wpm}`);
    assert.deepEqual([table.remainingFrom(0), table.remainingFrom(list.length), table.remainingFrom(list.length + 1)], [sums[0], 0, 0]);
  }
  // Words appended after the seal: the time left counts them with the words before.
  const resealed = createTimingTable(400);
  resealed.append(wordClasses(list.slice(0, 500)));
  resealed.remainingFrom(0);
  resealed.seal();
  resealed.remainingFrom(0);
  resealed.append(wordClasses(list.slice(500)));
  const at400 = list.map((w) => referenceDelay(w, 400));
  for (const k of [0, 499, 996]) {
    const expected = at400.slice(k).reduce((a, b) => a + b, 0);
    assert.ok(Math.abs(resealed.remainingFrom(k) - expected) < 1e-6, `appended after the seal, from ${k}`);
  }
  // A list of several blocks: the time left from every word is bit for bit the sum
  // from the end, with fixed timing and with weights (one of them so small that its
  // time falls to the floor, so the sums are taken word by word).
  const long = Array.from({ length: 3100 }, (_, k) => words[(k * 5) % words.length]);
  const blocks = createTimingTable(400);
  for (const [from, to] of [[0, 1500], [1500, 3100]]) blocks.append(wordClasses(long.slice(from, to)));
  blocks.seal();
  for (const weights of [null, Float64Array.from(long, (_, k) => (k === 7 ? 0.001 : 0.5 + (k % 13) / 10))]) {
    blocks.setWeights(weights);
    for (const wpm of [333, 1200]) {
      blocks.setRate(wpm);
      const times = blocks.delays();
      const expected = new Array(long.length + 1);
      expected[long.length] = 0;
      let sum = 0;
      for (let k = long.length - 1; k >= 0; k--) expected[k] = (sum += times[k]);
      assert.deepEqual(long.map((_, k) => blocks.remainingFrom(k)), expected.slice(0, -1), `${wpm} wpm, weights ${Boolean(weights)}`);
      assert.deepEqual(Array.from(blocks.suffix()), expected);
    }
  }
  const empty = createTimingTable(400);
  assert.deepEqual([Array.from(empty.delays()), Array.from(empty.suffix()), empty.remainingFrom(0)], [[], [0], 0]);
});

test('formatETA', () => {
  const cases = [
    [0, '0:00'], [1, '0:01'], [999, '0:01'], [1000, '0:01'], [1001, '0:02'], [59_999, '1:00'],
    [61_000, '1:01'], [599_000, '9:59'], [600_000, '10:00'], [3_599_000, '59:59'], [3_599_001, '1:00:00'],
    [3_661_000, '1:01:01'], [360_000_000, '100:00:00'], [5929.5, '0:06'], [0.0001, '0:01'],
  ];
  for (const [ms, label] of cases) assert.equal(formatETA(ms), label, String(ms));
});
