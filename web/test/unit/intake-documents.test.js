import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import JSZip from 'jszip';
import { Loaders } from '../../src/intake/loaders.js';
import { markdownText, inlineText } from '../../src/intake/markdown.js';
import { htmlText } from '../../src/intake/html.js';
import { fb2Text } from '../../src/intake/fb2.js';
import { docxText } from '../../src/intake/office.js';
import { RTF_REFUSED } from '../../src/intake/mobi.js';
import { BOOK_TITLES, BOOK_WORDS, DOCUMENTS } from '../fixtures/make-documents.mjs';


const load = async (name, bytes) => Loaders.loadFile(new File([bytes ?? await readFile(new URL(name, DOCUMENTS))], name));
// Words with a letter or digit: pandoc's FB2 writer draws list bullets as text.
const wordsOf = (text) => text.split(/\s+/).filter((w) => /[\p{L}\p{N}]/u.test(w));

test('every format pandoc writes from one Markdown source loads as its words, with its chapters and titles', async () => {
  for (const name of ['book.md', 'book.html', 'book.xhtml', 'book.fb2', 'book.fb2.zip', 'book.docx', 'book.odt']) {
    const doc = await load(name);
    assert.deepEqual(wordsOf(doc.text), BOOK_WORDS, name);
    assert.deepEqual(doc.chapterTitles, BOOK_TITLES, name);
    // Each titled chapter starts at its heading's first word.
    const words = doc.text.split(/\s+/);
    assert.equal(doc.chapterStarts.length, BOOK_TITLES.length, name);
    assert.equal(doc.chapterStarts[0], 0, name);
    doc.chapterStarts.slice(1).forEach((start, k) => assert.equal(words[start], BOOK_TITLES[k + 1].split(' ')[0], name));
    assert.match(doc.docKey, new RegExp(`^${name.slice(name.lastIndexOf('.') + 1)}:[0-9a-f]+:\\d+$`), name);
  }
});

test('Markdown: inline markup goes, its words stay', () => {
  const cases = [
    ['[el enlace](http://x.es "t") y [ref][1]', 'el enlace y ref'],
    ['![una imagen](a.png) solo texto', ' solo texto'],
    ['*uno* _dos_ **tres** __cuatro__ ~~cinco~~', 'uno dos tres cuatro cinco'],
    ['nombre_de_variable y 2*3*4', 'nombre_de_variable y 2*3*4'],
    ['`a*b*c` código', 'a*b*c código'],
    ['\\*sin énfasis\\* y \\# y \\\\', '*sin énfasis* y # y \\'],
    ['<span class="x">dentro</span> &amp; &ntilde;', 'dentro & ñ'],
    ['<https://ejemplo.es/a>', 'https://ejemplo.es/a'],
  ];
  for (const [input, want] of cases) assert.equal(inlineText(input), want, input);
});

test('Markdown: setext headings, fences, quotes, lists and rules', () => {
  const doc = markdownText([
    'Título', '======', '', '> cita **fuerte**', '', '1. uno', '- [x] hecho', '', '```js', '# no es título', '```',
    '', '***', '', 'Otro', '----', 'fin', '[1]: http://x.es',
  ].join('\n'));
  assert.equal(doc.text, 'Título\ncita fuerte\nuno\nhecho\n# no es título\nOtro\nfin');
  assert.deepEqual(doc.chapterTitles, ['Título', 'Otro']);
  assert.deepEqual(doc.chapterStarts, [0, 9]);
  // A YAML front matter block gives no text; a rule and text under it stay text.
  assert.deepEqual(markdownText('---\ntitle: Libro\ntags: [a]\n---\n# Uno\ntexto').chapterTitles, ['Uno']);
  assert.equal(markdownText('---\nsolo texto\n\n---').text, 'solo texto');
});

test('HTML: only the body\'s visible text; hidden parts, scripts and styles give none', () => {
  const doc = htmlText(`<!DOCTYPE html><html><head><title>No</title><style>p{}</style></head><body>
    <p>Antes<br>de</p><script>if (a < b) document.write("</p>")</script>
    <h1>Uno &amp; <em>medio</em></h1><div hidden><p>oculto</p><div>más</div></div><noscript>sin</noscript>
    <h2></h2><p>caf&eacute;&nbsp;solo &#x263A; &#8212; &bogus;</p><h3>tres</h3><p>fin</p></body></html>`);
  assert.equal(doc.text, 'Antes\nde\nUno & medio\ncafé\u00a0solo ☺ — &bogus;\ntres\nfin');
  // An empty heading still opens a chapter, one without a title.
  assert.deepEqual(doc.chapterTitles, [null, 'Uno & medio', null]);
});

