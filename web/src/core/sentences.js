// Sentence starts of a word list, and the look-ups that step between them.
// Pure functions, no DOM.

// Closing quotes and brackets that may follow a sentence's final mark: » ” ’ " ' ) ] }
function isCloser(c) {
  return c === 0xbb || c === 0x201d || c === 0x2019 || c === 0x22 || c === 0x27 || c === 0x29 || c === 0x5d || c === 0x7d;
}

// A full stop, an exclamation or question mark, or an ellipsis.
function isFinalMark(c) {
  return c === 0x2e || c === 0x21 || c === 0x3f || c === 0x2026;
}

// Whether a word ends a sentence: its last character, after skipping closing
// quotes and brackets, is a full stop, an exclamation or question mark, or an
// ellipsis. Abbreviations are not special ("Sr." ends a sentence).
export function endsSentence(word) {
  let k = word.length - 1;
  while (k >= 0 && isCloser(word.charCodeAt(k))) k--;
  return k >= 0 && isFinalMark(word.charCodeAt(k));
}

// The indices at which sentences begin, ascending: word 0, every word after a
// word that ends a sentence, and every word flagged as beginning a line.
// Empty for an empty word list. For a piece of a longer list, `previous` is the
// word right before it: the piece's first word then begins a sentence only when
// it begins a line or that word ends a sentence.
export function sentenceStarts(words, lineStarts, previous = null) {
  const n = words.length;
  const out = new Uint32Array(n);
  let m = 0;
  for (let k = 0; k < n; k++) {
    const before = k === 0 ? previous : words[k - 1];
    if (before === null || lineStarts[k] || endsSentence(before)) out[m++] = k;
  }
  return out.slice(0, m);
}

// The position in `starts` of the greatest start <= k, or -1 when there is none.
export function sentenceIndexAt(starts, k) {
  let lo = 0;
  let hi = starts.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid] <= k) {
      found = mid;
      lo = mid + 1;
    } else hi = mid - 1;
  }
  return found;
}

// The greatest start below k, or -1.
export function startBefore(starts, k) {
  const s = sentenceIndexAt(starts, k - 1);
  return s < 0 ? -1 : starts[s];
}

// The smallest start above k, or -1.
export function startAfter(starts, k) {
  const s = sentenceIndexAt(starts, k) + 1;
  return s < starts.length ? starts[s] : -1;
}
