import { test } from 'node:test';
import assert from 'node:assert/strict';
import { documentText, hyphenJoins, pageLines, withoutLeaders } from '../../src/intake/pdf-lines.js';

const at = (str, y, more = {}) => ({ str, transform: [12, 0, 0, 12, 72, y], ...more });
const eol = (y) => at('', y, { hasEOL: true });
const textOf = (items) => pageLines(items).map((l) => l.text).join('\n');

test('pageLines rebuilds lines from baselines and end-of-line marks', () => {
  const cases = [
    ['baselines 1.5 apart share a line', [at('Uno', 700), at('dos', 698.5)], 'Uno dos'],
    ['exactly 2 apart share a line', [at('Uno', 700), at('dos', 698)], 'Uno dos'],
    ['2.1 apart start a new line', [at('Uno', 700), at('dos', 697.9)], 'Uno\ndos'],
    ['a rise above the line counts too', [at('nota', 700), at('1', 704), at('final', 700)], 'nota\n1\nfinal'],
    ['split runs of one word get a space', [at('pala', 700), at('bra', 700)], 'pala bra'],
    ['hasEOL ends the line', [at('Uno', 700, { hasEOL: true }), at('dos', 700)], 'Uno\ndos'],
    ['empty end-of-line items give no lines', [at('Uno', 700, { hasEOL: true }), eol(690), eol(680), at('dos', 670)], 'Uno\ndos'],
    // After an end-of-line mark the next item never opens a line by its position.
    ['no y comparison across hasEOL', [at('a', 700, { hasEOL: true }), at('b', 500), at('c', 499)], 'a\nb c'],
    ['items without transform never break by position', [at('a', 700), { str: 'b' }, at('c', 100)], 'a b c'],
    ['spaces collapse, ends trimmed', [at(' a ', 700), { transform: [1, 0, 0, 1, 0, 700] }, at('\tb\u00a0', 700)], 'a b'],
    ['NFC', [at('Cap\u0069\u0301tulo', 700)], 'Cap\u00edtulo'],
    // TeX draws © as a c inside a circle glyph: PDF.js gives "c©", the helper "c" and "©".
    ['TeX\'s copyright sign', [at('Copyright c©', 700), at('2022', 700, { hasEOL: true }), at('por c © R y abc©', 690)], 'Copyright © 2022\npor © R y abc©'],
    ['no items', [], ''],
  ];
  for (const [name, items, want] of cases) assert.equal(textOf(items), want, name);
  // Each line keeps the baseline of its first item with text.
  assert.deepEqual(pageLines([eol(720), at('Uno', 700), at('dos', 699), at('tres', 650)]).map((l) => l.y), [700, 650]);
});

// A horizontal run at x on baseline 700 in a 10-unit font, 5 units wide per character.
const run = (str, x, more = {}) => ({ str, transform: [10, 0, 0, 10, x, 700], width: 5 * str.length, ...more });

test('pageLines joins runs that touch and spaces runs with a gap', () => {
  const cases = [
    ['ligature pieces that touch', [run('speci', 0), run('fi', 25), run('c', 35)], 'specific'],
    ['a gap just under a tenth of the font size joins', [run('fi', 0), run('rst', 10.99)], 'first'],
    ['a gap of a tenth of the font size is a word break', [run('dos', 0), run('palabras', 16)], 'dos palabras'],
    ['a small overlap (kerning) joins', [run('V', 0), run('A', 4.2)], 'VA'],
    ['kerned single letters', [run('K', 0), run('e', 5.3), run('r', 10.1), run('n', 15.4)], 'Kern'],
    ['a run that starts back a whole font size is not a continuation', [run('uno', 30), run('dos', 35)], 'uno dos'],
    ['an empty item keeps the space', [run('uno', 0), run('', 15), run('dos', 15)], 'uno dos'],
    ['right-to-left runs keep the space', [run('אב', 0, { dir: 'rtl' }), run('גד', 10, { dir: 'rtl' })], 'אב גד'],
    ['rotated runs keep the space', [run('a', 0, { transform: [0, 10, -10, 0, 0, 700] }), run('b', 5, { transform: [0, 10, -10, 0, 5, 700] })], 'a b'],
    ['runs without a width keep the space', [run('pala', 0, { width: undefined }), run('bra', 20)], 'pala bra'],
  ];
  for (const [name, items, want] of cases) assert.equal(textOf(items), want, name);
});

// A page of a 1000-unit-high document from [text, y] pairs: the bands are y ≥ 920
// and y ≤ 80.
const page = (...lines) => ({ bottom: 0, top: 1000, lines: lines.map(([text, y]) => ({ text, y })) });
const body = (k) => [`Texto de la página ${k}.`, 500];

