// The EPUB and PDF loaders in Chromium with the real epub.js, JSZip and PDF.js,
// called directly so that the exact text and chapter starts can be checked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchIntake, inPage } from './intake-support.js';
import { makePDF } from '../fixtures/make-pdf.mjs';
import { makeEPUB, xhtml } from '../fixtures/make-epub.mjs';
import { SPLIT_MIN_PAGES } from '../../src/intake/pdf.js';

let h;
before(async () => { h = await launchIntake(); });
after(async () => { await h?.close(); });

const epub = (name) => inPage(h.page, async (n) => intake.parseEPUBArrayBuffer(await fixture(`epub/${n}`)), name);
const pdf = (name) => inPage(h.page, async (n) => intake.extractPDFText(await fixture(`pdf/${n}`)), name);

test('EPUB: spine walk, block and line breaks, recovered items, paths', async () => {
  const { value, error } = await epub('book.epub');
  assert.equal(error, undefined);
  assert.deepEqual(value.text.split('\n'), [
    // <h1>, <p> and <br> written without whitespace; <b>Pa</b>labra stays one word.
    'Capítulo 1', 'Uno', 'Dos', 'Tres', 'Palabra final',
    '', // an item without words
    'Nota al margen', // linear="no", at its place in the spine
    '', '', '', // CAP4.XHTML, an SVG item, an html element without namespace
    'Café\u00a0con leche', 'y pan', // HTML entities: the item is recovered by the HTML parser
    'Ruta codificada', // Texto/Cap%C3%ADtulo%201.xhtml
    'Portada', // ../../portada.xhtml at the archive root
    'Hola', 'mundo', // an .html item, parsed as HTML
  ]);
  assert.deepEqual(value.chapterStarts, [0, 7, 7, 10, 10, 10, 10, 15, 17, 18]);
});

test('EPUB: chapter starts around empty items and edge-sized spines', async () => {
  const counts = await epub('counts.epub');
  assert.deepEqual(counts.value.chapterStarts, [0, 120, 120]);
  assert.match(counts.value.text, /^a1 .* a120\n\nc1 .* c45$/);
  assert.deepEqual((await epub('empty-spine.epub')).value, { text: '', chapterStarts: [0], title: 'Prueba' });
  // A navigation document that is not XML plays no part in the text.
  assert.deepEqual((await epub('bad-nav.epub')).value, { text: 'Uno', chapterStarts: [0], title: 'Prueba' });
  // JSON items (`null` included) have no tree: no text, but each opens a chapter.
  assert.deepEqual((await epub('json.epub')).value, { text: '\n\nUno', chapterStarts: [0, 0, 0], title: 'Prueba' });
});

