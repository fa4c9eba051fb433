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

// Ids over a whole document from its pieces' own ({ distinct, ids } in order:
// each piece's words as indices into its distinct words), or null when a piece
// came without them. Only the distinct words of each piece are looked up.
export function idsFromPieces(pieces, n) {
  if (pieces.some((p) => !p.ids || !p.distinct)) return null;
  // A whole load is one piece: its ids are the document's.
  if (pieces.length === 1) return pieces[0].ids.length === n ? pieces[0].ids : null;
  // Pieces that share one list of distinct words already use the document's ids.
  if (pieces.every((p) => p.distinct === pieces[0].distinct)) {
    const ids = new Uint32Array(n);
    let at = 0;
    for (const p of pieces) {
      if (at + p.ids.length > n) return null;
      ids.set(p.ids, at);
      at += p.ids.length;
    }
    return at === n ? ids : null;
  }
  const ids = new Uint32Array(n);
  const global = new Map();
  let at = 0;
  for (const { distinct, ids: local } of pieces) {
    const to = new Uint32Array(distinct.length);
    for (let d = 0; d < distinct.length; d++) to[d] = idIn(global, distinct[d]);
    for (let k = 0; k < local.length; k++) ids[at + k] = to[local[k]];
    at += local.length;
  }
  return at === n ? ids : null;
}

// Ids for a word list without them: equal ids for equal words.
function idsOf(words) {
  const seen = new Map();
  const ids = new Uint32Array(words.length);
  for (let k = 0; k < words.length; k++) ids[k] = idIn(seen, words[k]);
  return ids;
}

// The id of `word` in `map`, the next free one when it is new.
function idIn(map, word) {
  let id = map.get(word);
  if (id === undefined) {
    id = map.size;
    map.set(word, id);
  }
  return id;
}

// The weight of every word of `words`, as a Float64Array of the same length.
// `ids` gives each word's index among the distinct words (equal words, equal ids),
// as the tokenizer hands it over; without it, it is worked out here. Counting runs
// over the ids, and the costly steps once per distinct written form.
export function naturalWeights(words, ids = idsOf(words)) {
  const n = words.length;
  const weights = new Float64Array(n);
  if (n === 0) return weights;
  let forms = 0;
  for (let k = 0; k < n; k++) if (ids[k] >= forms) forms = ids[k] + 1;
  const formCount = new Uint32Array(forms);
  const formFirst = new Uint32Array(forms);
  for (let k = 0; k < n; k++) {
    const f = ids[k];
    if (formCount[f]++ === 0) formFirst[f] = k;
  }

  // Written forms that differ only in case or in the marks around them are one word.
  const byCore = new Map();
  const formEntry = new Array(forms);
  for (let f = 0; f < forms; f++) {
    if (formCount[f] === 0) continue;
    const d = describe(words[formFirst[f]]);
    let entry = byCore.get(d.core);
    if (!entry) {
      entry = { count: 0, letters: d.letters, digit: d.digit, first: formFirst[f], weight: 1 };
      byCore.set(d.core, entry);
    }
    entry.count += formCount[f];
    entry.first = Math.min(entry.first, formFirst[f]);
    formEntry[f] = entry;
  }

  // The short words counted most often get less time, numbers more.
  // (the TOP_COUNT largest counts found through a numeric sort of the counts alone;
  // at the cut, the words first met in the document go first).
  const short = [...byCore.values()].filter((e) => e.letters > 0 && e.letters <= SHORT_LETTERS);
  if (short.length > 0) {
    const sorted = Float64Array.from(short, (e) => e.count).sort();
    const cut = sorted[Math.max(0, sorted.length - TOP_COUNT)];
    let left = TOP_COUNT - short.filter((e) => e.count > cut).length;
    for (const e of short) {
      if (e.count > cut) e.weight = SHORT_WEIGHT;
      else if (e.count === cut && left > 0) {
        e.weight = SHORT_WEIGHT;
        left--;
      }
    }
  }
  for (const e of byCore.values()) if (e.digit) e.weight = 1 + NUMBER_EXTRA;
  const formWeight = new Float64Array(forms);
  for (let f = 0; f < forms; f++) if (formEntry[f]) formWeight[f] = formEntry[f].weight;

  // A rare long word gains at its first occurrence only.
  const rareBonus = (e) => (e.count <= RARE_COUNT && e.letters > LONG_LETTERS && !e.digit
    ? RARE_EXTRA * Math.min(1, (e.letters - LONG_LETTERS) / (RARE_FULL_LETTERS - LONG_LETTERS))
    : 0);
  const gaining = [...byCore.values()].filter((e) => rareBonus(e) > 0);
  // The distinct weights with how many words have each: every form's weight for
  // all its words, then for each first occurrence that gains, its bonus.
  const values = [];
  const counts = [];
  for (let f = 0; f < forms; f++) {
    if (formCount[f] === 0) continue;
    values.push(formWeight[f]);
    counts.push(formCount[f]);
  }
  for (const e of gaining) {
    values.push(e.weight + rareBonus(e), e.weight);
    counts.push(1, -1);
  }
  const scale = balancedScale(values, counts, n);
  const scaled = new Float64Array(forms);
  for (let f = 0; f < forms; f++) scaled[f] = Math.max(WEIGHT_FLOOR, formWeight[f] * scale);
  for (let k = 0; k < n; k++) weights[k] = scaled[ids[k]];
  for (const e of gaining) weights[e.first] = Math.max(WEIGHT_FLOOR, (e.weight + rareBonus(e)) * scale);
  return weights;
}

// The factor that brings n weights (`values[j]` held by `counts[j]` words, a
// negative count taking words back out of a value) to an
// average of exactly 1 while none falls under WEIGHT_FLOOR: the weights that
// scaling would push under the floor are held at it and the rest are scaled to
// make up the sum. A few rounds settle which are held.
function balancedScale(values, counts, n) {
  let sum = 0;
  for (let j = 0; j < values.length; j++) sum += values[j] * counts[j];
  let scale = n / sum;
  for (let round = 0; round < 16; round++) {
    let held = 0;
    let free = 0;
    for (let j = 0; j < values.length; j++) {
      if (values[j] * scale < WEIGHT_FLOOR) held += counts[j];
      else free += values[j] * counts[j];
    }
    const next = free > 0 ? (n - held * WEIGHT_FLOOR) / free : scale;
    if (next === scale) break;
    scale = next;
  }
  return scale;
}
