// The shelf of recent documents, pasted and dropped text, and the way back to the
// furthest point, in Debian's Chromium with real TXT, EPUB and PDF files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch, openReader, chooseFile, FIXTURES, until } from './harness.js';

const QUESTION = '¿Reanudar desde el último punto guardado?';

let r;
before(async () => { r = await launch({ viewport: { width: 1280, height: 800 } }); });
after(async () => { await r?.close(); });

// 300 numbered words in sentences of ten, so that positions are easy to read back.
const longText = Array.from({ length: 300 }, (_, k) => `w${k}${k % 10 === 9 ? '.' : ''}`).join(' ');
const TXT = { name: 'largo.txt', mimeType: 'text/plain', buffer: Buffer.from(longText) };

// `picker: false` stands for a browser without the File System Access API: the shelf
// then asks for a file with the page's file input.
async function readerPage({ reply = false, picker = false } = {}) {
  const page = await r.context.newPage();
  if (!picker) await page.addInitScript(() => { delete window.showOpenFilePicker; });
  const seen = [];
  page.on('dialog', async (d) => {
    seen.push([d.type(), d.message()]);
    if (d.type() === 'confirm' && (typeof reply === 'function' ? reply(d.message()) : reply)) await d.accept();
    else await d.dismiss();
  });
  await openReader(page, r.url);
  // Each test starts from an empty shelf: the tests share one browser profile.
  await page.evaluate(async () => {
    localStorage.clear();
    for (const name of ['tessal-texts', 'tessal-handles']) {
      await new Promise((resolve) => { const q = indexedDB.deleteDatabase(name); q.onsuccess = q.onerror = q.onblocked = resolve; });
    }
  });
  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  return { page, seen };
}

const asked = (seen) => seen.filter(([, m]) => m === QUESTION).length;

// Opens a file through the file input and waits for its question (answered as the
// page was told) and for the document to be on screen.
async function open(page, seen, file) {
  const before = asked(seen);
  await chooseFile(page, file);
  await until('the resume question', () => asked(seen) > before);
  await page.waitForTimeout(30);
}

const seekTo = (page, i) => page.evaluate((i) => {
  seek.value = String(i);
  seek.dispatchEvent(new Event('input'));
}, i);
const label = (page) => page.textContent('#progressLabel');
const entries = (page) => page.$$eval('#shelfList li', (lis) => lis.map((li) => ({
  title: li.querySelector('.shelf-title').textContent,
  format: li.querySelector('.shelf-format').textContent,
  percent: li.querySelector('.shelf-percent').textContent,
  left: li.querySelector('.shelf-left').textContent,
  when: li.querySelector('.shelf-when').textContent,
  extra: [...li.querySelectorAll('.shelf-actions .btn')].map((b) => b.textContent),
})));

test('three documents on the shelf after a reload, in order, and a click continues without the question', async () => {
  const { page, seen } = await readerPage();
  assert.equal(await page.isVisible('#shelf'), true, 'the shelf shows when nothing is open');
  assert.equal(await page.isVisible('#shelfEmpty'), true);

  await open(page, seen, join(FIXTURES, 'pdf', 'text.pdf'));
  await open(page, seen, join(FIXTURES, 'epub', 'book.epub'));
  await open(page, seen, TXT);
  assert.equal(await page.isVisible('#shelf'), false, 'an open document hides the shelf');
  await seekTo(page, 150);
  await page.waitForTimeout(700); // the progress save and the shelf's update

  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  const list = await entries(page);
  assert.deepEqual(list.map((e) => [e.format, e.percent, e.when]),
    [['TXT', '50 %', 'hoy'], ['EPUB', '0 %', 'hoy'], ['PDF', '0 %', 'hoy']]);
  assert.equal(list[0].title, 'largo.txt');
  assert.match(list[0].left, /^⏳ 0:\d\d$/);
  assert.notEqual(list[1].title, 'book.epub', 'an EPUB shows its own title');
  // Start-up offers the last document as one button, focused: Enter continues it.
  assert.equal(await page.textContent('#shelfContinue'), 'Seguir leyendo «largo.txt» · 50 %');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'shelfContinue');
  const before = asked(seen);
  await page.keyboard.press('Enter');
  // No handle from a file input: the file input asks, and the same file continues.
  const chooser = await page.waitForEvent('filechooser');
  await chooser.setFiles(TXT);
  await until('the saved place', async () => (await label(page)) === '150 / 300');
  assert.equal(asked(seen), before, 'no question for a document the user chose to continue');
  assert.equal(await page.isVisible('#shelf'), false);

  // Over an open document: the button opens the shelf, Escape closes it.
  await page.click('#btnRecent');
  assert.equal(await page.isVisible('#shelf'), true);
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#shelf'), false);
  assert.equal(await label(page), '150 / 300', 'Escape on the shelf does not move the reader');
  await page.close();
});

