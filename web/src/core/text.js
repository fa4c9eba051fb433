// Text preparation: Unicode normalisation, grapheme clusters, the cleaning of a
// document's text, its split into words, chapter headings guessed from lines, and
// the split of one word around its pivot letter. Pure functions, no DOM.

// The whitespace set: U+0009–U+000D, U+0020, U+00A0, U+1680, U+2000–U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF. U+0085, U+180E and U+200B are
// deliberately not in it. (JavaScript's own /\s/ is exactly this set.)
export const WS_CLASS = '\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff';
const WS_RUN_G = new RegExp(`[${WS_CLASS}]+`, 'g');

export function isWhitespaceCode(c) {
  if (c <= 0x20) return c === 0x20 || (c >= 0x09 && c <= 0x0d);
  if (c < 0xa0) return false;
  return c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 ||
    c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff;
}

// The text without whitespace-set characters at either end. A loop from each end:
// an anchored pattern for the trailing run would rescan a long inner run from each
// of its characters.
export function trimWhitespace(s) {
  let from = 0;
  let to = s.length;
  while (from < to && isWhitespaceCode(s.charCodeAt(from))) from++;
  while (to > from && isWhitespaceCode(s.charCodeAt(to - 1))) to--;
  return from === 0 && to === s.length ? s : s.slice(from, to);
}

// A code unit below U+0300 or in U+2002–U+205E is its own NFC form, never
// combines with what stands before it and starts with a character of combining
// class 0; normalisation never looks across one.
function isNFCInert(c) {
  return c < 0x300 || (c >= 0x2002 && c <= 0x205e);
}

// Stretches of text that need the normaliser are joined when fewer than this many
// inert code units separate them, to keep the number of calls down in scripts
// that lie outside the inert ranges.
const NFC_GAP = 64;

// Normalises only the stretches around code units outside the inert ranges, each
// from the inert unit before it to the last non-inert unit before a gap: a long
// Latin-script text with a few marks or emoji costs a scan, not a full pass.
function nfcByStretches(s) {
  const n = s.length;
  let k = 0;
  while (k < n && isNFCInert(s.charCodeAt(k))) k++;
  if (k === n) return s;
  const out = [];
  let done = 0;
  while (k < n) {
    const from = k > done ? k - 1 : k;
    let last = k;
    let j = k + 1;
    while (j < n && j - last <= NFC_GAP) {
      if (!isNFCInert(s.charCodeAt(j))) last = j;
      j++;
    }
    out.push(s.slice(done, from), s.slice(from, last + 1).normalize('NFC'));
    done = last + 1;
    k = j;
    while (k < n && isNFCInert(s.charCodeAt(k))) k++;
  }
  out.push(s.slice(done));
  return out.join('');
}

// The text in Unicode normalisation form C, or unchanged where normalisation is
// unavailable.
export function toNFC(text) {
  try {
    if (typeof text !== 'string') return String.prototype.normalize.call(text, 'NFC');
    return nfcByStretches(text);
  } catch {
    return text;
  }
}

// One segmenter for the whole page; creating one per call would dominate the cost.
const segmenter = typeof Intl !== 'undefined' && typeof Intl.Segmenter === 'function'
  ? new Intl.Segmenter('es', { granularity: 'grapheme' })
  : null;

// The segmenter's cost per cluster grows with the length of the text it walks
// (past 64 K code units it becomes prohibitive), so longer texts are walked in
// windows of about this many code units.
const WINDOW = 1024;

function segmentInto(out, s) {
  for (const { segment } of segmenter.segment(s)) out.push(segment);
  return out;
}

// The extended grapheme clusters of a text (code points without a segmenter).
// A long text is walked window by window: every cluster of a window but its last
// is final (a boundary depends only on what precedes it and the one character
// after it), and the next window starts where that last cluster starts.
export function graphemes(text) {
  const s = String(text);
  if (!segmenter) return Array.from(s);
  if (s.length <= WINDOW) return segmentInto([], s);
  const out = [];
  let from = 0;
  let size = WINDOW;
  while (from < s.length) {
    let end = Math.min(s.length, from + size);
    // Never cut a surrogate pair: the boundary before the last cluster needs
    // the whole character after it.
    const last = s.charCodeAt(end - 1);
    if (end < s.length && last >= 0xd800 && last <= 0xdbff) end--;
    const parts = segmentInto([], s.slice(from, end));
    if (end === s.length) return out.concat(parts);
    if (parts.length < 2) {
      size *= 2; // one cluster fills the window: look further
      continue;
    }
    parts.pop();
    for (const g of parts) {
      out.push(g);
      from += g.length;
    }
    size = WINDOW;
  }
  return out;
}

