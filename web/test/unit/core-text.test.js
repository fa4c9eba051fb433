import test from 'node:test';
import assert from 'node:assert/strict';
import {
  toNFC, graphemes, graphemeCount, graphemeCounts, normalizeText, tokenize, guessChaptersFromText, splitForDisplay, SINGLE_CLUSTER_RANGES,
} from '../../src/core/text.js';
import { DEMO } from './core-fakes.js';

const WHITESPACE = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0xa0, 0x1680,
  0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a,
  0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff,
]);

test('exactly the 25 whitespace characters separate words, in tokenize and normalizeText alike', () => {
  const wrong = [];
  for (let c = 0; c <= 0xffff; c++) {
    if (c >= 0xd800 && c <= 0xdfff) continue;
    const text = `a${String.fromCharCode(c)}b`;
    const expected = WHITESPACE.has(c) ? 2 : 1;
    if (tokenize(text).length !== expected) wrong.push(`tokenize U+${c.toString(16)}`);
  }
  for (const c of WHITESPACE) {
    if (tokenize(normalizeText(`a${String.fromCharCode(c)}b`)).length !== 2) wrong.push(`normalizeText U+${c.toString(16)}`);
  }
  assert.deepEqual(wrong, []);
});

test('normalizeText cleans whitespace runs', () => {
  const cases = [
    ['', ''],
    [' \t\n\u3000 ', ''],
    ['a b', 'a b'],
    ['a\u00a0b', 'a b'], // lone no-break space becomes a space
    ['a\t\r\fb', 'a b'], // run of tabs, CRs and form feeds: one space
    ['a\u000bb', 'a\u000bb'], // a lone vertical tab stays
    ['a\u2028b', 'a\u2028b'],
    ['a\u3000b', 'a\u3000b'],
    ['a \u3000b', 'a b'],
    ['a \nb', 'a\nb'], // the run ends in a line feed
    ['a\n b', 'a b'], // whitespace after the last line feed stays, then collapses
    ['a\r\nb', 'a\nb'],
    ['a\n\n\n\nb', 'a\nb'],
    ['a \n \u00a0\t\n\r\nb', 'a\nb'],
    ['a\n\t\tb', 'a b'],
    ['\n\n  a  b \n\r\n', 'a b'],
    ['e\u0301xito', 'éxito'], // NFC
    ['a\u2000b', 'a\u2002b'], // NFC maps U+2000 to U+2002, still whitespace
  ];
  for (const [input, expected] of cases) assert.equal(normalizeText(input), expected, JSON.stringify(input));
});

test('a long whitespace run is cleaned in linear time', () => {
  const text = `a${' '.repeat(200_000)}b${'\t '.repeat(100_000)}\nc`;
  assert.equal(normalizeText(text), 'a b\nc');
  assert.deepEqual(guessChaptersFromText(`uno${' '.repeat(200_000)}x\n${' '.repeat(200_000)}# dos`), [2]);
});

test('tokenize', () => {
  const cases = [
    ['', []],
    [' \n\t ', []],
    ['  uno  dos\n', ['uno', 'dos']],
    ['a\u00a0b', ['a', 'b']],
    ['a\u200bb a\u0085b a\u180eb', ['a\u200bb', 'a\u0085b', 'a\u180eb']],
  ];
  for (const [input, expected] of cases) assert.deepEqual(tokenize(input), expected, JSON.stringify(input));
  const lf = 'Uno dos.\n\nCapítulo 2\ntres  cuatro\n';
  const crlf = lf.replace(/\n/g, '\r\n');
  assert.deepEqual(tokenize(normalizeText(crlf)), tokenize(normalizeText(lf)));
  assert.deepEqual(guessChaptersFromText(crlf), guessChaptersFromText(lf));
});

test('heading lines', () => {
  const cases = [
    ['Capítulo 1', true],
    ['CAPÍTULO 2', true],
    ['capitulo 3', true],
    ['Capítulos', true],
    ['Capitulos', false],
    ['Capital', false],
    ['Cap. 3', true],
    ['Cap.3', true],
    ['Cap', true],
    ['Capó', true],
    ['Chapter II', true],
    ['Chapters', false],
    ['Chapter1', false],
    ['Chapter_1', false],
    ['Parte 3', true],
    ['Partes', false],
    ['Sección 4', true],
    ['SECCIÓN 4', true],
    ['Seccion', true],
    ['SECCIóN 4', true],
    ['Secciones', false],
    ['# Título', true],
    ['##\t1', true],
    ['### x', true],
    ['#### Título', false],
    ['#Título', false],
    ['#', false],
    ['#  ', false],
    ['   ## Intro', true],
    ['\u3000Capítulo\u3000', true],
    ['Capi\u0301tulo', false],
    ['Ｃapítulo', false], // full-width C is not an ASCII letter
    ['El capítulo 3', false],
  ];
  for (const [line, heading] of cases) {
    assert.deepEqual(guessChaptersFromText(`uno dos\n${line}\ntres`), heading ? [2] : [], JSON.stringify(line));
  }
});

