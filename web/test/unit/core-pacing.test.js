import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { makeEngine, wordsText } from './core-fakes.js';
import { splitForDisplay, tokenizeLines } from '../../src/core/text.js';
import { naturalWeights, WEIGHT_FLOOR } from '../../src/core/rhythm.js';
import { createTimingTable, wordClasses } from '../../src/core/timing-table.js';
import { prepareText, createPacker, createUnpacker } from '../../src/core/prepare.js';

const quijote = readFileSync(new URL('../fixtures/txt/quijote.txt', import.meta.url), 'utf8');

// What a playback from the start shows, flash by flash, with the time each flash began.
function playAll(text, pacing, options = {}) {
  const e = makeEngine();
  e.R.load(text, 'k', options);
  e.R.setPacing(pacing);
  e.log.renders.length = 0;
  e.R.play();
  e.clock.advance(600_000);
  return e;
}

test('groups stop at the count, the 13-cluster cap, sentence, line and chapter starts', () => {
  const cases = [
    ['count of three', 'uno dos tres cuatro', 3, {}, ['uno dos tres', 'cuatro']],
    ['count of two', 'uno dos tres cuatro', 2, {}, ['uno dos', 'tres cuatro']],
    ['sentence end', 'Hola. Que tal', 3, {}, ['Hola.', 'Que tal']],
    ['question inside quotes', '«¿Sí?» dijo él', 3, {}, ['«¿Sí?»', 'dijo él']],
    ['line start', 'uno dos\ntres', 3, {}, ['uno dos', 'tres']],
    ['chapter start', 'a b c d', 3, { chapterStarts: [0, 2] }, ['a b', 'c d']],
    ['13 clusters, spaces included', 'abcdef ghijkl m', 3, {}, ['abcdef ghijkl', 'm']],
    ['clusters, not code units', 'ñandú güiro sí x', 3, {}, ['ñandú güiro', 'sí x']],
    ['a long word alone', 'a extraordinariamente de', 3, {}, ['a', 'extraordinariamente', 'de']],
  ];
  for (const [name, text, size, options, flashes] of cases) {
    const { log } = playAll(text, { wordsPerFlash: size }, options);
    assert.deepEqual(log.renders.map((r) => r.word.normalize('NFC')), flashes, name);
  }
});

test('a group shows for the sum of its words and moves the position by words', () => {
  const { R, log } = playAll('uno dos, mar. cuatro cinco seis siete', { wordsPerFlash: 3 });
  const d = R.state.delays;
  const at = log.renders.map((r) => r.at);
  // "uno dos, mar." | "cuatro cinco" | "seis siete"
  assert.deepEqual(log.renders.map((r) => r.label), ['0 / 7', '3 / 7', '5 / 7']);
  assert.deepEqual(at, [0, d[0] + d[1] + d[2], d[0] + d[1] + d[2] + d[3] + d[4]]);
  assert.equal(R.state.i, 7);

  // Paused, a movement shows the group that starts at the new word.
  const e = makeEngine();
  e.R.load('uno dos tres cuatro cinco seis', 'k');
  e.R.setPacing({ wordsPerFlash: 2 });
  e.R.seek(3);
  assert.deepEqual([e.word(), e.R.state.shown, e.R.state.shownEnd], ['cuatro cinco', 3, 5]);
  e.R.play();
  e.clock.advance(301); // "cuatro cinco" for 300 ms, then "seis"
  e.R.pause();
  e.R.back(1);
  assert.deepEqual([e.R.state.i, e.word()], [4, 'cinco seis']);
});

test('the pivot of a group follows the word rule over its whole length, never on a space', () => {
  const cases = [
    ['de la casa', ['de l', 'a', ' casa']], // 10 clusters: the 4th (from 0)
    ['de la', ['de ', 'l', 'a']], // the 2nd is the space: the next letter
    ['sol y mar', ['sol ', 'y', ' mar']], // 9 clusters: the 3rd is a space
  ];
  for (const [text, [left, pivot, right]] of cases) {
    assert.deepEqual(splitForDisplay(text), { left, pivot, right }, text);
  }
});