test('EPUB: the table of contents gives the chapters when two or more of its top-level entries point into the text', async () => {
  const nav = (entries) => xhtml(`<nav xmlns:epub="http://www.idpf.org/2007/ops" epub:type="toc"><ol>${entries}</ol></nav>`);
  const spine = [{ id: 'portada', href: 'portada.xhtml' }, { id: 'c1', href: 'Text/c1.xhtml' }, { id: 'c2', href: 'Text/c2.xhtml' }];
  const files = {
    'OEBPS/portada.xhtml': xhtml('<p>Portada</p>'),
    'OEBPS/Text/c1.xhtml': xhtml('<h1>Uno</h1><p>a b c</p><h2 id="s2">Dos</h2><p>d e</p><p>Pala<span id="mitad">bra</span> f</p>'),
    'OEBPS/Text/c2.xhtml': xhtml('<h1>Tres</h1><p>g</p>'),
  };
  const book = (items, more) => makeEPUB({ items: [...items, ...spine], files: { ...files, ...more } });
  const navItem = { id: 'nav', href: 'nav.xhtml', props: 'nav', spine: false };
  const ncxItem = { id: 'ncx', href: 'toc.ncx', type: 'application/x-dtbncx+xml', spine: false };
  const ncx = (points) => `<?xml version="1.0"?><ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1"><navMap>${points
    .map(([src, text], k) => `<navPoint id="p${k}"><navLabel><text>${text}</text></navLabel><content src="${src}"/></navPoint>`).join('')}</navMap></ncx>`;
  const cases = [
    ['nav: nested entries ignored, a duplicate position and a missing file dropped, the cover untitled',
      await book([navItem], { 'OEBPS/nav.xhtml': nav('<li><a href="Text/c1.xhtml">Primero</a><ol><li><a href="Text/c1.xhtml#s2">Sub</a></li></ol></li>'
        + '<li><a href="Text/c1.xhtml#s2"> Segundo\n lugar </a></li><li><a href="Text/c2.xhtml">Tercero</a></li>'
        + '<li><a href="Text/c2.xhtml#nadie">Repetido</a></li><li><a href="Text/nada.xhtml">Falta</a></li>') }),
      { chapterStarts: [0, 1, 5, 10], chapterTitles: [null, 'Primero', 'Segundo lugar', 'Tercero'] }],
    ['NCX: an anchor inside a word starts at that word; entries out of order are sorted',
      await book([ncxItem], { 'OEBPS/toc.ncx': ncx([['Text/c1.xhtml#mitad', 'Palabra'], ['portada.xhtml', 'Portada']]) }),
      { chapterStarts: [0, 8], chapterTitles: ['Portada', 'Palabra'] }],
    ['one entry only: each spine item is a chapter',
      await book([navItem], { 'OEBPS/nav.xhtml': nav('<li><a href="Text/c1.xhtml">Primero</a></li>') }),
      { chapterStarts: [0, 1, 10] }],
  ];
  for (const [name, bytes, want] of cases) {
    const r = await inPage(h.page, async (b) => intake.parseEPUBArrayBuffer(new Uint8Array(b)), [...bytes]);
    assert.equal(r.error, undefined, name);
    const { text, title, ...chapters } = r.value;
    assert.equal(text, 'Portada\nUno\na b c\nDos\nd e\nPalabra f\nTres\ng', name);
    assert.deepEqual(chapters, want, name);
  }

  // Read in pieces, one per spine item: the pieces joined are the whole load's text
  // (the result then carries none), and each piece's chapters are relative to its
  // first word.
  const r = await inPage(h.page, async (b) => {
    const pieces = [];
    const whole = await intake.parseEPUBArrayBuffer(new Uint8Array(b), { onPiece: (p) => pieces.push(p) });
    return { pieces, whole };
  }, [...cases[0][1]]);
  assert.equal(r.error, undefined);
  assert.equal(r.value.pieces.map((p) => p.text).join('\n'), 'Portada\nUno\na b c\nDos\nd e\nPalabra f\nTres\ng');
  assert.equal(r.value.whole.text, null);
  assert.deepEqual(r.value.pieces.map(({ chapterStarts, chapterTitles }) => ({ chapterStarts, chapterTitles })), [
    { chapterStarts: [], chapterTitles: [] },
    { chapterStarts: [0, 4], chapterTitles: ['Primero', 'Segundo lugar'] },
    { chapterStarts: [0], chapterTitles: ['Tercero'] },
  ]);
  assert.equal(r.value.whole.final, 'pieces');
  const spinePieces = await inPage(h.page, async () => {
    const pieces = [];
    await intake.parseEPUBArrayBuffer(await fixture('epub/counts.epub'), { onPiece: (p) => pieces.push(p) });
    return pieces.map((p) => p.chapterStarts);
  });
  assert.deepEqual(spinePieces.value, [[0], [0], [0]]);
});

test('EPUB bytes as a Uint8Array (the converted MOBI path) read the same', async () => {
  const r = await inPage(h.page, async () => intake.parseEPUBArrayBuffer(new Uint8Array(await fixture('epub/counts.epub'))));
  assert.deepEqual(r.value.chapterStarts, [0, 120, 120]);
});

test('EPUB failures end the load with a message', async () => {
  const cases = [
    ['missing-item.epub', /^File not found in the epub: \/OEBPS\/Text\/cap9\.xhtml$/],
    ['missing-nav.epub', /^File not found in the epub: \/OEBPS\/nav\.xhtml$/],
    ['damaged-item.epub', /^El EPUB está dañado: no se puede descomprimir \/OEBPS\/b\.xhtml$/],
    ['bad-json.epub', /^El EPUB contiene datos JSON no válidos: \/OEBPS\/datos\.json$/],
    ['missing-json.epub', /^File not found in the epub: \/OEBPS\/datos\.json$/],
    ['../pdf/text.pdf', /no es un EPUB válido/],
    ['../pdf/empty.pdf', /no es un EPUB válido/],
  ];
  for (const [name, message] of cases) {
    const r = await epub(name);
    assert.equal(r.value, undefined, name);
    assert.match(r.error, message, name);
  }
});

test('PDF: lines, hyphen joins across lines and pages, footnote mark, ligature', async () => {
  const { value, error } = await pdf('text.pdf');
  assert.equal(error, undefined);
  assert.deepEqual(value.split('\n'), [
    'Capítulo 3', // a heading on a line of its own
    'Uno dos', // baselines 1.5 apart
    'tres', 'cuatro', // 2.1 apart
    'Un example claro', // exam- / ple
    'una nota', '1', 'al pie', // the raised footnote mark on its own line
    'guion - suelto',
    'ficha', // drawn with the glyph fi (U+FB01)
    'continuación final', // continu- at the foot of page 1, an empty page, ación on page 3
  ]);
});

test('PDF: runs that touch are one word; a gap, a space or a line end separates words', async () => {
  const { value, error } = await pdf('touching.pdf');
  assert.equal(error, undefined);
  assert.deepEqual(value.split('\n'), ['specific', 'first', 'dos palabras', 'uno dos', 'Kerning', 'releer y office']);
});

