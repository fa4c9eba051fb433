// MOBI and AZW3 books opened through the page's file input in the real window,
// converted by Debian's calibre through the host. The books are made here from an
// EPUB with the real `ebook-convert`, and the page must read the same words and
// chapters from them as from the EPUB itself, apart from what the conversion adds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, mkdir, readdir, readFile, rm, symlink } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { startHost, EXE, recordDialogs } from './harness.mjs';
import { CHAPTERS, writeBooks } from '../../../web/test/fixtures/sample-book.mjs';
import { shownWords } from '../../../web/test/browser/shown-words.js';

let work;
let books;
let host;

before(async () => {
  work = await mkdtemp(join(tmpdir(), 'quorin-mobi-'));
  books = await writeBooks(join(work, 'books'));
});
after(async () => {
  await host?.close();
  await rm(work, { recursive: true, force: true });
});

// Opens a file through the page's file input and answers the dialogs of the
// open flow: OK for a message, Cancel for the resume question. Resolves with the
// messages shown (the resume question left out) once the flow is over.
async function openFile(h, path) {
  const seen = await h.execute('return window.__dialogs.length');
  await h.sendFile('#fileInput', path);
  const messages = [];
  for (let n = seen; ; n++) {
    await h.waitFor(`window.__dialogs.length > ${n}`, 60000);
    const [kind, text] = (await h.execute('return window.__dialogs'))[n];
    if (kind === 'alert') {
      messages.push(text);
      await h.answerDialog('Return');
    } else {
      await h.answerDialog('Escape');
      return messages;
    }
  }
}

// The loaded document as the reader shows it: its name, every word (walked with
// the seek slider) and the distinct chapter positions that "Capítulo ⟹" visits.
async function shownDocument(h) {
  const words = await h.evaluate(shownWords);
  const shown = await h.execute(`
    const $ = (id) => document.getElementById(id);
    const seek = $('seek');
    const index = () => Number($('progressLabel').textContent.split(' / ')[0]);
    const chapters = [0];
    for (;;) {
      $('nextChapter').click();
      if (index() === chapters[chapters.length - 1]) break;
      chapters.push(index());
    }
    seek.value = '0';
    seek.dispatchEvent(new Event('input'));
    return { name: $('docName').textContent, progress: $('progressLabel').textContent, chapters };`);
  return { ...shown, words };
}

async function cacheEntries(h) {
  return existsSync(h.cacheDir) ? (await readdir(h.cacheDir)).sort() : [];
}

const split = (s) => s.split(' ');

test('MOBI and AZW3 books read like the EPUB they were made from, and leave no file behind', { timeout: 150000 }, async () => {
  host = await startHost();
  await recordDialogs(host);
  const cacheBefore = await cacheEntries(host);

  assert.deepEqual(await openFile(host, books.epub), []);
  const epub = await shownDocument(host);
  const epubWords = CHAPTERS.flatMap((c) => [c.title, ...c.paragraphs].flatMap(split));
  assert.deepEqual(epub.words, epubWords);
  assert.equal(epub.chapters.length, CHAPTERS.length);

  // What calibre's round trip adds: a cover page without text before the first
  // chapter and, at the end, the table of contents it writes into every MOBI and
  // AZW3 book. The chapters come from the book's own table of contents, which
  // lists the chapters only.
  const toc = ['Table', 'of', 'Contents', ...CHAPTERS.flatMap((c) => split(c.title))];
  for (const [kind, file] of [['mobi', books.mobi], ['azw3', books.azw3]]) {
    assert.deepEqual(await openFile(host, file), [], kind);
    const shown = await shownDocument(host);
    assert.equal(shown.name, `libro.${kind}`, kind);
    assert.deepEqual(shown.words, [...epub.words, ...toc], kind);
    assert.deepEqual(shown.chapters, epub.chapters, kind);
    assert.deepEqual(await cacheEntries(host), cacheBefore, `${kind}: nothing left in the cache directory`);
  }
  await host.close();
  host = undefined;
});

test('without a converter the message names the failed launch and the open document stays', { timeout: 120000 }, async () => {
  // The host and its driver see a PATH that holds nothing but the driver, and no
  // converter lies beside the executable.
  const bin = join(work, 'bin');
  await mkdir(bin, { recursive: true });
  await symlink('/usr/bin/WebKitWebDriver', join(bin, 'WebKitWebDriver'));
  for (const p of ['bin/ebook-convert', 'bin/ebook-convert.exe', 'ebook-convert']) {
    assert.ok(!existsSync(join(dirname(EXE), p)), `${p} beside the executable`);
  }
  host = await startHost({ env: { PATH: bin } });
  await recordDialogs(host);

  assert.deepEqual(await openFile(host, books.epub), []);
  await host.execute(`document.getElementById('forward').click();`);
  const before = await host.execute(`return ['docName', 'progressLabel', 'left', 'pivotChar', 'right']
    .map((id) => document.getElementById(id).textContent);`);

  const messages = await openFile(host, books.azw3);
  assert.equal(messages.length, 1);
  assert.match(messages[0], /^No se pudo lanzar ebook-convert del PATH: \S/);
  const afterOpen = await host.execute(`return ['docName', 'progressLabel', 'left', 'pivotChar', 'right']
    .map((id) => document.getElementById(id).textContent);`);
  assert.deepEqual(afterOpen, before);
  assert.equal(before[0], 'libro.epub');
  assert.equal(before[1], `10 / ${CHAPTERS.flatMap((c) => [c.title, ...c.paragraphs].flatMap(split)).length}`);

  // The book written for the converter stays behind, byte for byte.
  const left = (await cacheEntries(host)).filter((n) => /^(in|out)-/.test(n));
  assert.equal(left.length, 1);
  assert.match(left[0], /^in-\d{13}-[0-9a-f]{8}-[0-9a-z]+\.mobi$/);
  assert.ok((await readFile(join(host.cacheDir, left[0]))).equals(await readFile(books.azw3)));
  await host.close();
  host = undefined;
});
