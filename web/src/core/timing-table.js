// The display times of a growing word list at a changing rate. A word's time
// depends only on its punctuation extra and its number of grapheme clusters, and
// beyond 22 clusters only on the extra: every word falls into one of 72 timing
// classes, found once per word. A word's time is its class's time at the rate,
// bit for bit what calcDelay gives; a change of rate recomputes 72 times, and the
// sums to the end are rebuilt from the classes when they are next read.
import { graphemeCounts } from './text.js';
import { BASE_DELAY, PUNCTUATION_EXTRA } from './timing.js';

// The extras in class order; class = extra's position × BANDS + cluster band.
const EXTRAS = [0, 80, 120, 180];
// Band 0: up to six clusters; bands 1–16: seven to 22; band 17: 23 or more.
const BANDS = 18;
const CLASS_COUNT = EXTRAS.length * BANDS;

const EXTRA_INDEX = new Map(Object.entries(PUNCTUATION_EXTRA).map(([c, ms]) => [c.charCodeAt(0), EXTRAS.indexOf(ms)]));

function extraIndexOf(word) {
  return word.length === 0 ? 0 : EXTRA_INDEX.get(word.charCodeAt(word.length - 1)) ?? 0;
}

function bandOf(clusters) {
  return clusters <= 6 ? 0 : Math.min(clusters - 6, BANDS - 1);
}

// The timing class of each word of a list and its cluster count (up to 255:
// word groups only compare counts with a cap far below that), as Uint8Arrays.
export function wordClasses(words) {
  const counts = graphemeCounts(words);
  const classes = new Uint8Array(words.length);
  const clusters = new Uint8Array(words.length);
  for (let k = 0; k < words.length; k++) {
    classes[k] = extraIndexOf(words[k]) * BANDS + bandOf(counts[k]);
    clusters[k] = Math.min(counts[k], 255);
  }
  return { classes, clusters };
}

// The display time of each class at a rate: the operations of calcDelay in its
// order. In the last band the length extra is always the cap (17 × 3 % > 50 %).
function classDelays(wpm, out = new Float64Array(CLASS_COUNT)) {
  const base = 60000 / Math.max(50, wpm);
  const step = base * 0.03;
  const cap = base * 0.5;
  for (let e = 0; e < EXTRAS.length; e++) {
    for (let b = 0; b < BANDS; b++) {
      let delay = base + EXTRAS[e];
      if (b > 0) delay += Math.min(b * step, cap);
      out[e * BANDS + b] = Math.max(BASE_DELAY, delay);
    }
  }
  return out;
}

// The times of a word list that grows by appending ({ classes, clusters } of
// the next words). With natural-rhythm weights (one per word, set once the words
// are all in), a word's base time is the rate's base time times its weight; the
// punctuation and length extras stay as they are.
// While the list grows, the time left is the total minus a prefix sum, which an
// append extends without touching what came before; once `seal()` says the list
// is whole, it is the sums from the end, in the order and precision of a whole
// recomputation.
// The prefix sums are kept only at every PREFIX_BLOCK-th word: a prefix is the one
// before it plus the few words after, added in the same order, so it is bit for bit
// the running sum, and a long list being read needs no array as long as itself
// (allocating and copying one as it doubled held the page for over 100 ms).
const PREFIX_BLOCK = 1024;

