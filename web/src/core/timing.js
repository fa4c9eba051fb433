// Timing model: how long each word stays on screen at a rate in words per
// minute, the warm-up after each play, and the remaining-time label. The tables
// of a whole document are in timing-table.js.
import { graphemeCount } from './text.js';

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

// How much longer than their own time the first words after a play are shown,
// by their place in the run: the reader's eye settles in over five words.
const WARMUP = [1.6, 1.45, 1.3, 1.15, 1.0];
export function warmupFactor(k) {
  return k >= 0 && k < WARMUP.length ? WARMUP[k] : 1;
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