test('running headers and footers, and page numbers in the bands, are dropped', () => {
  const cases = [
    ['a header that repeats on three pages, its page number normalised', [
      page(['Manual de uso 1', 950], body(1)), page(['Manual de uso 2', 950], body(2)), page(['Manual de uso 3', 950], body(3)),
    ], 'Texto de la página 1.\nTexto de la página 2.\nTexto de la página 3.'],
    ['twice is not enough', [page(['Manual de uso 1', 950], body(1)), page(['Manual de uso 2', 950], body(2))],
      'Manual de uso 1\nTexto de la página 1.\nManual de uso 2\nTexto de la página 2.'],
    ['a header that changes per chapter repeats within its chapter; a title page has none', [
      page(['Manual', 600]),
      page(['Capítulo 1: Inicio 2', 950], body(2)), page(['Capítulo 1: Inicio 3', 950], body(3)), page(['Capítulo 1: Inicio 4', 950], body(4)),
      page(['Capítulo 2: Datos 5', 950], body(5)), page(['6 Capítulo 2: Datos', 950], body(6)), page(['Capítulo 2: Datos 7', 950], body(7)),
      page(['Capítulo 2: Datos 8', 950], body(8)),
    ], 'Manual\nTexto de la página 2.\nTexto de la página 3.\nTexto de la página 4.\nTexto de la página 5.\nTexto de la página 6.\nTexto de la página 7.\nTexto de la página 8.'],
    ['a chapter too short for its header to repeat: the header carries the page number the others show', [
      page(['Datos 1', 950], body(1)), page(['Datos 2', 950], body(2)), page(['Datos 3', 950], body(3)),
      page(['Gráficos 4', 950], body(4)), page(['5 Gráficos', 950], body(5)),
      // ...but a number that is not the page's stays
      page(['Mapas 9', 950], body(6)),
    ], 'Texto de la página 1.\nTexto de la página 2.\nTexto de la página 3.\nTexto de la página 4.\nTexto de la página 5.\nMapas 9\nTexto de la página 6.'],
    ['footers holding only the page number, arabic or roman, even once', [
      page(body(1), ['iv', 30]), page(body(2), ['12', 40]),
    ], 'Texto de la página 1.\nTexto de la página 2.'],
    ['a number or a repeated line outside the bands stays', [
      page(['12', 500], ['Nota', 300]), page(['Nota', 300]), page(['Nota', 300]),
    ], '12\nNota\nNota\nNota'],
    ['a line that repeats in the body and once in a band stays in both', [
      page(['Nota', 300]), page(['Nota', 300]), page(['Nota', 950]),
    ], 'Nota\nNota\nNota'],
    ['top and bottom bands are counted apart', [
      page(['Borrador', 950], body(1)), page(['Borrador', 950], body(2)), page(body(3), ['Borrador', 50]),
    ], 'Borrador\nTexto de la página 1.\nBorrador\nTexto de la página 2.\nTexto de la página 3.\nBorrador'],
    ['two columns: header parts on one baseline, both columns of the body stay', [
      page(['Revista 1', 960], ['Izquierda 1', 500], ['Derecha 1', 500]),
      page(['Revista 2', 960], ['Izquierda 2', 500], ['Derecha 2', 500]),
      page(['Revista 3', 960], ['Izquierda 3', 500], ['Derecha 3', 500]),
    ], 'Izquierda 1\nDerecha 1\nIzquierda 2\nDerecha 2\nIzquierda 3\nDerecha 3'],
    ['a page of unknown height or a line without a position is no furniture', [
      { bottom: 0, top: 0, lines: [{ text: '1', y: 10 }] }, { bottom: 0, top: 1000, lines: [{ text: '2', y: null }] },
    ], '1\n2'],
  ];
  for (const [name, pages, want] of cases) assert.equal(documentText(pages).text, want, name);
});

test('dot leaders go with the spaces around them; an ellipsis stays', () => {
  const cases = [
    ['Introduction . . . . . 3', 'Introduction 3'],
    ['2.1 Variations on read.table . . . . . . . . 8', '2.1 Variations on read.table 8'],
    ['Datos.........12', 'Datos 12'],
    ['Final . . . .', 'Final'],
    ['. . . . 5', '5'],
    ['Y entonces... nada', 'Y entonces... nada'],
    ['Y entonces… nada', 'Y entonces… nada'],
    ['a.b.c y 1.2.3', 'a.b.c y 1.2.3'],
    ['dos.. puntos', 'dos.. puntos'],
  ];
  for (const [line, want] of cases) assert.equal(withoutLeaders(line), want, line);
  // A line of dots alone leaves nothing.
  assert.equal(documentText([page(['Capítulo 1', 500], ['. . . . . . .', 480], ['Texto', 460])]).text, 'Capítulo 1\nTexto');
});

