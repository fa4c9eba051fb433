import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageText, cleanPDFText } from '../../src/intake/pdf.js';

const at = (str, y, more = {}) => ({ str, transform: [12, 0, 0, 12, 72, y], ...more });
const eol = (y) => at('', y, { hasEOL: true });

test('pageText rebuilds lines from baselines and end-of-line marks', () => {
  const cases = [
    ['baselines 1.5 apart share a line', [at('Uno', 700), at('dos', 698.5)], 'Uno dos'],
    ['exactly 2 apart share a line', [at('Uno', 700), at('dos', 698)], 'Uno dos'],
    ['2.1 apart start a new line', [at('Uno', 700), at('dos', 697.9)], 'Uno\ndos'],
    ['a rise above the line counts too', [at('nota', 700), at('1', 704), at('final', 700)], 'nota\n1\nfinal'],
    ['split runs of one word get a space', [at('pala', 700), at('bra', 700)], 'pala bra'],
    ['hasEOL ends the line', [at('Uno', 700, { hasEOL: true }), at('dos', 700)], 'Uno\ndos'],
    ['an empty item leaves a trailing space', [at('Uno', 700), at('', 700), at('dos', 650)], 'Uno \ndos'],
    ['empty end-of-line items give empty lines', [at('Uno', 700, { hasEOL: true }), eol(690), eol(680), at('dos', 670)], 'Uno\n\n\ndos'],
    // After an end-of-line mark the next item never opens a line by its position.
    ['no y comparison across hasEOL', [at('a', 700, { hasEOL: true }), at('b', 500), at('c', 499)], 'a\nb c'],
    ['items without transform never break by position', [at('a', 700), { str: 'b' }, at('c', 100)], 'a b c'],
    ['an absent str counts as empty', [at('a', 700), { transform: [1, 0, 0, 1, 0, 700] }, at('b', 700)], 'a  b'],
    ['no items', [], ''],
  ];
  for (const [name, items, want] of cases) assert.equal(pageText(items), want, name);
});

// A horizontal run at x on baseline 700 in a 10-unit font, 5 units wide per character.
const run = (str, x, more = {}) => ({ str, transform: [10, 0, 0, 10, x, 700], width: 5 * str.length, ...more });

test('pageText joins runs that touch and spaces runs with a gap', () => {
  const cases = [
    ['ligature pieces that touch', [run('speci', 0), run('fi', 25), run('c', 35)], 'specific'],
    ['a gap just under a tenth of the font size joins', [run('fi', 0), run('rst', 10.99)], 'first'],
    ['a gap of a tenth of the font size is a word break', [run('dos', 0), run('palabras', 16)], 'dos palabras'],
    ['a real gap', [run('dos', 0), run('palabras', 18)], 'dos palabras'],
    ['a small overlap (kerning) joins', [run('V', 0), run('A', 4.2)], 'VA'],
    ['kerned single letters', [run('K', 0), run('e', 5.3), run('r', 10.1), run('n', 15.4)], 'Kern'],
    ['a run that starts back a whole font size is not a continuation', [run('uno', 30), run('dos', 35)], 'uno dos'],
    ['a run ending in a space keeps it', [run('uno ', 0), run('dos', 20)], 'uno dos'],
    ['an empty item keeps the old rule', [run('uno', 0), run('', 15), run('dos', 15)], 'uno  dos'],
    ['a new line starts fresh', [run('fin', 0), { ...run('de', 15), transform: [10, 0, 0, 10, 15, 680] }], 'fin\nde'],
    ['right-to-left runs keep the space', [run('אב', 0, { dir: 'rtl' }), run('גד', 10, { dir: 'rtl' })], 'אב גד'],
    ['rotated runs keep the space', [run('a', 0, { transform: [0, 10, -10, 0, 0, 700] }), run('b', 5, { transform: [0, 10, -10, 0, 5, 700] })], 'a b'],
    ['runs without a width keep the space', [run('pala', 0, { width: undefined }), run('bra', 20)], 'pala bra'],
  ];
  for (const [name, items, want] of cases) assert.equal(pageText(items), want, name);
});

test('cleanPDFText joins hyphenated breaks and collapses blank runs', () => {
  const cases = [
    ['hyphen at a line end', 'exam-\nple', 'example'],
    ['hyphen across a page break with blank lines', 'continu-\n\n  \nación', 'continuación'],
    ['spaces and tabs around the line feed go too', 'exam- \t\n  ple', 'example'],
    ['hyphen followed only by spaces stays', 'guion - suelto', 'guion - suelto'],
    ['hyphen after a space at a line end', 'uno -\ndos', 'uno dos'],
    ['soft hyphen and dashes are not joined', 'a\u00ad\nb c\u2010\nd', 'a\u00ad\nb c\u2010\nd'],
    ['only the hyphen before the break goes', 'a--\nb', 'a-b'],
    ['consecutive joins', 'a-\n-\nb', 'ab'],
    ['line feed runs collapse', 'a\n\n\nb', 'a\nb'],
    ['space and tab runs collapse, single tab stays', 'a  \t b\tc', 'a b\tc'],
    ['line feeds are collapsed before spaces', 'a\n \nb', 'a\n \nb'],
    ['ends trimmed with the whole whitespace set', '\u3000\u00a0 text \n\ufeff', 'text'],
    ['whitespace only gives the empty text', ' \u2028\t\u205f ', ''],
    ['NFC', 'Cap\u0069\u0301tulo', 'Cap\u00edtulo'],
  ];
  for (const [name, input, want] of cases) assert.equal(cleanPDFText(input), want, name);
});
