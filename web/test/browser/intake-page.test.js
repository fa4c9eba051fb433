// EPUB and PDF files opened through the reader page's real file input: the words
// reach the display, chapter starts line up with the engine's words, and every
// failure shows its message while the open document stays open.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { FIXTURES, launch, openReader, recordDialogs, chooseFile, until } from './harness.js';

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