test('a hyphen at a line end is decided by the document', () => {
  const cases = [
    // rule 1: the hyphenated word occurs inside a line
    ['kept when the compound occurs elsewhere', ['Un lenguaje object-', 'oriented; otro (object-oriented).'], true],
    ['the comparison ignores case', ['Object-', 'Oriented es', 'object-oriented'], true],
    // rule 2: the joined word occurs
    ['joined when the word occurs elsewhere', ['la exam-', 'ple y el Example.'], false],
    ['rule 1 wins over rule 2', ['re-', 'entry, reentry, re-entry'], true],
    // rule 3
    ['kept by a digit', ['versión 2-', '3 del texto'], true],
    ['kept by a dot (an address)', ['doc.rust-', 'lang.org'], true],
    ['kept by a slash (a path)', ['usr/lib-', 'exec'], true],
    ['kept before a capital', ['anti-', 'Aristotelian'], true],
    // rule 4
    ['joined otherwise', ['exam-', 'ple'], false],
    ['punctuation around the halves is left off', ['(exam-', 'ple), example'], false],
    ['soft hyphens inside the words do not count', ['con\u00ad-', 'fig\u00adure, con\u00adfig\u00adure'], false],
    ['soft hyphens inside a compound do not count', ['object-', 'ori\u00adented, ob\u00adject-ori\u00adent\u00aded'], true],
    ['a hyphen alone goes, words stay apart', ['uno -', 'dos'], null],
    ['a double hyphen ends its line', ['// --snip--', 'let x'], undefined],
    ['so does a hyphen after punctuation', ['(a)-', 'b'], undefined],
    ['no hyphen, no join', ['uno', 'dos'], undefined],
    ['the last line has nothing to join', ['fin-'], undefined],
  ];
  for (const [name, lines, want] of cases) assert.equal(hyphenJoins(lines)[0], want, name);
});

test('the document text: joins across page breaks and furniture; soft hyphens and dashes untouched', () => {
  const pages = [
    page(['Guía 1', 950], ['Una palabra partida en conti-', 500], ['1', 40]),
    page(['Guía 2', 950], ['nuación, y object-', 500], ['2', 40]),
    page(['Guía 3', 950], ['oriented como object-oriented; uno -', 500], ['dos a\u00ad', 480], ['b c\u2010', 460], ['d', 440], ['3', 40]),
  ];
  assert.equal(documentText(pages).text,
    'Una palabra partida en continuación, y object-oriented como object-oriented; uno\ndos a\u00ad\nb c\u2010\nd');
});

test('outline entries become chapters at the first word of their pages', () => {
  const pages = [
    page(['Portada', 500]), // words 0
    page(['Uno dos', 500]), // words 1, 2
    page(), // no text: an entry here starts at the next page's first word
    page(['tres cua-', 500]), page(['tro cinco', 500]), // words 3, 4 ("cuatro" begins on page 3), 5
  ];
  const cases = [
    ['entries in order, the first page without one', [{ title: 'Uno', page: 1 }, { title: ' Tres ', page: 3 }],
      { chapterStarts: [0, 1, 3], chapterTitles: [null, 'Uno', 'Tres'] }],
    ['entries to the same page or word count once, the first title kept', [
      { title: 'A', page: 0 }, { title: 'B', page: 2 }, { title: 'C', page: 3 }, { title: 'D', page: 1 }, { title: 'E', page: 1 },
    ], { chapterStarts: [0, 1, 3], chapterTitles: ['A', 'D', 'B'] }],
    ['a page whose words began on the page before starts at its next word', [{ title: 'X', page: 4 }, { title: '', page: 0 }],
      { chapterStarts: [0, 5], chapterTitles: [null, 'X'] }],
    ['entries outside the document are left out', [{ title: 'X', page: 9 }, { title: 'Y', page: -1 }, { title: 'Z', page: 1.5 }],
      { chapterStarts: [], chapterTitles: [] }],
    ['no outline', [], { chapterStarts: [], chapterTitles: [] }],
  ];
  for (const [name, outline, want] of cases) {
    const { text, ...chapters } = documentText(pages, outline);
    assert.equal(text, 'Portada\nUno dos\ntres cuatro cinco', name);
    assert.deepEqual(chapters, want, name);
  }
});
