// EPUB and PDF files opened through the reader page's real file input: the words
// reach the display, chapter starts line up with the engine's words, and every
// failure shows its message while the open document stays open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { FIXTURES, launch, openReader, recordDialogs, chooseFile, until } from './harness.js';
import { makeEPUB, xhtml } from '../fixtures/make-epub.mjs';

let b;
let dialogs;
before(async () => {
  b = await launch();
  dialogs = recordDialogs(b.page, false);
  await openReader(b.page, b.url);
});
after(async () => { await b?.close(); });

const shown = () => b.page.evaluate(() => ({
  name: document.getElementById('docName').textContent,
  word: ['left', 'pivotChar', 'right'].map((id) => document.getElementById(id).textContent).join(''),
  progress: document.getElementById('progressLabel').textContent,
  chapters: !document.getElementById('nextChapter').disabled,
}));

// Chooses a file and waits for the resume question that every open asks and for
// the end of the load (a document read in pieces asks at its first piece).
async function open(file) {
  const seen = dialogs.length;
  await chooseFile(b.page, file);
  await until('the resume question', () => dialogs.slice(seen).some((d) => d.type === 'confirm'));
  await b.page.waitForFunction(() => document.getElementById('loadStatus').hidden, null, { timeout: 20000 });
  return dialogs.slice(seen).filter((d) => d.type === 'alert').map((d) => d.message);
}

test('an EPUB opens with its spine chapters; a failing one leaves it open', async () => {
  assert.deepEqual(await open(join(FIXTURES, 'epub/book.epub')), []);
  assert.deepEqual(await shown(), { name: 'book.epub', word: 'Capítulo', progress: '0 / 20', chapters: true });
  // The second chapter start (7) is the first word of the third item: the second is empty.
  await b.page.click('#nextChapter');
  assert.equal((await shown()).word, 'Nota');

  const failures = [
    [join(FIXTURES, 'epub/missing-item.epub'), 'File not found in the epub: /OEBPS/Text/cap9.xhtml'],
    [{ name: 'roto.epub', mimeType: 'application/epub+zip', buffer: Buffer.from('no es un zip') }, 'El archivo no es un EPUB válido o está dañado.'],
  ];
  for (const [file, message] of failures) {
    assert.deepEqual(await open(file), [message]);
    assert.deepEqual(await shown(), { name: 'book.epub', word: 'Nota', progress: '7 / 20', chapters: true });
  }
});

test('an EPUB with a table of contents: the chapter buttons land on its entries, anchors included', async () => {
  const nav = xhtml('<nav xmlns:epub="http://www.idpf.org/2007/ops" epub:type="toc"><ol>'
    + '<li><a href="c1.xhtml">Primero</a></li><li><a href="c1.xhtml#s2">Segundo</a></li><li><a href="c2.xhtml">Tercero</a></li></ol></nav>');
  const buffer = await makeEPUB({
    items: [{ id: 'nav', href: 'nav.xhtml', props: 'nav', spine: false }, { id: 'p', href: 'portada.xhtml' },
      { id: 'c1', href: 'c1.xhtml' }, { id: 'c2', href: 'c2.xhtml' }],
    files: {
      'OEBPS/nav.xhtml': nav,
      'OEBPS/portada.xhtml': xhtml('<p>Portada</p>'),
      'OEBPS/c1.xhtml': xhtml('<h1>Uno</h1><p>a b c</p><h2 id="s2">Dos</h2><p>d e</p>'),
      'OEBPS/c2.xhtml': xhtml('<h1>Tres</h1><p>f</p>'),
    },
  });
  assert.deepEqual(await open({ name: 'indice.epub', mimeType: 'application/epub+zip', buffer }), []);
  const seen = [(await shown()).word];
  for (let k = 0; k < 3; k++) {
    await b.page.click('#nextChapter');
    seen.push((await shown()).word);
  }
  assert.deepEqual(seen, ['Portada', 'Uno', 'Dos', 'Tres']);
});

// (A locked PDF asks for its password instead: see page-password.test.js.)
test('a PDF opens; an empty or broken one shows the library message', async () => {
  assert.deepEqual(await open(join(FIXTURES, 'pdf/text.pdf')), []);
  const opened = await shown();
  assert.deepEqual([opened.name, opened.word, opened.progress], ['text.pdf', 'Capítulo', '0 / 20']);
  const failures = [
    ['empty.pdf', 'The PDF file is empty, i.e. its size is zero bytes.'],
    ['broken.pdf', 'Invalid PDF structure.'],
  ];
  for (const [name, message] of failures) {
    assert.deepEqual(await open(join(FIXTURES, `pdf/${name}`)), [message], name);
    assert.deepEqual(await shown(), opened, name);
  }
});