// A code unit in these ranges is always a grapheme cluster of its own, whatever
// stands around it (no combining marks, joiners, prepends, Hangul jamo or
// regional indicators among them), so a word made only of them has as many
// clusters as code units. Pairs of bounds, in increasing order: Latin with its
// accented letters, Greek, Cyrillic (without its combining marks U+0483–U+0489),
// general punctuation, CJK punctuation (without the tone marks U+302A–U+302F),
// kana (without the voicing marks U+3099–U+309A), CJK ideographs and Hangul
// syllables.
export const SINGLE_CLUSTER_RANGES = [
  0x20, 0x7e, 0xa0, 0x2ff, 0x370, 0x482, 0x48a, 0x52f, 0x2010, 0x205e,
  0x3000, 0x3029, 0x3030, 0x3098, 0x309b, 0x30ff, 0x4e00, 0x9fff, 0xac00, 0xd7a3,
];

function isSingleClusterUnit(c) {
  if (c <= 0x7e) return c >= 0x20;
  const r = SINGLE_CLUSTER_RANGES;
  for (let k = 2; k < r.length; k += 2) {
    if (c < r[k]) return false;
    if (c <= r[k + 1]) return true;
  }
  return false;
}

function isFastWord(word) {
  for (let k = 0, n = word.length; k < n; k++) {
    if (!isSingleClusterUnit(word.charCodeAt(k))) return false;
  }
  return true;
}

// The number of grapheme clusters of a word, equal to graphemes(word).length but
// without calling the segmenter for the usual Latin-script word.
export function graphemeCount(word) {
  return isFastWord(word) ? word.length : graphemes(word).length;
}

// Cluster counts of a whole word list. Words on the fast path count their code
// units; the others go through the segmenter in small batches joined by line
// feeds, a line feed being always a cluster of its own (words that hold a line
// feed or a carriage return, which could pair with it, are segmented alone).
// `counts` may be passed in to be filled instead of a new array.
export function graphemeCounts(words, counts = new Uint32Array(words.length)) {
  const n = words.length;
  const batch = [];
  let units = 0;
  const flush = () => {
    let slot = 0;
    let c = 0;
    for (const { segment } of segmenter.segment(batch.map((k) => words[k]).join('\n'))) {
      if (segment === '\n') {
        counts[batch[slot++]] = c;
        c = 0;
      } else c++;
    }
    counts[batch[slot]] = c;
    batch.length = 0;
    units = 0;
  };
  for (let k = 0; k < n; k++) {
    const w = words[k];
    if (isFastWord(w)) counts[k] = w.length;
    else if (!segmenter || w.length >= WINDOW || /[\r\n]/.test(w)) counts[k] = graphemes(w).length;
    else {
      batch.push(k);
      units += w.length + 1;
      if (units >= WINDOW) flush();
    }
  }
  if (batch.length) flush();
  return counts;
}

// What one whitespace run between two words becomes: no-break spaces turn into
// spaces and runs of tabs, carriage returns and form feeds into one space; the
// run up to its last line feed turns into one line feed; whatever is still two
// or more characters long collapses to one space.
function cleanRun(run) {
  if (run.length === 1) {
    return run === '\u00a0' || run === '\t' || run === '\r' || run === '\f' ? ' ' : run;
  }
  let r = run.replace(/\u00a0/g, ' ').replace(/[\t\r\f]+/g, ' ');
  const lastLF = r.lastIndexOf('\n');
  if (lastLF >= 0) r = '\n' + r.slice(lastLF + 1);
  return r.length >= 2 ? ' ' : r;
}

// Cleans a document's text: NFC, then every whitespace run replaced as above,
// and the runs at both ends removed. The words are those of the NFC text.
export function normalizeText(text) {
  const s = toNFC(String(text));
  const end = s.length;
  return s.replace(WS_RUN_G, (run, offset) => (offset === 0 || offset + run.length === end ? '' : cleanRun(run)));
}

