// PDF text as a reader wants it, from the positioned runs of both PDF engines.
// This is the one place where page geometry is used: each page's runs become
// lines with their vertical position; running headers and footers, page numbers
// and dot leaders are removed; hyphens at line ends are decided by the document's
// own words; the outline's top-level entries become chapter starts. Pure: a page
// is { items, bottom, top }, with items shaped like PDF.js's text items
// ({ str, transform, width, hasEOL }) and bottom/top the page's vertical extent in
// the same units (y grows upwards).
import { isWhitespaceCode, toNFC, trimWhitespace } from '../core/text.js';

// Items whose baselines differ by more than this (user-space units) are on
// different lines; exactly this much keeps them on one line.
const LINE_GAP = 2;

// Two runs on one line touch when the second begins less than this fraction of
// the font size after the end of the first (the fraction pdftotext uses for word
// breaks): a word that the library or the producer split into runs, at a ligature
// or a kerning step, is then joined again instead of getting a space.
const TOUCH_FRACTION = 0.1;

// Running headers and footers lie in this share of the page's height at its top
// and at its bottom, and repeat on at least this many pages.
const BAND = 0.08;
const FURNITURE_PAGES = 3;

function baselineOf(item) {
  const t = item.transform;
  return Array.isArray(t) && t.length >= 6 && typeof t[5] === 'number' ? t[5] : null;
}

// The item's start x, end x and font size when it is horizontal, left-to-right
// text (no rotation or mirroring) with a width; otherwise null.
function horizontalExtent(item) {
  const t = item.transform;
  if (!Array.isArray(t) || t.length < 6 || item.dir === 'rtl') return null;
  const [a, b, c, d, x] = t;
  if (!(a > 0 && d > 0 && b === 0 && c === 0) || typeof x !== 'number' || typeof item.width !== 'number') return null;
  return { start: x, end: x + item.width, size: d };
}

// Whether `next` continues `prev` on the same line without a gap. A run that
// starts back before the previous one ends by a whole font size or more is text
// drawn elsewhere on that baseline, not a continuation.
function touches(prev, next) {
  const p = horizontalExtent(prev);
  const n = horizontalExtent(next);
  if (!p || !n) return false;
  const gap = n.start - p.end;
  return gap < p.size * TOUCH_FRACTION && gap > -p.size;
}

// TeX draws the copyright sign as a "c" inside a large circle glyph, which the
// engines name © (with or without a space after the c).
const TEX_COPYRIGHT = /(^|\s)c ?©/g;

// A line's text as the document keeps it: NFC, runs of spaces or tabs as one
// space, the copyright sign whole, no whitespace at either end.
function cleanLine(s) {
  let line = toNFC(s).replace(/[ \t]{2,}/g, ' ');
  if (line.includes('©')) line = line.replace(TEX_COPYRIGHT, '$1©');
  return trimWhitespace(line);
}

// The lines of one page from its text items, in drawing order: one line per
// baseline or end-of-line mark; items of a line joined by one space, except where
// two non-empty runs touch (see `touches`). Each line is { text, y }, y the
// baseline of its first positioned item (null when none has one); lines without
// text are left out.
export function pageLines(items) {
  const lines = [];
  let line = '';
  let lineY = null;
  let prevY = null;
  let prev = null; // the previous item of the current line, when its text is not empty
  const end = () => {
    const text = cleanLine(line);
    if (text !== '') lines.push({ text, y: lineY });
    line = '';
    lineY = null;
    prev = null;
  };
  for (const item of items) {
    const s = typeof item.str === 'string' ? item.str : '';
    const y = baselineOf(item);
    if (prevY !== null && y !== null && Math.abs(y - prevY) > LINE_GAP && line !== '') end();
    if (lineY === null && s !== '') lineY = y;
    if (line === '') line = s;
    else if (s !== '' && prev && touches(prev, item)) line += s;
    else line = `${line} ${s}`;
    prev = s === '' ? null : item;
    prevY = y;
    if (item.hasEOL) {
      end();
      prevY = null;
    }
  }
  end();
  return lines;
}

// --- Page furniture ---------------------------------------------------------

// Which band of its page a line lies in: 't' (top), 'b' (bottom) or '' (neither,
// or the position or the page's extent is unknown).
function bandOf(line, page) {
  const { y } = line;
  const { bottom, top } = page;
  if (typeof y !== 'number' || !(top > bottom)) return '';
  const margin = (top - bottom) * BAND;
  if (y >= top - margin) return 't';
  if (y <= bottom + margin) return 'b';
  return '';
}