export function createTimingTable(wpm = 400) {
  let classes = new Uint8Array(1024);
  let clusters = new Uint8Array(1024);
  let n = 0;
  let weights = null;
  let base = 0;
  let step = 0;
  let cap = 0;
  const delays = new Float64Array(CLASS_COUNT);
  // Each class's punctuation and length extras at the rate, for weighted times.
  const extras = new Float64Array(CLASS_COUNT);
  // blockSuffix[b] = time of words b × PREFIX_BLOCK … n − 1, accumulated from the
  // end, for b × PREFIX_BLOCK < n.
  let blockSuffix = new Float64Array(1);
  let fresh = false; // blockSuffix holds the sums of the current words and rate
  let sealed = false;
  // blockSums[b] = time of words 0 … b × PREFIX_BLOCK − 1, and total = time of words
  // 0 … summed − 1, for the first `summed` words.
  let blockSums = new Float64Array(1);
  let summed = 0;
  let total = 0;

  function setRate(rate) {
    classDelays(rate, delays);
    base = 60000 / Math.max(50, rate);
    step = base * 0.03;
    cap = base * 0.5;
    for (let e = 0; e < EXTRAS.length; e++) {
      for (let b = 0; b < BANDS; b++) extras[e * BANDS + b] = EXTRAS[e] + (b > 0 ? Math.min(b * step, cap) : 0);
    }
    fresh = false;
    summed = 0;
  }
  setRate(wpm);

  function weighted(k) {
    const delay = base * weights[k] + extras[classes[k]];
    return delay < BASE_DELAY ? BASE_DELAY : delay;
  }

  const delayAt = (k) => (weights ? weighted(k) : delays[classes[k]]);

  // The sums from the end are kept, like the prefix sums, only at every
  // PREFIX_BLOCK-th word: the sum from word i is the one at the next block start plus
  // the words from there back to i, added from the end in the order of a whole
  // recomputation, so it is bit for bit the same.
  function suffixSums() {
    if (fresh) return;
    const blocks = Math.ceil(n / PREFIX_BLOCK);
    if (blockSuffix.length < blocks) blockSuffix = new Float64Array(Math.max(blocks, 2 * blockSuffix.length));
    let sum = 0;
    let k = n - 1;
    for (let b = blocks - 1; b >= 0; b--) {
      const start = b * PREFIX_BLOCK;
      if (weights) for (; k >= start; k--) sum += weighted(k);
      else for (; k >= start; k--) sum += delays[classes[k]];
      blockSuffix[b] = sum;
    }
    fresh = true;
  }

  // The time of words i … n − 1 (i < n), once the sums from the end are built.
  function suffixAt(i) {
    const next = (Math.floor(i / PREFIX_BLOCK) + 1) * PREFIX_BLOCK;
    let sum = next < n ? blockSuffix[next / PREFIX_BLOCK] : 0;
    for (let k = Math.min(next, n) - 1; k >= i; k--) sum += delayAt(k);
    return sum;
  }

  // suffix[k] = time of word k + … + time of word n − 1, accumulated from the end,
  // suffix[n] = 0: the order and precision of a whole recomputation.
  function sums() {
    const suffix = new Float64Array(n + 1);
    let sum = 0;
    for (let k = n - 1; k >= 0; k--) {
      sum += delayAt(k);
      suffix[k] = sum;
    }
    return suffix;
  }

  function extendSums() {
    if (summed === n) return;
    const blocks = Math.floor(n / PREFIX_BLOCK) + 1;
    if (blockSums.length < blocks) {
      const grown = new Float64Array(Math.max(blocks, 2 * blockSums.length));
      grown.set(blockSums);
      blockSums = grown;
    }
    let sum = summed === 0 ? 0 : total;
    for (let k = summed; k < n; k++) {
      if (k % PREFIX_BLOCK === 0) blockSums[k / PREFIX_BLOCK] = sum;
      sum += delayAt(k);
    }
    total = sum;
    summed = n;
  }

  // The time of words 0 … i − 1 (i < n), once the sums are extended.
  function prefixAt(i) {
    const b = Math.floor(i / PREFIX_BLOCK);
    let sum = blockSums[b];
    for (let k = b * PREFIX_BLOCK; k < i; k++) sum += delayAt(k);
    return sum;
  }

  // With weights, a word's time is base × (weight + its class's length share) +
  // its punctuation extra, as long as no time falls to the floor. The sums from
  // the end then split into two sums that do not depend on the rate, so that the
  // time left after a change of rate needs no pass over the words.
  let shares = null; // { a, p, least }: those sums, and the least weight
  function weightShares() {
    if (shares) return shares;
    const a = new Float64Array(n + 1);
    const p = new Float64Array(n + 1);
    let sa = 0;
    let sp = 0;
    let least = Infinity;
    for (let k = n - 1; k >= 0; k--) {
      const c = classes[k];
      const b = c % BANDS;
      const w = weights[k];
      sa += w + (b > 0 ? Math.min(b * 0.03, 0.5) : 0);
      sp += EXTRAS[(c - b) / BANDS];
      if (w < least) least = w;
      a[k] = sa;
      p[k] = sp;
    }
    shares = { a, p, least };
    return shares;
  }

  function remainingFrom(i) {
    if (!(i >= 0 && i <= n)) return 0;
    if (sealed && weights && base * weightShares().least >= BASE_DELAY) return base * shares.a[i] + shares.p[i];
    if (i === n) return 0;
    if (sealed) {
      suffixSums();
      return suffixAt(i);
    }
    extendSums();
    return total - prefixAt(i);
  }

  function grow(array, size) {
    if (size <= array.length) return array;
    const grown = new Uint8Array(Math.max(size, 2 * array.length));
    grown.set(array.subarray(0, n));
    return grown;
  }

  return {
    get length() { return n; },
    append(more) {
      const m = more.classes.length;
      classes = grow(classes, n + m);
      clusters = grow(clusters, n + m);
      classes.set(more.classes, n);
      clusters.set(more.clusters, n);
      n += m;
      if (m > 0) {
        fresh = false;
        sealed = false;
        if (weights) summed = 0;
        weights = null;
        shares = null;
      }
    },
    // The list is whole: the time left comes from the sums from the end.
    seal() {
      sealed = true;
    },
    setRate,
    // Natural-rhythm weights for the words there are (null for fixed timing).
    setWeights(w) {
      weights = w && w.length === n ? w : null;
      shares = null;
      fresh = false;
      summed = 0;
    },
    hasWeights: () => weights !== null,
    delayAt,
    // The cluster counts of the words there are (a view; capped at 255).
    clusters: () => clusters.subarray(0, n),
    // The time from word i to the end, or 0 outside 0 to n.
    remainingFrom,
    // The tables, as copies: one time per word, and the sums from the end (n + 1 entries).
    delays: () => Float64Array.from({ length: n }, (_, k) => delayAt(k)),
    suffix: sums,
  };
}
