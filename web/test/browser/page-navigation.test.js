// Books in the new formats through the real file input, and the table of contents
// and the search driven from the keyboard, in Debian's Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { launch, openReader, chooseFile, recordDialogs } from './harness.js';
import { shownWords } from './shown-words.js';
import { BOOK_TITLES, BOOK_WORDS, DOCUMENTS } from '../fixtures/make-documents.mjs';

let r;
before(async () => { r = await launch(); });
after(async () => { await r?.close(); });

async function readerPage() {
  const page = await r.context.newPage();
  const seen = recordDialogs(page, false);
  await openReader(page, r.url);
  return { page, seen };
}

// Chooses a file and waits until it is the document shown.
async function open(page, file) {
  await chooseFile(page, file);
  const name = typeof file === 'string' ? file.slice(file.lastIndexOf('/') + 1) : file.name;
  await page.waitForFunction((n) => document.getElementById('docName').textContent === n, name);
}

const label = (page) => page.textContent('#progressLabel');
const tocRows = (page) => page.$$eval('#tocList .toc-row', (rows) => rows.map((row) => [
  row.querySelector('.toc-title').textContent, row.querySelector('.toc-percent').textContent, row.classList.contains('current'),
]));

test('FB2 and DOCX books open with their words, and their chapters in the table of contents', async () => {
  const { page, seen } = await readerPage();
  for (const name of ['book.fb2', 'book.docx']) {
    await open(page, fileURLToPath(new URL(name, DOCUMENTS)));
    const words = (await page.evaluate(shownWords)).filter((w) => /[\p{L}\p{N}]/u.test(w));
    assert.deepEqual(words, BOOK_WORDS, name);
    await page.keyboard.press('t');
    assert.deepEqual((await tocRows(page)).map(([title]) => title), ['Capítulo 1', ...BOOK_TITLES.slice(1)], name);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(seen.map((d) => d.type), ['confirm', 'confirm']);
  await page.close();
});

test('table of contents from the keyboard: the current chapter is marked, Enter jumps, Escape closes', async () => {
  const { page } = await readerPage();
  await open(page, fileURLToPath(new URL('book.md', DOCUMENTS)));
  await page.locator('#seek').fill('10'); // inside "El viaje"
  await page.keyboard.press('t');
  assert.equal(await page.isVisible('#toc'), true);
  assert.deepEqual(await tocRows(page), [
    ['Capítulo 1', '0 %', false], ['El viaje', '13 %', true], ['La llegada', '47 %', false], ['El regreso', '82 %', false],
  ]);
  // The current row has the focus; the time to reach is shown for the chapters ahead.
  assert.equal(await page.evaluate(() => document.activeElement.querySelector('.toc-title').textContent), 'El viaje');
  assert.deepEqual(await page.$$eval('#tocList .toc-eta', (e) => e.map((x) => x.textContent !== '')), [false, false, true, true]);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Space'); // a click on the row, not the reading shortcut
  assert.equal(await label(page), '22 / 46');
  assert.equal(await page.isVisible('#toc'), false);
  assert.equal(await page.getAttribute('#play', 'aria-pressed'), 'false');
  await page.keyboard.press('t');
  await page.keyboard.press('Home');
  await page.keyboard.press('Enter');
  assert.equal(await label(page), '0 / 46');
  await page.keyboard.press('t');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#toc'), false);
  assert.equal(await label(page), '0 / 46');
  // A text without chapters: one row.
  await open(page, { name: 'nota.txt', mimeType: 'text/plain', buffer: Buffer.from('solo unas palabras') });
  await page.click('#btnToc');
  assert.deepEqual(await tocRows(page), [['Documento completo', '0 %', true]]);
  await page.close();
});

test('search from the keyboard: accents and case ignored, Enter jumps, F3 and Shift+F3 step through the matches', async () => {
  const { page } = await readerPage();
  await open(page, fileURLToPath(new URL('book.md', DOCUMENTS)));
  await page.keyboard.press('Control+f');
  assert.equal(await page.isVisible('#search'), true);
  // Typed text stays in the field: "t" opens no table of contents, Space plays nothing.
  await page.keyboard.type('el t');
  assert.equal(await page.isVisible('#toc'), false);
  await page.fill('#searchInput', '');
  await page.keyboard.type('EL');
  assert.equal(await page.textContent('#searchCount'), '4 coincidencias');
  const rows = await page.$$eval('#searchResults .search-row', (e) => e.map((x) => [x.querySelector('mark').textContent, x.querySelector('.search-percent').textContent]));
  assert.deepEqual(rows.map(([m]) => m), ['El', 'el', 'El', 'el']);
  assert.equal(rows[0][1], '13 %');
  await page.fill('#searchInput', 'rio');
  assert.deepEqual(await page.$$eval('#searchResults mark', (e) => e.map((x) => x.textContent)), ['río.']);
  await page.fill('#searchInput', 'el');
  await page.keyboard.press('Enter');
  assert.equal(await page.isVisible('#search'), false);
  assert.equal(await label(page), '6 / 46');
  await page.keyboard.press('F3');
  assert.equal(await label(page), '16 / 46');
  await page.keyboard.press('Shift+F3');
  assert.equal(await label(page), '6 / 46');
  await page.keyboard.press('Shift+F3'); // wraps to the last match
  assert.equal(await label(page), '42 / 46');
  // A click on a listed match jumps to it.
  await page.click('#btnSearch');
  await page.click('#searchResults .search-row:nth-child(3)');
  assert.equal(await label(page), '38 / 46');
  assert.equal(await page.getAttribute('#play', 'aria-pressed'), 'false');
  await page.close();
});