const PAGE_NUMBER = /^(?:\d+|(?=[mdclxvi])m{0,4}(?:cm|cd|d?c{0,3})(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3}))$/i;

// A header's identity across pages: its text with every run of digits as one
// placeholder, so that "Chapter 2: Vectors 11" and "Chapter 2: Vectors 13" match.
const furnitureKey = (band, text) => `${band}${text.replace(/\d+/g, '#')}`;

// The number a band line begins or ends with (its page number, in a running
// header), or null.
function edgeNumber(text) {
  const m = /^(\d+)\s|\s(\d+)$/.exec(text);
  return m ? Number(m[1] ?? m[2]) : null;
}

// The most common difference between the printed page number and the page's
// index, over the running headers and footers found by repetition: how the
// document numbers its pages. Null when none carries a number.
function pageNumberOffset(pages, bands, repeated) {
  const counts = new Map();
  pages.forEach((page, p) => page.lines.forEach((line, k) => {
    if (!repeated[p][k]) return;
    const n = PAGE_NUMBER.test(line.text) && /^\d+$/.test(line.text) ? Number(line.text) : edgeNumber(line.text);
    if (n !== null) counts.set(n - p, (counts.get(n - p) ?? 0) + 1);
  }));
  let best = null;
  for (const [offset, count] of counts) if (best === null || count > counts.get(best)) best = offset;
  return best;
}

// For each page, which of its lines are furniture: lone page numbers in a band;
// lines whose key occurs in the same band on at least FURNITURE_PAGES pages; and
// band lines that begin or end with the page's own printed number (found from the
// others), the running header of a chapter too short for it to repeat often.
function furnitureOf(pages) {
  const bands = pages.map((page) => page.lines.map((line) => bandOf(line, page)));
  const seen = new Map(); // key -> { page: last page counted, count }
  pages.forEach((page, p) => {
    page.lines.forEach((line, k) => {
      if (!bands[p][k]) return;
      const key = furnitureKey(bands[p][k], line.text);
      const entry = seen.get(key);
      if (!entry) seen.set(key, { page: p, count: 1 });
      else if (entry.page !== p) {
        entry.page = p;
        entry.count++;
      }
    });
  });
  const repeated = pages.map((page, p) => page.lines.map((line, k) => {
    const band = bands[p][k];
    if (!band) return false;
    return PAGE_NUMBER.test(line.text) || seen.get(furnitureKey(band, line.text)).count >= FURNITURE_PAGES;
  }));
  const offset = pageNumberOffset(pages, bands, repeated);
  if (offset === null) return repeated;
  return pages.map((page, p) => page.lines.map((line, k) => repeated[p][k] ||
    (bands[p][k] !== '' && edgeNumber(line.text) === p + offset)));
}

// --- Dot leaders ------------------------------------------------------------

// Three or more dots, with or without spaces between them, and the spaces around.
const DOT_RUN = /[ \t]*\.(?:[ \t]*\.){2,}[ \t]*/g;

// A line without its dot leaders: each becomes one space ("Introduction . . . 3"
// gives "Introduction 3"). Exactly three dots in a row, an ellipsis, stay.
export function withoutLeaders(line) {
  if (line.indexOf('..') < 0 && line.indexOf('. .') < 0) return line;
  return trimWhitespace(line.replace(DOT_RUN, (run) => (run.trim() === '...' ? run : ' ')));
}

// --- Hyphens at line ends ---------------------------------------------------

const KEEPS_HYPHEN = /[\d./]/;
const WORD_CHAR = /[\p{L}\p{N}]/u;

function isCapital(s) {
  const c = String.fromCodePoint(s.codePointAt(0));
  return c !== c.toLowerCase() && c === c.toUpperCase();
}

// What each code unit is to the hyphen rule's word scan, found once per code unit
// as it is met: 0 not yet known, 1 whitespace, 2 part of a word (a letter or a
// digit; a surrogate counts as one), 3 punctuation or another sign, 4 left out of
// the comparison (the soft hyphen, which hyphenating printers leave at every
// possible break: "con-" before "fig\u00adure" is the word "con\u00adfig\u00adure").
// Beside it, the code unit's lower-case form.
const SPACE = 1;
const WORD = 2;
const INVISIBLE = 4;
const SOFT_HYPHEN = 0xad;
const withoutSoftHyphens = (s) => (s.includes('\u00ad') ? s.replaceAll('\u00ad', '') : s);
const codeClass = new Uint8Array(0x10000);
const lowerCodes = new Uint16Array(0x10000);