// A book of n words drawn from a Zipf-like vocabulary, with numbers and sentence ends.
function generatedBook(n) {
  const vocab = ['de', 'la', 'que', 'el', 'en', 'y', 'a', 'los', 'se', 'del', 'las', 'un', 'por', 'con', 'no'];
  for (let k = 0; k < 3000; k++) vocab.push(`palabra${'x'.repeat(k % 9)}${k}`.replace(/\d/g, (c) => 'abcdefghij'[c]));
  const out = [];
  let seed = 7;
  for (let k = 0; k < n; k++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const r = seed / 2147483648;
    let w = vocab[Math.floor(vocab.length * r ** 4)];
    if (k % 97 === 0) w = String(1900 + (k % 120));
    out.push(k % 13 === 12 ? `${w}.` : w);
  }
  return out.join(' ');
}

test('the natural rhythm keeps the total time, the 60 % floor and the extras', () => {
  for (const [name, text] of [['generated book', generatedBook(50_000)], ['real text', quijote]]) {
    for (const wpm of [100, 400, 1200, 6000]) {
      const fixed = makeEngine();
      fixed.R.load(text, 'k');
      fixed.R.setWPM(wpm);
      const natural = makeEngine();
      natural.R.load(text, 'k');
      natural.R.setWPM(wpm);
      natural.R.setPacing({ naturalRhythm: true });
      const a = fixed.R.state.delays;
      const b = natural.R.state.delays;
      const total = natural.R.state.suffix[0] / fixed.R.state.suffix[0];
      // Within the rate slider's range (up to 1,200 wpm) no word falls to the
      // 20 ms floor; at 6,000 wpm short words do, and the total grows.
      if (wpm <= 1200) assert.ok(Math.abs(total - 1) < 0.001, `${name} at ${wpm}: total ratio ${total}`);
      let least = Infinity;
      for (let k = 0; k < a.length; k++) least = Math.min(least, b[k] / a[k]);
      assert.ok(least >= WEIGHT_FLOOR - 1e-9, `${name} at ${wpm}: ${least}`);
      // The countdown agrees with the sums of the words' own times, also at a rate
      // where short words fall to the 20 ms floor.
      const suffix = natural.R.state.suffix;
      for (const k of [0, 1, Math.floor(b.length / 2), b.length - 1, b.length]) {
        assert.ok(Math.abs(natural.R.remainingFrom(k) - suffix[k]) < 1e-6 * suffix[0], `${name} at ${wpm}, word ${k}`);
      }
    }
  }
  // Turning it off gives back the fixed tables bit for bit.
  const e = makeEngine();
  e.R.load(quijote, 'k');
  const before = Array.from(e.R.state.delays);
  e.R.setPacing({ naturalRhythm: true });
  e.R.setPacing({ naturalRhythm: false });
  assert.deepEqual(Array.from(e.R.state.delays), before);
});

test('the natural rhythm of a document read in pieces is that of a whole load', () => {
  const whole = makeEngine();
  whole.R.setPacing({ naturalRhythm: true });
  whole.R.load(quijote, 'k', { chapterStarts: [] });
  const a = Array.from(whole.R.state.delays);
  // Pieces from the text worker's packer (one word list for the document) and
  // pieces prepared one by one (a word list each).
  const pack = createPacker();
  const unpack = createUnpacker(true);
  const ways = [
    ['packed', (line, before) => unpack(pack(line, before).packed)],
    ['prepared', (line, before) => prepareText(line, before)],
  ];
  for (const [name, piece] of ways) {
    const streamed = makeEngine();
    streamed.R.setPacing({ naturalRhythm: true });
    const loading = streamed.R.begin('k');
    let before = 0;
    for (const line of quijote.split('\n')) {
      const p = piece(line, before);
      before += p.words.length;
      loading.append(p);
    }
    loading.finish(null, { chapterStarts: [] });
    const b = Array.from(streamed.R.state.delays);
    assert.equal(b.length, a.length, name);
    assert.ok(a.every((d, k) => Math.abs(d - b[k]) < 1e-9), `${name}: same time for every word`);
  }
  const fixed = makeEngine();
  fixed.R.load(quijote, 'k', { chapterStarts: [] });
  assert.notDeepEqual(a, Array.from(fixed.R.state.delays), 'the rhythm is in force');
});