test('the picker: a different file opens normally with the question', async () => {
  const { page, seen } = await readerPage();
  await open(page, seen, TXT);
  await seekTo(page, 120);
  await page.click('#btnClear');
  assert.equal(await page.isVisible('#shelf'), true, 'cleared: the shelf is back');
  const before = asked(seen);
  const chooserShown = page.waitForEvent('filechooser');
  await page.click('#shelfList li .shelf-open');
  await (await chooserShown).setFiles({ ...TXT, name: 'otro.txt' });
  await until('the question', () => asked(seen) > before);
  assert.equal(await page.textContent('#docName'), 'otro.txt');
  assert.equal(await label(page), '0 / 300');
  await page.close();
});

test('Quitar keeps the progress record; Vaciar asks first; the keyboard reaches every entry', async () => {
  const { page, seen } = await readerPage({ reply: (m) => m !== QUESTION });
  for (const name of ['a.txt', 'b.txt', 'c.txt']) {
    await open(page, seen, { ...TXT, name });
    await seekTo(page, 42);
    await page.waitForTimeout(450);
  }
  await page.click('#btnClear');
  assert.deepEqual((await entries(page)).map((e) => e.title), ['c.txt', 'b.txt', 'a.txt']);

  // Arrows move between entries, Delete removes the focused one.
  await page.focus('#shelfList li .shelf-open');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.closest('li').querySelector('.shelf-title').textContent), 'b.txt');
  await page.keyboard.press('Delete');
  assert.deepEqual((await entries(page)).map((e) => e.title), ['c.txt', 'a.txt']);
  assert.equal(await page.evaluate(() => document.activeElement.closest('li')?.querySelector('.shelf-title').textContent), 'a.txt');

  await page.click('#shelfList li:first-child .shelf-remove');
  assert.deepEqual((await entries(page)).map((e) => e.title), ['a.txt']);
  const kept = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('tessal-progress:')).length);
  assert.equal(kept, 3, 'the progress records stay');

  // Declined once, then accepted.
  let answer = false;
  page.removeAllListeners('dialog');
  page.on('dialog', async (d) => { seen.push([d.type(), d.message()]); if (answer) await d.accept(); else await d.dismiss(); });
  await page.click('#shelfClear');
  assert.equal((await entries(page)).length, 1, 'declined: nothing removed');
  answer = true;
  await page.click('#shelfClear');
  assert.equal((await entries(page)).length, 0);
  assert.equal(await page.isVisible('#shelfEmpty'), true);
  assert.ok(seen.some(([t, m]) => t === 'confirm' && m.startsWith('¿Vaciar la lista')));
  await page.close();
});

test('a redraw while the shelf is open leaves the keyboard focus on the same button', async () => {
  const { page, seen } = await readerPage({ reply: false });
  for (const name of ['a.txt', 'b.txt']) await open(page, seen, { ...TXT, name });
  // The position moves, then the shelf opens over the document before its entry is
  // brought up to date (that update draws the list again).
  await seekTo(page, 120);
  await page.click('#btnRecent');
  await page.focus('#shelfList li:nth-child(2) .shelf-remove');
  await page.waitForTimeout(600);
  assert.equal((await entries(page))[0].percent, '40 %', 'the entry was drawn again');
  assert.deepEqual(await page.evaluate(() => [document.activeElement.className,
    document.activeElement.closest('li')?.querySelector('.shelf-title').textContent]), ['btn shelf-remove', 'a.txt']);
  await page.close();
});