test('guessed chapter starts', () => {
  const cases = [
    ['demonstration text', DEMO, [19]],
    ['heading first is not recorded', 'Capítulo 1\nuno dos', []],
    ['heading after empty lines only', '\n  \n# Uno\ndos\n# Tres', [3]],
    ['consecutive headings', 'uno\nCapítulo 1\nParte dos\ncuatro', [1, 3]],
    ['CR stays in its line when not before LF', 'uno\rCapítulo 2\ndos', []],
    ['no line feed at all', 'Capítulo uno dos', []],
    ['empty', '', []],
  ];
  for (const [name, text, expected] of cases) assert.deepEqual(guessChaptersFromText(text), expected, name);
  assert.equal(tokenize(normalizeText(DEMO)).length, 31);
});

test('pivot index by word length', () => {
  const pivots = {
    1: 0, 2: 1, 3: 1, 4: 1, 5: 2, 6: 2, 7: 2, 8: 3, 9: 3, 10: 4, 11: 4, 12: 4, 13: 5, 14: 5,
    15: 5, 16: 6, 17: 6, 18: 6, 19: 7, 20: 7, 30: 11, 50: 18, 70: 25, 90: 31, 170: 59,
  };
  for (const [L, p] of Object.entries(pivots)) {
    const word = Array.from({ length: Number(L) }, (_, k) => String.fromCharCode(97 + (k % 26))).join('');
    const { left, pivot, right } = splitForDisplay(word);
    assert.equal(left.length, p, `L=${L}`);
    assert.equal(pivot, word[p]);
    assert.equal(left + pivot + right, word);
  }
});

test('splitForDisplay examples', () => {
  const cases = [
    ['', '', '', ''],
    ['a', '', 'a', ''],
    ['ab', 'a', 'b', ''],
    ['¿Qué?', '¿Q', 'u', 'é?'],
    ['Ñandú', 'Ña', 'n', 'dú'],
    ['información', 'info', 'r', 'mación'],
    ['e\u0301xito', 'e\u0301x', 'i', 'to'],
    ['🇪🇸', '', '🇪🇸', ''],
  ];
  for (const [word, left, pivot, right] of cases) assert.deepEqual(splitForDisplay(word), { left, pivot, right }, word);
});

test('graphemes and toNFC', () => {
  assert.deepEqual(graphemes(''), []);
  assert.deepEqual(graphemes('e\u0301a'), ['e\u0301', 'a']);
  assert.deepEqual(graphemes('👨‍👩‍👧🇪🇸'), ['👨‍👩‍👧', '🇪🇸']);
  assert.equal(toNFC('Cafe\u0301'), 'Café');
  assert.equal(toNFC('\u2001'), '\u2003');
});

test('graphemeCount agrees with the segmenter', () => {
  const samples = [
    'hola', '¿Qué?', 'Ñandú', 'pingüino', '«cita»', '—dijo', 'hola…', '‘x’', 'ǅemal', 'ɐɓɔ', 'ʰˈ',
    'e\u0301xito', 'n\u0303', 'a\u0300\u0301\u0302', 'ko\u0308ln', // combining marks
    '👍', '👍🏽', '❤️', '👨‍👩‍👧', '©\ufe0f', '‼\ufe0f', 'a\u200db', // emoji, variation selectors, joiners
    '🇪🇸', '🇪🇸🇫🇷', '🇪', // flags and a lone regional indicator
    '한국어', '\u1100\u1161\u11a8', 'नमस्ते', 'ก่า', '日本語', 'a\r\nb', 'x\u00adx', '',
  ];
  for (const w of samples) assert.equal(graphemeCount(w), graphemes(w).length, JSON.stringify(w));
  // The whole list at once (the slow words share one segmenter pass), also in
  // orders where a mark, a joiner or a flag half meets the joint.
  const many = Array.from({ length: 3000 }, (_, k) => samples[(k * 11) % samples.length] + (k % 5 ? '' : 'ñ'.repeat(k % 13)));
  const lists = [
    samples, [...samples].reverse(), ['\u0301a', '🇪', '🇸', 'a\u200d', '👍', 'x\r', '\ny', 'hola'],
    many, // many batches
    ['e\u0301'.repeat(1500), '👍', 'e\u0301'.repeat(600), 'e\u0301'.repeat(600), '🇪🇸'], // long words
  ];
  for (const list of lists) assert.deepEqual(Array.from(graphemeCounts(list)), list.map((w) => graphemes(w).length));
});