test('natural weights: rare long first occurrences and numbers slower, frequent short words faster', () => {
  const { words, ids } = tokenizeLines(quijote);
  const w = naturalWeights(words, ids);
  // The tokenizer's ids give the same weights as ids worked out from the words.
  assert.deepEqual(Array.from(w), Array.from(naturalWeights([...words])));
  const at = (word, nth = 0) => w[words.map((x, k) => [x, k]).filter(([x]) => x === word)[nth][1]];
  const plain = at('noches,'); // an ordinary word of seven letters seen once
  assert.ok(at('administración') > plain, 'long and rare: more');
  assert.ok(at('administración') <= plain * 1.4 + 1e-9, 'at most 40 % more than an ordinary word');
  assert.ok(at('1605.') > 1 && Math.abs(at('1605.') / at('cuyo') - 1.3) < 1e-9, 'numbers: 30 % more');
  assert.ok(at('de') < at('cuyo') && at('de') >= WEIGHT_FLOOR, 'frequent short words: less, within the floor');
  assert.ok(at('hidalgo', 1) < at('hidalgo', 0) || at('hidalgo', 0) === at('hidalgo', 1), 'only the first occurrence gains');
  // Time per word follows the weight; the punctuation extra stays on top.
  const t = createTimingTable(400);
  t.append(wordClasses(words));
  t.setWeights(w);
  const k = words.indexOf('carnero,');
  assert.ok(Math.abs(t.delayAt(k) - (150 * w[k] + 80 + (8 - 6) * 150 * 0.03)) < 1e-9); // 8 clusters
});

test('warm-up: the first five words after each play are slower; the countdown leaves it out', () => {
  const { R, log, clock, display } = makeEngine();
  R.load(wordsText(20), 'k');
  R.setPacing({ warmup: true });
  log.renders.length = 0;
  R.play();
  assert.equal(display.eta.textContent, '0:03'); // 20 × 150 ms, without the warm-up
  clock.advance(2000);
  // 240, 217.5, 195, 172.5 and 150 ms; timers run on whole milliseconds, the
  // deadlines keep the fractions.
  assert.deepEqual(log.renders.slice(0, 7).map((r) => r.at), [0, 240, 458, 653, 825, 975, 1125]);
  R.pause();
  log.renders.length = 0;
  R.play(); // each play warms up again
  clock.advance(241);
  assert.deepEqual(log.renders.map((r) => r.at - log.renders[0].at), [0, 240]);
});

test('every pacing setting at its default changes nothing; a group size out of range is 1 to 3', () => {
  const a = playAll(quijote, {});
  const b = playAll(quijote, { wordsPerFlash: 1, naturalRhythm: false, warmup: false });
  assert.deepEqual(b.log.renders, a.log.renders);
  const { R } = makeEngine();
  for (const [v, want] of [[0, 1], [2, 2], [9, 3], ['x', 1]]) {
    R.setPacing({ wordsPerFlash: v });
    assert.equal(R.state.pacing.wordsPerFlash, want, String(v));
  }
});

test('ten-word steps count from the word on screen, playing or paused', () => {
  const cases = [
    // ms played before the pause (150 ms a word), step, word then on screen
    [1000, (R) => R.back(10), 'w0'], // w6 on screen
    [1600, (R) => R.back(10), 'w0'], // w10 on screen
    [1700, (R) => R.back(10), 'w1'], // w11 on screen
    [1700, (R) => R.forward(10), 'w21'],
    [0, (R) => R.forward(10), 'w10'],
  ];
  for (const [ms, step, want] of cases) {
    const { R, clock, word } = makeEngine();
    R.load(wordsText(40), 'k');
    R.play();
    clock.advance(ms);
    R.pause();
    step(R);
    assert.equal(word(), want, `${ms} ${step}`);
    assert.equal(R.state.i, Number(want.slice(1)));
  }
});