test('paste and text drop open a text named after its first words; the same text resumes and reopens from the shelf', async () => {
  const { page, seen } = await readerPage({ reply: true });
  const paste = (text) => page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
  let before = asked(seen);
  await paste(longText);
  await until('the question', () => asked(seen) > before);
  assert.equal(await page.textContent('#docName'), 'Texto pegado: w0 w1 w2 w3 w4 w5');
  await seekTo(page, 200);
  await page.waitForTimeout(400);

  // An empty clipboard: a message, and the open document stays.
  await paste('   ');
  await page.waitForTimeout(50);
  assert.ok(seen.some(([t, m]) => t === 'alert' && m.startsWith('No hay texto que leer')));
  assert.equal(await label(page), '200 / 300');

  // A dropped text.
  before = asked(seen);
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', 'uno dos tres cuatro');
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
  });
  await until('the question', () => asked(seen) > before);
  assert.equal(await page.textContent('#docName'), 'Texto pegado: uno dos tres cuatro');

  // Pasting the first text again resumes it (the question was accepted).
  before = asked(seen);
  await paste(longText);
  await until('the question', () => asked(seen) > before);
  await until('the resumed place', async () => (await label(page)) === '200 / 300');

  // After a reload the kept text reopens from the shelf, without the question.
  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  const list = await entries(page);
  assert.deepEqual(list.map((e) => [e.title, e.format]),
    [['Texto pegado: w0 w1 w2 w3 w4 w5', 'Texto'], ['Texto pegado: uno dos tres cuatro', 'Texto']]);
  before = asked(seen);
  await page.click('#shelfList li:first-child .shelf-open');
  await until('the saved place', async () => (await label(page)) === '200 / 300');
  assert.equal(asked(seen), before);
  await page.close();
});

test('declining the question keeps the furthest point, and "Volver a donde lo dejaste" restores it', async () => {
  const { page, seen } = await readerPage({ reply: false });
  await open(page, seen, TXT);
  await seekTo(page, 250);
  await page.waitForTimeout(600);
  await open(page, seen, TXT); // declined: word 0
  await page.keyboard.press('.');
  await page.waitForTimeout(600);
  const back = page.locator('#backToFurthest');
  assert.equal(await back.textContent(), 'Volver a donde lo dejaste · 83 %');
  assert.equal(await back.isVisible(), true);
  await back.click();
  assert.equal(await label(page), '250 / 300');
  assert.equal(await back.isVisible(), false);
  await page.close();
});

test('with the File System Access API an entry reopens through its kept file handle, without any picker', async () => {
  const { page, seen } = await readerPage({ picker: true });
  // A real handle, from the origin's private file system, kept as a picked file's would be.
  const key = await page.evaluate(async (text) => {
    const root = await navigator.storage.getDirectory();
    const handle = await root.getFileHandle('guardado.txt', { create: true });
    const w = await handle.createWritable();
    await w.write(text);
    await w.close();
    const db = await new Promise((resolve, reject) => {
      const q = indexedDB.open('tessal-handles', 1);
      q.onupgradeneeded = () => q.result.createObjectStore('handles');
      q.onsuccess = () => resolve(q.result);
      q.onerror = () => reject(q.error);
    });
    const file = await handle.getFile();
    // The document key of that file, as the loaders form it (FNV-1a of the name).
    let h = 0x811c9dc5;
    for (const c of file.name) h = Math.imul(h ^ c.charCodeAt(0), 16777619);
    const k = `txt:${(h >>> 0).toString(16)}:${file.size}`;
    await new Promise((resolve) => { const tx = db.transaction('handles', 'readwrite'); tx.objectStore('handles').put(handle, k); tx.oncomplete = resolve; });
    localStorage.setItem(`tessal-progress:${k}`, '{"i":77,"wpm":400,"ts":1}');
    localStorage.setItem('tessal-shelf', JSON.stringify([{ key: k, title: 'guardado.txt', ts: Date.now(), count: 300 }]));
    return k;
  }, longText);
  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  assert.match(key, /^txt:/);
  let chooser = false;
  page.on('filechooser', () => { chooser = true; });
  const before = asked(seen);
  await page.click('#shelfList li .shelf-open');
  await until('the saved place', async () => (await label(page)) === '77 / 300');
  assert.equal(await page.textContent('#docName'), 'guardado.txt');
  assert.equal(asked(seen), before, 'no question');
  assert.equal(chooser, false, 'no picker');
  await page.close();
});
