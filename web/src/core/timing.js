// Timing model: how long each word stays on screen at a rate in words per
// minute, the sums of those times to the end of the document, and the
// remaining-time label.
import { graphemeCount, graphemeCounts } from './text.js';

export const BASE_DELAY = 20;

// Extra display time (ms) by a word's last character.
export const PUNCTUATION_EXTRA = Object.freeze({ ',': 80, ';': 120, ':': 120, '.': 180, '!': 180, '?': 180 });

// The extra for a word's last character; 0 for the empty word and for any other
// last character (its keys are ASCII, so the last code unit decides).
function extraOf(word) {
  return word.length === 0 ? 0 : PUNCTUATION_EXTRA[word[word.length - 1]] ?? 0;
}

// The display time of one word with `clusters` grapheme clusters and the given
// punctuation extra. Adding an extra of 0 leaves base unchanged, so the result is
// the same double whether or not the word ends in punctuation.
function delayFor(base, extra, clusters) {
  let delay = base + extra;
  if (clusters > 6) delay += Math.min((clusters - 6) * (base * 0.03), base * 0.5);
  return Math.max(BASE_DELAY, delay);
}

export function calcDelay(word, wpm) {
  const w = String(word);
  return delayFor(60000 / Math.max(50, wpm), extraOf(w), graphemeCount(w));
}

// What the display times need from each word, counted once per load: its
// number of grapheme clusters and its punctuation extra. `into` = { clusters,
// extras } of the list's length may be passed in to be filled.
export function measureWords(words, into = null) {
  const n = words.length;
  const clusters = into ? into.clusters : new Uint32Array(n);
  const extras = into ? into.extras : new Uint8Array(n);
  for (let k = 0; k < n; k++) extras[k] = extraOf(words[k]);
  graphemeCounts(words, clusters);
  return { clusters, extras };
}

// Display times of all words at a rate, and their sums from each word to the end:
// suffix[k] = delays[k] + … + delays[n − 1], accumulated from the end, suffix[n] = 0.
// Bit for bit what calcDelay gives word by word: the same operations in the same
// order, with the rate's constants computed once. `into` = { delays, suffix } of
// the right lengths is filled in place instead of allocating new tables.
// With `weights` (the natural rhythm), each word's base time is the rate's base
// time times its weight; the punctuation and length extras stay as they are.
export function computeTimes({ clusters, extras, weights = null }, wpm, into = null) {
  const n = clusters.length;
  const base = 60000 / Math.max(50, wpm);
  const step = base * 0.03;
  const cap = base * 0.5;
  const fits = into && into.delays.length === n && into.suffix.length === n + 1;
  const delays = fits ? into.delays : new Float64Array(n);
  const suffix = fits ? into.suffix : new Float64Array(n + 1);
  suffix[n] = 0;
  let sum = 0;
  for (let k = n - 1; k >= 0; k--) {
    let delay = (weights ? base * weights[k] : base) + extras[k];
    const c = clusters[k];
    if (c > 6) delay += Math.min((c - 6) * step, cap);
    if (delay < BASE_DELAY) delay = BASE_DELAY;
    delays[k] = delay;
    sum += delay;
    suffix[k] = sum;
  }
  return { delays, suffix };
}

// How much longer than their own time the first words after a play are shown,
// by their place in the run: the reader's eye settles in over five words.
const WARMUP = [1.6, 1.45, 1.3, 1.15, 1.0];
export function warmupFactor(k) {
  return k >= 0 && k < WARMUP.length ? WARMUP[k] : 1;
}

// The remaining time from word i: suffix[i], or 0 outside the table.
export function remainingFrom(suffix, i) {
  return i >= 0 && i < suffix.length ? suffix[i] : 0;
}

const two = (n) => (n < 10 ? '0' : '') + n;

// Milliseconds as "m:ss", or "h:mm:ss" from one hour on, whole seconds rounded up.
export function formatETA(ms) {
  let t = Math.ceil(ms / 1000);
  if (!(t > 0)) t = 0;
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const s = t % 60;
  return h !== 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}
