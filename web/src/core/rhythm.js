// Natural rhythm: a weight per word, taken from the document's own word counts,
// that scales the word's base time. First occurrences of long words that are rare
// in the document get more time, numbers get more time, and the document's most
// frequent short words get less. The weights average exactly 1, so the document's
// total time equals the fixed timing's, and none is under WEIGHT_FLOOR.
// No outside data: any language works. Pure functions, no DOM.

// Extra share of time for the first occurrence of a rare long word, reached at
// RARE_FULL_LETTERS letters and more, starting above LONG_LETTERS.
const RARE_EXTRA = 0.4;
const LONG_LETTERS = 6;
const RARE_FULL_LETTERS = 10;
// A word counts as rare while it occurs at most this often in the document.
const RARE_COUNT = 2;
// Extra share of time for a word with a digit in it.
const NUMBER_EXTRA = 0.3;
// The most frequent short words: the TOP_COUNT most counted words of at most
// SHORT_LETTERS letters, shown for SHORT_WEIGHT before the weights are balanced.
const TOP_COUNT = 100;
const SHORT_LETTERS = 3;
const SHORT_WEIGHT = 0.7;
// No word's weight ends up under this, once the weights are balanced.
export const WEIGHT_FLOOR = 0.6;

// Punctuation and quotes around a word are not part of its form.
const EDGES = /^[\p{P}\p{S}]+|[\p{P}\p{S}]+$/gu;
const DIGIT = /\p{Nd}/u;

// What counting needs from one written form: the word's id (lower-cased, without
// the marks around it), its letter count and whether it holds a digit.
function describe(raw) {
  const core = raw.replace(EDGES, '').toLowerCase();
  return { core, letters: [...core].length, digit: DIGIT.test(core) };
}

// The weight of every word of `words`, as a Float64Array of the same length.
// Counting goes through the distinct written forms, so the costly steps run once
// per form, not once per word.
export function naturalWeights(words) {
  const n = words.length;
  const weights = new Float64Array(n);
  if (n === 0) return weights;
  const forms = new Map(); // written form -> index into `info`
  const info = [];
  const byCore = new Map(); // core -> { count, letters, digit, seen }
  const ids = new Uint32Array(n);
  for (let k = 0; k < n; k++) {
    const w = words[k];
    let f = forms.get(w);
    if (f === undefined) {
      const d = describe(w);
      let entry = byCore.get(d.core);
      if (!entry) {
        entry = { count: 0, letters: d.letters, digit: d.digit, seen: false, weight: 1 };
        byCore.set(d.core, entry);
      }
      f = info.length;
      info.push(entry);
      forms.set(w, f);
    }
    info[f].count++;
    ids[k] = f;
  }

  // The short words counted most often get less time.
  const short = [...byCore.values()].filter((e) => e.letters > 0 && e.letters <= SHORT_LETTERS);
  short.sort((a, b) => b.count - a.count);
  for (const e of short.slice(0, TOP_COUNT)) e.weight = SHORT_WEIGHT;
  for (const e of byCore.values()) if (e.digit) e.weight = 1 + NUMBER_EXTRA;

  let sum = 0;
  for (let k = 0; k < n; k++) {
    const e = info[ids[k]];
    let w = e.weight;
    if (!e.seen) {
      e.seen = true;
      if (e.count <= RARE_COUNT && e.letters > LONG_LETTERS && !e.digit) {
        w += RARE_EXTRA * Math.min(1, (e.letters - LONG_LETTERS) / (RARE_FULL_LETTERS - LONG_LETTERS));
      }
    }
    weights[k] = w;
    sum += w;
  }
  balance(weights, sum);
  return weights;
}

// Scales the weights to an average of exactly 1 while keeping every one at or
// above WEIGHT_FLOOR: the weights that scaling would push under the floor are
// held at it and the rest are scaled to make up the sum. A few rounds settle it.
function balance(weights, sum) {
  const n = weights.length;
  let scale = n / sum;
  for (let round = 0; round < 8; round++) {
    let held = 0;
    let free = 0;
    for (let k = 0; k < n; k++) {
      if (weights[k] * scale < WEIGHT_FLOOR) held++;
      else free += weights[k];
    }
    const next = free > 0 ? (n - held * WEIGHT_FLOOR) / free : scale;
    if (next === scale) break;
    scale = next;
  }
  for (let k = 0; k < n; k++) weights[k] = Math.max(WEIGHT_FLOOR, weights[k] * scale);
}