test('FB2: declared encodings are honoured, metadata and pictures give no text, declared entities stay unexpanded', async () => {
  // windows-1251 puts А…я at 0xC0…0xFF.
  const cyrillic = (s) => Array.from(s, (c) => (c >= 'А' && c <= 'я' ? c.charCodeAt(0) - 0x410 + 0xc0 : c.charCodeAt(0)));
  const source = '<?xml version="1.0" encoding="windows-1251"?><FictionBook><description><title-info>'
    + '<book-title>Метаданные</book-title></title-info></description><body><section><title><p>Глава</p></title>'
    + '<p>Текст книги</p></section></body><binary id="a">QUJD</binary></FictionBook>';
  const doc = await load('ruso.fb2', new Uint8Array(cyrillic(source)));
  assert.equal(doc.text, 'Глава\nТекст книги');
  assert.deepEqual(doc.chapterTitles, ['Глава']);

  const laughs = '<!DOCTYPE r [<!ENTITY a "jajaja"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>'
    + '<FictionBook><body><section><p>&b;&b;&b; &lt;ok&gt;</p></section></body></FictionBook>';
  // Refused outright by the loader, packed or not; the reader itself never expands them either.
  const refused = (where) => `El FB2 no se puede abrir: su archivo interno ${where} declara entidades XML, que no se admiten por seguridad.`;
  await assert.rejects(load('risa.fb2', new TextEncoder().encode(laughs)), { message: refused('risa.fb2') });
  const zip = new JSZip();
  zip.file('risa.fb2', laughs);
  await assert.rejects(load('risa.fb2.zip', await zip.generateAsync({ type: 'uint8array' })), { message: refused('/risa.fb2') });
  assert.equal(fb2Text(laughs).text, '&b;&b;&b; <ok>');
});

test('DOCX: heading styles by name or outline level, deleted text and field codes left out', () => {
  const styles = '<w:styles><w:style w:type="paragraph" w:styleId="Ttulo1"><w:name w:val="heading 1"/></w:style>'
    + '<w:style w:type="paragraph" w:styleId="Mio"><w:pPr><w:outlineLvl w:val="1"/></w:pPr></w:style></w:styles>';
  const p = (style, ...runs) => `<w:p>${style ? `<w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : ''}${runs.join('')}</w:p>`;
  const r = (t) => `<w:r><w:t xml:space="preserve">${t}</w:t></w:r>`;
  const doc = docxText(`<w:document><w:body>${[
    p(null, r('Hola ')),
    p('Ttulo1', r('Primero')),
    p(null, r('uno'), '<w:r><w:tab/></w:r>', r('dos'), '<w:del><w:r><w:delText>borrado</w:delText></w:r></w:del>',
      '<w:r><w:instrText>PAGE</w:instrText></w:r>', '<w:r><w:br/></w:r>', r('tres')),
    p('Mio', r('Segundo')),
    p('Heading2', r('Tercero')),
  ].join('')}</w:body></w:document>`, styles);
  assert.equal(doc.text, 'Hola\nPrimero\nuno\tdos\ntres\nSegundo\nTercero');
  assert.deepEqual(doc.chapterTitles, [null, 'Primero', 'Segundo', 'Tercero']);
});

// The archive with the declared uncompressed size of `name` replaced.
function declare(bytes, name, size) {
  const out = new Uint8Array(bytes);
  const view = new DataView(out.buffer);
  const wanted = new TextEncoder().encode(name);
  for (let at = 0; at + 46 < out.length; at++) {
    if (view.getUint32(at, true) !== 0x02014b50 || view.getUint16(at + 28, true) !== wanted.length) continue;
    if (out.subarray(at + 46, at + 46 + wanted.length).every((b, k) => b === wanted[k])) view.setUint32(at + 24, size, true);
  }
  return out;
}

test('DOCX and ODT archives go through the EPUB limits, named by their own format', async () => {
  const docx = await readFile(new URL('book.docx', DOCUMENTS));
  const odt = await readFile(new URL('book.odt', DOCUMENTS));
  const cases = [
    ['book.docx', declare(docx, 'word/document.xml', 300 * 1024 * 1024),
      'El DOCX no se puede abrir: su archivo interno word/document.xml ocupa más de 256 MB descomprimido.'],
    ['book.docx', declare(docx, 'word/document.xml', 10),
      'El DOCX está dañado: su archivo interno /word/document.xml ocupa más de lo que declara.'],
    ['book.odt', declare(odt, 'content.xml', 10),
      'El ODT está dañado: su archivo interno /content.xml ocupa más de lo que declara.'],
    ['roto.docx', new TextEncoder().encode('PK no es un zip'), 'El archivo no es un DOCX válido o está dañado.'],
  ];
  for (const [name, bytes, message] of cases) {
    await assert.rejects(load(name, bytes), { message }, message);
  }
});

test('RTF goes to the desktop converter; without the desktop host it is refused as MOBI is', async () => {
  await assert.rejects(load('book.rtf'), { message: RTF_REFUSED });
  assert.match(RTF_REFUSED, /^Los documentos RTF solo se pueden abrir en la aplicación de escritorio/);
});