test('long texts are segmented window by window with the same clusters', () => {
  const seg = new Intl.Segmenter('es', { granularity: 'grapheme' });
  const direct = (t) => Array.from(seg.segment(t), (x) => x.segment);
  const texts = [
    '🇪🇸🇫🇷🇩🇪'.repeat(700) + '🇪', // regional-indicator pairs across every window edge
    'a' + '🇪'.repeat(3001),
    '👨‍👩‍👧👍🏽❤️x'.repeat(400),
    'e\u0301\u0316'.repeat(2000),
    'x' + '\u0301'.repeat(3000) + 'yz', // one cluster longer than a window
    'نمस्तेก่า한국어\u1100\u1161\u11a8'.repeat(300),
  ];
  for (const t of texts) assert.deepEqual(graphemes(t), direct(t), `${t.slice(0, 12)}… (${t.length})`);
  // A text far past the segmenter's slow zone stays quick and whole.
  const huge = 'pingu\u0308ino'.repeat(20_000);
  assert.equal(graphemes(huge).length, 160_000);
  assert.equal(graphemeCount(huge), 160_000);
  assert.equal(splitForDisplay(huge).left.length, 7000 * 9); // 56,000 clusters, 8 per 9 code units
});

test('toNFC normalises only where needed and matches the platform everywhere', () => {
  // Code units the fast path leaves alone must be their own NFC form, never the
  // second part of a canonical composition, and of combining class 0.
  const seconds = new Set();
  for (let cp = 0; cp <= 0x10ffff; cp++) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    const d = [...String.fromCodePoint(cp).normalize('NFD')];
    for (let j = 1; j < d.length; j++) seconds.add(d[j].codePointAt(0));
  }
  const bad = [];
  for (let c = 0; c <= 0xffff; c++) {
    if (!(c < 0x300 || (c >= 0x2002 && c <= 0x205e))) continue;
    const ch = String.fromCharCode(c);
    if (ch.normalize('NFC') !== ch || seconds.has(c)) bad.push(c.toString(16));
    // U+0345 has the highest combining class: a character of any other non-zero class moves before it.
    if (`\u0345${ch}`.normalize('NFD') !== `\u0345${ch.normalize('NFD')}`) bad.push(`ccc ${c.toString(16)}`);
  }
  assert.deepEqual(bad, []);

  // Random texts mixing inert stretches with characters that compose, reorder or
  // change: the result is always the platform's NFC.
  const pieces = [
    'a', 'e', 'o', 'A', ' ', 'x', 'ñ', '«', '—', '\u2026', 'lorem ipsum dolor sit amet consectetur adipiscing',
    '\u0301', '\u0300', '\u0316', '\u0345', '\u0308', '\u2000', '\u2001', '\u212b', '\u1100', '\u1161', '\u11a8',
    '\uac00', 'α', 'ω', 'ὠ', '\u0915\u093c', '\u09c7\u09be', '👍🏽', '🇪🇸', '\ud83d', '\ude00', '\u0344', '\u0958',
  ];
  let seed = 7;
  const rnd = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  for (let r = 0; r < 3000; r++) {
    let t = '';
    const len = 1 + rnd(40);
    for (let k = 0; k < len; k++) t += rnd(3) === 0 ? 'y'.repeat(rnd(150)) : pieces[rnd(pieces.length)];
    assert.equal(toNFC(t), t.normalize('NFC'), JSON.stringify(t));
  }
  assert.equal(toNFC('plain text'), 'plain text');
});

test('the words of the cleaned text are the words of the NFC text', () => {
  const texts = [DEMO, 'a\u00a0 \u2001b\r\n\r\n\tc\u0301\u2028d\u3000\u3000e\ufeff', '\n\n x \n', 'e\u0301 \u2000 f'];
  for (const t of texts) assert.deepEqual(tokenize(normalizeText(t)), tokenize(toNFC(t)), JSON.stringify(t));
});

test('every code unit on the fast path is a cluster of its own', () => {
  const seg = new Intl.Segmenter('es', { granularity: 'grapheme' });
  const count = (s) => [...seg.segment(s)].length;
  const joined = [];
  for (let k = 0; k < SINGLE_CLUSTER_RANGES.length; k += 2) {
    const [from, to] = SINGLE_CLUSTER_RANGES.slice(k, k + 2);
    for (let c = from; c <= to; c++) {
      const ch = String.fromCharCode(c);
      // A mark that extends or prepends joins with "a"; a pairing property joins with itself.
      if (count(`a${ch}a`) !== 3 || count(ch + ch) !== 2) joined.push(c.toString(16));
      if (graphemeCount(`a${ch}a`) !== 3) joined.push(`fast ${c.toString(16)}`);
    }
  }
  assert.deepEqual(joined, []);
});