// Line terminators: a word after a whitespace run holding one of these begins a line.
function isLineBreakCode(c) {
  return c === 0x0a || c === 0x0d || c === 0x2028 || c === 0x2029;
}

// One string per distinct word of a text: a book repeats its words, and a list
// that holds each distinct word once is several times smaller in memory. Words are
// found by a hash of their code units, computed while the text is scanned, so that
// a word already seen is recognised in place, without cutting it out of the text.
class WordTable {
  constructor(text) {
    this.text = text;
    this.words = [];  // the distinct words
    this.hashes = []; // and their hashes
    this.slots = new Int32Array(1 << 12).fill(-1); // open addressing: indices into words
  }

  // The index in `words` of the word text[start, end), whose hash is h.
  get(start, end, h) {
    const { text, words, hashes } = this;
    const length = end - start;
    const mask = this.slots.length - 1;
    for (let i = h & mask; ; i = (i + 1) & mask) {
      const d = this.slots[i];
      if (d < 0) {
        const id = words.length;
        this.slots[i] = id;
        words.push(text.slice(start, end));
        hashes.push(h);
        if (words.length * 2 > this.slots.length) this.grow();
        return words.length - 1;
      }
      const known = words[d];
      if (hashes[d] === h && known.length === length && text.startsWith(known, start)) return d;
    }
  }

  grow() {
    const slots = new Int32Array(this.slots.length * 2).fill(-1);
    const mask = slots.length - 1;
    this.hashes.forEach((h, d) => {
      let i = h & mask;
      while (slots[i] >= 0) i = (i + 1) & mask;
      slots[i] = d;
    });
    this.slots = slots;
  }
}

// The words of a text as indices into its list of distinct words (the pieces
// between whitespace runs, none empty, each distinct word once) and, one flag per
// word, whether the word begins a line: the first word does, and so does every
// word after a whitespace run that holds a line feed, a carriage return or a line
// or paragraph separator. A piece of a longer text that continues a line
// passes `lineStart` false: its first word then begins a line only after a line
// break. { distinct, ids, lineStarts }.
// The pieces of one document may share one table (`createWordTable()`): each
// distinct word then has one id over all of them, and `distinct` lists the words
// of every piece so far.
export function scanWords(text, lineStart = true, table = new WordTable('')) {
  const s = String(text);
  let ids = new Uint32Array(Math.min(s.length, 1024) + 1);
  let flags = new Uint8Array(ids.length);
  let n = 0;
  table.text = s;
  let begins = lineStart;
  const add = (start, end, h) => {
    if (n === ids.length) {
      const grownIds = new Uint32Array(ids.length * 2);
      grownIds.set(ids);
      ids = grownIds;
      const grown = new Uint8Array(flags.length * 2);
      grown.set(flags);
      flags = grown;
      const more = new Uint32Array(flags.length);
      more.set(ids);
      ids = more;
    }
    flags[n] = begins ? 1 : 0;
    ids[n++] = table.get(start, end, h);
    begins = false;
  };
  let start = -1;
  let h = 0; // FNV-1a over the word's code units so far
  for (let k = 0, len = s.length; k < len; k++) {
    const c = s.charCodeAt(k);
    if (isWhitespaceCode(c)) {
      if (start >= 0) {
        add(start, k, h);
        start = -1;
      }
      if (isLineBreakCode(c)) begins = true;
    } else {
      if (start < 0) {
        start = k;
        h = 0x811c9dc5;
      }
      h = Math.imul(h ^ c, 16777619);
    }
  }
  if (start >= 0) add(start, s.length, h);
  // Copies of the used part: a piece's ids stay with the document (for the natural
  // rhythm), and a view would keep its whole grown buffer, up to twice as long.
  return { distinct: table.words, ids: ids.slice(0, n), lineStarts: flags.slice(0, n) };
}

export const createWordTable = () => new WordTable('');

