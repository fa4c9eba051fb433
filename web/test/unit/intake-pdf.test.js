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