function classify(c) {
  const ch = String.fromCharCode(c);
  const lower = ch.toLowerCase();
  lowerCodes[c] = lower.length === 1 ? lower.charCodeAt(0) : c;
  if (isWhitespaceCode(c)) codeClass[c] = SPACE;
  else if (c === SOFT_HYPHEN) codeClass[c] = INVISIBLE;
  else codeClass[c] = (c >= 0xd800 && c <= 0xdfff) || WORD_CHAR.test(ch) ? WORD : 3;
  return codeClass[c];
}

const classOf = (c) => codeClass[c] || classify(c);
const isWordCode = (c) => classOf(c) === WORD;

// s without punctuation at either end.
function bare(s) {
  let from = 0;
  let to = s.length;
  while (from < to && !isWordCode(s.charCodeAt(from))) from++;
  while (to > from && !isWordCode(s.charCodeAt(to - 1))) to--;
  return s.slice(from, to);
}

// A hash of a word's code units in lower case, the same for the wanted words and
// for the words of the text.
function hashOf(s) {
  let h = 0;
  for (let k = 0; k < s.length; k++) {
    const c = s.charCodeAt(k);
    if (classOf(c) !== INVISIBLE) h = (Math.imul(h, 31) + lowerCodes[c]) | 0;
  }
  return h;
}

// Marks which of the wanted words (lower case, without punctuation at their ends)
// occur in the lines as a whole word, punctuation around it left off. One pass over
// the lines hashes each word from its first to its last letter or digit; only a
// word whose hash is that of a wanted word not yet found is cut out and compared.
function markOccurrences(lines, wanted) {
  const hashes = new Map(); // hash -> how many wanted words not yet found have it
  for (const w of wanted.keys()) {
    const hash = hashOf(w);
    hashes.set(hash, (hashes.get(hash) ?? 0) + 1);
  }
  for (const text of lines) {
    const n = text.length;
    let h = 0;
    let bareHash = 0; // the hash up to the word's last letter or digit so far
    let from = -1; // the word's first letter or digit, or -1
    let to = 0; // after its last one
    for (let k = 0; k < n; k++) {
      const c = text.charCodeAt(k);
      const cls = codeClass[c] || classify(c);
      if (cls === SPACE) {
        if (from >= 0 && hashes.has(bareHash)) mark(text, from, to, wanted, hashes, bareHash);
        from = -1;
      } else if (cls === WORD) {
        if (from < 0) {
          from = k;
          h = 0;
        }
        h = (Math.imul(h, 31) + lowerCodes[c]) | 0;
        bareHash = h;
        to = k + 1;
      } else if (from >= 0 && cls !== INVISIBLE) {
        h = (Math.imul(h, 31) + lowerCodes[c]) | 0;
      }
    }
    if (from >= 0 && hashes.has(bareHash)) mark(text, from, to, wanted, hashes, bareHash);
  }
}

function mark(text, from, to, wanted, hashes, hash) {
  const word = withoutSoftHyphens(text.slice(from, to).toLowerCase());
  if (wanted.get(word) !== false) return;
  wanted.set(word, true);
  const left = hashes.get(hash) - 1;
  if (left > 0) hashes.set(hash, left);
  else hashes.delete(hash);
}

// The break after line k, when it ends in "left-" before "right": its halves
// (punctuation outside them and soft hyphens left off) or null.
function breakAt(lines, k) {
  const line = lines[k];
  if (k + 1 >= lines.length || line.charCodeAt(line.length - 1) !== 0x2d) return null;
  // Only a hyphen right after a letter or a digit (soft hyphens aside), or alone,
  // breaks a word: "--" or "a)-" end their line.
  let b = line.length - 2;
  while (b >= 0 && line.charCodeAt(b) === SOFT_HYPHEN) b--;
  const before = b >= 0 ? line.charCodeAt(b) : 0x20;
  if (!isWhitespaceCode(before) && !isWordCode(before)) return null;
  const next = lines[k + 1];
  let from = line.length - 1;
  while (from > 0 && !isWhitespaceCode(line.charCodeAt(from - 1))) from--;
  let to = 0;
  while (to < next.length && !isWhitespaceCode(next.charCodeAt(to))) to++;
  return { left: withoutSoftHyphens(bare(line.slice(from, -1))), right: withoutSoftHyphens(bare(next.slice(0, to))) };
}