// The words of a text (the pieces between whitespace runs, none empty; equal
// words share one string), one flag per word telling whether the word begins a
// line (see scanWords), and one id per word: its index among the text's distinct
// words, equal ids for equal words.
export function tokenizeLines(text) {
  const { distinct, ids, lineStarts } = scanWords(text);
  const words = new Array(ids.length);
  for (let k = 0; k < ids.length; k++) words[k] = distinct[ids[k]];
  return { words, lineStarts, ids };
}

// The words of a text: the pieces between whitespace runs, none empty.
export function tokenize(text) {
  return tokenizeLines(text).words;
}

// The number of words of a stretch of text, without building the list.
export function countWords(s, from = 0, to = s.length) {
  let n = 0;
  let inWord = false;
  for (let k = from; k < to; k++) {
    const ws = isWhitespaceCode(s.charCodeAt(k));
    if (!ws && !inWord) n++;
    inWord = !ws;
  }
  return n;
}

// A heading word at the start of the trimmed line, not followed by a word
// character. Without the u flag, case-insensitive matching folds ASCII letters
// among themselves and í/Í, ó/Ó among themselves, never one into the other.
const HEADING_WORD = /^(?:cap|capitulo|chapter|parte|seccion|sección)(?![A-Za-z0-9_])/i;
// One to three number signs, then whitespace (the trimmed line goes on after it).
const HEADING_HASHES = new RegExp(`^#{1,3}[${WS_CLASS}]`);

function isHeadingLine(s, from, to) {
  while (from < to && isWhitespaceCode(s.charCodeAt(from))) from++;
  while (to > from && isWhitespaceCode(s.charCodeAt(to - 1))) to--;
  if (from === to) return false;
  const c = s.charCodeAt(from) | 0x20; // ASCII lower case for letters
  if (c !== 0x63 /* c */ && c !== 0x70 /* p */ && c !== 0x73 /* s */ && s.charCodeAt(from) !== 0x23 /* # */) {
    return false;
  }
  const line = s.slice(from, to);
  return HEADING_WORD.test(line) || HEADING_HASHES.test(line);
}

// A heading line as a chapter title: trimmed, without the number signs that lead it.
function headingTitle(s, from, to) {
  return trimWhitespace(s.slice(from, to)).replace(HEADING_HASHES, '').replace(/\s+/g, ' ');
}

// Word indices at which heading lines begin, for documents without chapters of
// their own. Lines end at line feeds (a carriage return right before one goes
// with it); a heading with no word before it is not recorded. Given an array,
// `titles` receives the chapters' titles, parallel to [0, ...starts]: the heading
// lines, and for the opening chapter its first line when that is a heading (null
// otherwise). For a piece of a longer text, `before` is the number of words
// ahead of it: the indices are then counted from the piece's first word, and a
// heading on its first line opens a chapter when words come before it; a piece
// that `continues` a line does not read its first line as a heading (its start
// lies in the piece before).
export function guessChaptersFromText(text, titles = null, before = 0, continues = false) {
  const s = String(text);
  const starts = [];
  let count = before;
  let from = 0;
  if (titles) titles.push(null);
  for (;;) {
    const lf = s.indexOf('\n', from);
    const next = lf < 0 ? s.length : lf;
    const to = lf > from && s.charCodeAt(lf - 1) === 0x0d ? lf - 1 : next;
    const words = countWords(s, from, to);
    if (words > 0 && !(continues && from === 0) && isHeadingLine(s, from, to)) {
      const title = titles ? headingTitle(s, from, to) : null;
      if (count > 0) {
        starts.push(count - before);
        titles?.push(title);
      } else if (titles) {
        titles[0] = title;
      }
    }
    count += words;
    if (lf < 0) return starts;
    from = lf + 1;
  }
}

// Splits a word around its pivot cluster: the cluster at round(L × 0.35). A group
// of words shown together is split by the same rule over its whole length,
// spaces included; when that cluster is the space between two words, the pivot
// is the first letter of the word after it.
export function splitForDisplay(word) {
  const parts = graphemes(word);
  const L = parts.length;
  if (L === 0) return { left: '', pivot: '', right: '' };
  let p = Math.min(Math.max(Math.round(L * 0.35), 0), L - 1);
  if (parts[p] === ' ' && p + 1 < L) p += 1;
  return {
    left: parts.slice(0, p).join(''),
    pivot: parts[p],
    right: parts.slice(p + 1).join(''),
  };
}
