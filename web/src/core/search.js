// Finding a word or phrase among the loaded document's words, ignoring case and
// accents, at the starts of words: "as" finds "Ás" and "asno", not "casa". The
// words are folded once into one string (compatibility decomposition, lower case,
// only letters and digits kept, words apart by line feeds), so that a search is a
// run of the platform's substring search over it rather than a walk over the
// words or the page.

const SEPARATOR = '\n';
// What folding drops, in two steps: first by plain ranges (ASCII and Latin-1
// punctuation and symbols, combining accents, general punctuation such as dashes
// and quotes), which is fast; then, only where something beyond those ranges is
// left, by Unicode property.
// eslint-disable-next-line no-control-regex -- control characters are among what goes
const NOT_KEPT_FAST = /(?:[\0-\x09\x0b-\x2f\x3a-\x40\x5b-\x60\x7b-\xbf\xd7\xf7\u2000-\u206f]|[\u0300-\u036f])+/g;
const BEYOND_FAST = /[^\0-\u036f]/;
const NOT_KEPT = /[^\p{L}\p{N}\n]+/gu;

// One piece of text folded: NFKD, lower case, only letters and digits.
function fold(text) {
  const s = String(text).normalize('NFKD').toLowerCase().replace(NOT_KEPT_FAST, '');
  return BEYOND_FAST.test(s) ? s.replace(NOT_KEPT, '') : s;
}

// The query as the folded words it is made of, apart by the separator; '' when it
// has none.
function foldQuery(query) {
  return String(query).split(/\s+/).map(fold).filter(Boolean).join(SEPARATOR);
}

// The folded index of a list of words: `text` holds the words that keep a letter
// or digit, `offsets` where each of them starts in it and `wordOf` its index in the
// list. Words that fold to nothing (a dash, a bullet) are left out, so that a
// phrase matches across them.
export function createSearchIndex(words) {
  // Folding the words joined is one pass of each platform operation instead of one
  // per word; no word holds a line feed (they are split at whitespace), and NFKD
  // makes none, so the folded pieces are the words' own, in order.
  const folded = fold(words.join(SEPARATOR));
  const offsets = new Uint32Array(words.length);
  const wordOf = new Uint32Array(words.length);
  let n = 0;
  let word = 0;
  let at = 0; // position in the text without the empty pieces
  let lineStart = true;
  for (let k = 0; k < folded.length; k++) {
    if (folded.charCodeAt(k) === 0x0a) {
      if (!lineStart) at++;
      lineStart = true;
      word++;
      continue;
    }
    if (lineStart) {
      offsets[n] = at;
      wordOf[n] = word;
      n++;
      lineStart = false;
    }
    at++;
  }
  return {
    words,
    // Runs of line feeds are rare (words that fold to nothing): only they are replaced.
    text: folded.replace(/\n\n+/g, SEPARATOR).replace(/^\n/, ''),
    offsets: offsets.subarray(0, n),
    wordOf: wordOf.subarray(0, n),
  };
}

// The position in `offsets` of the word that starts at `offset`, or -1.
function wordAt(offsets, offset) {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >>> 1;
    if (offsets[mid] === offset) return mid;
    if (offsets[mid] < offset) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

// The indices (in the word list) of the words where the query matches, in order:
// its first word at the start of a word, the others whole, the last at the start
// of one. At most `limit` of them. Each match also says how many words it spans.
export function findMatches(index, query, limit = Infinity) {
  const q = foldQuery(query);
  const matches = [];
  if (!q) return matches;
  const span = q.split(SEPARATOR).length;
  const { text, offsets, wordOf } = index;
  for (let at = text.indexOf(q); at >= 0 && matches.length < limit; at = text.indexOf(q, at + 1)) {
    if (at > 0 && text.charCodeAt(at - 1) !== 0x0a) continue;
    const k = wordAt(offsets, at);
    if (k < 0) continue;
    matches.push({ index: wordOf[k], words: wordOf[k + span - 1] - wordOf[k] + 1 });
  }
  return matches;
}

// The first match after word `from`, or the first of all when none is; null with
// no matches. `backward`: the last before `from`, or the last of all.
export function nextMatch(matches, from, backward = false) {
  if (matches.length === 0) return null;
  if (backward) {
    for (let k = matches.length - 1; k >= 0; k--) if (matches[k].index < from) return matches[k];
    return matches[matches.length - 1];
  }
  for (const m of matches) if (m.index > from) return m;
  return matches[0];
}