// How each line-end hyphen is resolved, decided by the document itself: for
// "left-" before "right", the hyphen stays when "left-right" occurs elsewhere in
// the text; otherwise it goes when "leftright" does; otherwise it stays when a
// half holds a digit, a "." or a "/" (numbers, addresses, paths) or "right"
// begins with a capital; otherwise it goes. Returns, per line, true where the
// line's final hyphen stays and the next line continues the word, false where the
// hyphen goes and the next line continues the word, and undefined where the line
// simply ends. A hyphen alone at a line's end goes, and the next line's first word
// stays a word of its own.
export function hyphenJoins(lines) {
  const breaks = lines.map((_, k) => breakAt(lines, k));
  const wanted = new Map();
  const hyphenated = (b) => `${b.left}-${b.right}`.toLowerCase();
  const joined = (b) => `${b.left}${b.right}`.toLowerCase();
  for (const b of breaks) {
    if (!b || b.left === '' || b.right === '') continue;
    wanted.set(hyphenated(b), false);
    wanted.set(joined(b), false);
  }
  if (wanted.size > 0) markOccurrences(lines, wanted);
  return breaks.map((b) => {
    if (!b) return undefined;
    if (b.left === '') return null;
    if (b.right === '') return false;
    if (wanted.get(hyphenated(b))) return true;
    if (wanted.get(joined(b))) return false;
    return KEEPS_HYPHEN.test(b.left) || KEEPS_HYPHEN.test(b.right) || isCapital(b.right);
  });
}

// --- The document -----------------------------------------------------------

function countWords(s) {
  let words = 0;
  let inWord = false;
  for (let k = 0; k < s.length; k++) {
    const ws = isWhitespaceCode(s.charCodeAt(k));
    if (!ws && !inWord) words++;
    inWord = !ws;
  }
  return words;
}

// Chapter starts from the outline's top-level entries ({ title, page }, page
// counted from 0): each at the first word of its page (or of the next page with
// words); entries that land on the same word count once, with the first one's
// title. The list begins at word 0, with no title when no entry points there.
function outlineChapters(outline, pageStarts, total) {
  const byStart = new Map();
  for (const { title, page } of outline) {
    if (!Number.isInteger(page) || page < 0 || page >= pageStarts.length) continue;
    const start = pageStarts[page];
    if (start >= total || byStart.has(start)) continue;
    const t = typeof title === 'string' ? cleanLine(title) : '';
    byStart.set(start, t === '' ? null : t);
  }
  if (byStart.size === 0) return { chapterStarts: [], chapterTitles: [] };
  if (!byStart.has(0)) byStart.set(0, null);
  const chapterStarts = [...byStart.keys()].sort((a, b) => a - b);
  return { chapterStarts, chapterTitles: chapterStarts.map((s) => byStart.get(s)) };
}

// The document's text from its pages ({ lines, bottom, top }, lines from
// `pageLines`), in order: furniture and dot leaders removed, lines joined with line
// feeds, line-end hyphens resolved by `hyphenJoins`. With an outline, its top-level
// entries give `chapterStarts` and `chapterTitles`; without one both are empty (the
// engine guesses chapters from the heading lines, as for plain text).
export function documentText(pages, outline = []) {
  const furniture = furnitureOf(pages);
  const lines = [];
  const firstLine = []; // per page, the index of its first line
  pages.forEach((page, p) => {
    firstLine.push(lines.length);
    page.lines.forEach((line, k) => {
      if (furniture[p][k]) return;
      const text = withoutLeaders(line.text);
      if (text !== '') lines.push(text);
    });
  });
  const joins = hyphenJoins(lines);
  const out = [];
  const lineStarts = new Array(lines.length + 1); // the word index of each line's first own word
  let words = 0;
  let current = ''; // a line of the text, while a word goes on in the next line
  for (let k = 0; k < lines.length; k++) {
    const glued = typeof joins[k - 1] === 'boolean'; // this line's first word continues the last one
    let text = lines[k];
    lineStarts[k] = words;
    words += countWords(text) - (glued ? 1 : 0);
    if (joins[k] !== undefined) text = trimWhitespace(text.slice(0, -1)) + (joins[k] ? '-' : '');
    current += text;
    if (typeof joins[k] !== 'boolean') {
      if (current !== '') out.push(current);
      current = '';
    }
  }
  lineStarts[lines.length] = words;
  const text = out.join('\n');
  const pageStarts = firstLine.map((k) => lineStarts[k]);
  return { text, ...outlineChapters(outline, pageStarts, words) };
}
