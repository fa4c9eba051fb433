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

// A line's text as the document keeps it: NFC, runs of spaces or tabs as one
// space, no whitespace at either end.
function cleanLine(s) {
  return trimWhitespace(toNFC(s).replace(/[ \t]{2,}/g, ' '));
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

// For each page, which of its lines are furniture: lone page numbers in a band,
// and lines whose key occurs in the same band on at least FURNITURE_PAGES pages.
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
  return pages.map((page, p) => page.lines.map((line, k) => {
    const band = bands[p][k];
    if (!band) return false;
    return PAGE_NUMBER.test(line.text) || seen.get(furnitureKey(band, line.text)).count >= FURNITURE_PAGES;
  }));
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

const NOT_WORD_START = /^[^\p{L}\p{N}]+/u;
const NOT_WORD_END = /[^\p{L}\p{N}]+$/u;
const KEEPS_HYPHEN = /[\d./]/;

function isCapital(s) {
  const c = String.fromCodePoint(s.codePointAt(0));
  return c !== c.toLowerCase() && c === c.toUpperCase();
}

// Whether code unit c is an ASCII letter or digit.
function isAsciiWord(c) {
  return (c >= 0x30 && c <= 0x39) || ((c | 0x20) >= 0x61 && (c | 0x20) <= 0x7a);
}

// Marks which of the wanted words (lower case) occur in the text as a whole
// word, with any punctuation around it left off. One scan of the text; only
// words of a wanted length are cut out.
function markOccurrences(text, wanted) {
  let shortest = Infinity;
  let longest = 0;
  for (const w of wanted.keys()) {
    shortest = Math.min(shortest, w.length);
    longest = Math.max(longest, w.length);
  }
  const n = text.length;
  let k = 0;
  while (k < n) {
    while (k < n && isWhitespaceCode(text.charCodeAt(k))) k++;
    const from = k;
    while (k < n && !isWhitespaceCode(text.charCodeAt(k))) k++;
    const length = k - from;
    if (length < shortest || length === 0) continue;
    let word = null;
    if (length <= longest) {
      word = text.slice(from, k).toLowerCase();
      if (wanted.has(word)) wanted.set(word, true);
    }
    // Punctuation around the word: look again without it.
    if (!isAsciiWord(text.charCodeAt(from)) || !isAsciiWord(text.charCodeAt(k - 1))) {
      word ??= text.slice(from, k).toLowerCase();
      const bare = word.replace(NOT_WORD_START, '').replace(NOT_WORD_END, '');
      if (bare !== word && wanted.has(bare)) wanted.set(bare, true);
    }
  }
}

// The break after line k, when it ends in "left-" before "right": its halves
// (punctuation outside them left off) or null.
function breakAt(lines, k) {
  const line = lines[k];
  if (k + 1 >= lines.length || line.charCodeAt(line.length - 1) !== 0x2d) return null;
  const next = lines[k + 1];
  let from = line.length - 1;
  while (from > 0 && !isWhitespaceCode(line.charCodeAt(from - 1))) from--;
  let to = 0;
  while (to < next.length && !isWhitespaceCode(next.charCodeAt(to))) to++;
  const left = line.slice(from, -1).replace(NOT_WORD_START, '');
  const right = next.slice(0, to).replace(NOT_WORD_END, '');
  return { left, right };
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
  for (const b of breaks) {
    if (!b || b.left === '' || b.right === '') continue;
    wanted.set(`${b.left}-${b.right}`.toLowerCase(), false);
    wanted.set(`${b.left}${b.right}`.toLowerCase(), false);
  }
  if (wanted.size > 0) markOccurrences(lines.join('\n'), wanted);
  return breaks.map((b) => {
    if (!b) return undefined;
    if (b.left === '') return null;
    if (b.right === '') return false;
    if (wanted.get(`${b.left}-${b.right}`.toLowerCase())) return true;
    if (wanted.get(`${b.left}${b.right}`.toLowerCase())) return false;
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