test('PDF failures carry the library messages', async () => {
  const cases = [
    ['empty.pdf', 'The PDF file is empty, i.e. its size is zero bytes.'],
    ['broken.pdf', 'Invalid PDF structure.'],
    ['password.pdf', 'No password given'],
  ];
  for (const [name, message] of cases) assert.deepEqual(await pdf(name), { error: message }, name);
  const open = await pdf('empty-password.pdf');
  assert.match(open.value, /^Capítulo 3\n/);
});

test('PDF: a long document read by two workers gives the text in page order, with a flat or a nested page tree', async () => {
  // Enough pages for a second document; a word hyphenated across two pages and an empty page.
  const n = SPLIT_MIN_PAGES + 1;
  const half = Math.ceil(n / 2);
  const pages = Array.from({ length: n }, (_, k) => [{ x: 72, y: 700, text: `Página ${k + 1}` }]);
  pages[half - 1].push({ x: 72, y: 80, text: 'pala-' });
  pages[half].unshift({ x: 72, y: 720, text: 'bra' });
  pages[half + 5] = [];
  const want = pages.map((runs, k) => (runs.length ? `Página ${k + 1}` : null)).filter(Boolean);
  want[half - 1] += '\npalabra';
  for (const kidsPerNode of [0, 4]) {
    const bytes = [...makePDF(pages, { kidsPerNode })];
    const text = await inPage(h.page, (b) => intake.extractPDFText(new Uint8Array(b)), bytes);
    assert.equal(text.error, undefined);
    assert.equal(text.value, want.join('\n'), `kids per node: ${kidsPerNode || 'all'}`);
  }
});

test('PDF: a large file with few pages reads the same with one document', async () => {
  // Over a megabyte: a second document starts opening at once, then goes unused.
  const bytes = [...makePDF([[{ x: 72, y: 700, text: 'Uno' }], [{ x: 72, y: 700, text: 'Dos' }]], { padding: 1.5e6 })];
  const runs = await inPage(h.page, async (b) => Promise.all([1, 2, 3].map(() => intake.extractPDFText(new Uint8Array(b)))), bytes);
  assert.deepEqual(runs, { value: ['Uno\nDos', 'Uno\nDos', 'Uno\nDos'] });
});

test('PDF: a page that cannot be fetched in a long document ends the load with its message', async () => {
  // The dictionary of page 100 overwritten in place (offsets kept) by the number 0.
  const pages = Array.from({ length: SPLIT_MIN_PAGES + 40 }, (_, k) => [{ x: 72, y: 700, text: `Página ${k + 1}` }]);
  const bytes = makePDF(pages);
  const latin = bytes.toString('latin1');
  let at = -1;
  for (let k = 0; k < 100; k++) at = latin.indexOf('<< /Type /Page /Parent', at + 1);
  const end = latin.indexOf('\nendobj', at);
  bytes.fill(0x20, at, end);
  bytes[at] = 0x30;
  const r = await inPage(h.page, (b) => intake.extractPDFText(new Uint8Array(b)), [...bytes]);
  assert.deepEqual(r, { error: 'Page dictionary kid reference points to wrong type of object.' });
});

test('progress reports and an abort that stops the reading early', async () => {
  const { value, error } = await inPage(h.page, async (arg) => {
    const steps = (fn) => {
      const seen = [];
      const ctl = new AbortController();
      const run = fn({ signal: ctl.signal, onProgress: (done, total) => { seen.push([done, total]); if (done === arg.stopAt) ctl.abort(); } });
      return run.then(() => ({ seen, outcome: 'done' }), (e) => ({ seen, outcome: e.name }));
    };
    const whole = [];
    await intake.parseEPUBArrayBuffer(await fixture('epub/book.epub'), { onProgress: (d, t) => whole.push([d, t]) });
    const bytes = new Uint8Array(arg.pdf);
    return {
      epubWhole: whole,
      epubStopped: await steps(async (o) => intake.parseEPUBArrayBuffer(await fixture('epub/book.epub'), o)),
      pdfStopped: await steps((o) => intake.extractPDFText(bytes.slice(), o)),
      pdfWhole: (await steps((o) => intake.extractPDFText(bytes.slice(), { onProgress: o.onProgress }))).seen.length,
    };
  }, { stopAt: 3, pdf: [...makePDF(Array.from({ length: 400 }, (_, k) => [{ x: 72, y: 700, text: `página ${k}` }]))] });
  assert.equal(error, undefined);
  assert.deepEqual(value.epubWhole, Array.from({ length: 10 }, (_, k) => [k + 1, 10]));
  assert.deepEqual(value.epubStopped, { seen: [[1, 10], [2, 10], [3, 10]], outcome: 'AbortError' });
  // Two documents read pages side by side: each finishes the page it holds, no more.
  assert.equal(value.pdfStopped.outcome, 'AbortError');
  assert.ok(value.pdfStopped.seen.length <= 4, `pages read after the abort: ${value.pdfStopped.seen.length - 3}`);
  assert.ok(value.pdfStopped.seen.every(([, total]) => total === 400));
  assert.equal(value.pdfWhole, 400);
});
