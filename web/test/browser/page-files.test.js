// Plain-text files through the page's real file input and dropped on the page,
// refusals, the resume question, and a PDF as a reader wants it, in Debian's Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { launch, openReader, chooseFile, FIXTURES, until } from './harness.js';
import { shownWords } from './shown-words.js';
import { furnitureBook } from '../fixtures/make-pdf.mjs';
import { EVENTS } from '../../src/contract.js';

const QUESTION = '¿Reanudar desde el último punto guardado?';
const REFUSED = 'Formato no soportado. Usa PDF, EPUB, TXT, MOBI, AZW3, FB2, DOCX, ODT, RTF, HTML o Markdown.';
const txt = (name) => join(FIXTURES, 'txt', name);
const WORDS = ['CAPÍTULO', '1', 'Ñandú', 'pingüino', 'información.', 'Capítulo', '2', 'Fin', 'del', 'texto.'];

let r;
before(async () => { r = await launch({ viewport: { width: 1280, height: 800 } }); });
after(async () => { await r?.close(); });

// A page whose dialogs are recorded and answered by `reply` (true accepts a
// question), after `delay` ms: the page stays blocked meanwhile, as with a person.
async function readerPage() {
  const page = await r.context.newPage();
  const ctl = { seen: [], reply: false, delay: 0 };
  page.on('dialog', async (d) => {
    ctl.seen.push([d.type(), d.message()]);
    if (ctl.delay) await new Promise((res) => setTimeout(res, ctl.delay));
    if (d.type() === 'confirm' && ctl.reply) await d.accept();
    else await d.dismiss();
  });
  await openReader(page, r.url);
  await page.evaluate(() => localStorage.clear());
  return { page, ctl };
}

// Chooses a file and waits until its flow has asked the resume question.
async function open(page, ctl, file) {
  const asked = ctl.seen.filter(([, m]) => m === QUESTION).length;
  await chooseFile(page, file);
  await until('the resume question', () => ctl.seen.filter(([, m]) => m === QUESTION).length > asked);
  assert.equal(ctl.seen.filter(([, m]) => m === QUESTION).length, asked + 1, 'the question was asked once');
  // A document read in pieces asks at its first piece: wait for the rest too.
  await page.waitForFunction(() => document.getElementById('loadStatus').hidden, null, { timeout: 20000 });
  await page.waitForTimeout(20);
}

const label = (page) => page.textContent('#progressLabel');
// Every word of the loaded document, read back through the seek slider.
const allWords = (page) => page.evaluate(shownWords);

test('text files in every encoding the reader decodes', async () => {
  const { page, ctl } = await readerPage();
  const latin = ['CAP\ufffdTULO', '1', '\ufffdand\ufffd', 'ping\ufffdino', 'informaci\ufffdn.', 'Cap\ufffdtulo', '2', 'Fin', 'del', 'texto.'];
  const cases = [
    ['utf8.txt', WORDS], ['utf8-bom.txt', WORDS], ['utf16le.txt', WORDS], ['utf16be.txt', WORDS], ['latin1.txt', latin],
  ];
  for (const [name, words] of cases) {
    ctl.seen.length = 0;
    await open(page, ctl, txt(name));
    assert.deepEqual(ctl.seen, [['confirm', QUESTION]], name);
    assert.equal(await page.textContent('#docName'), name);
    assert.deepEqual(await allWords(page), words, name);
    // chapters guessed from the heading lines
    await page.click('#nextChapter');
    assert.equal(await label(page), '5 / 10', name);
    assert.equal(await page.evaluate(() => [document.body.style.cursor, fileInput.value].join('|')), 'default|', name);
  }
  await open(page, ctl, txt('empty.txt'));
  assert.deepEqual([await label(page), await page.textContent('#eta'), await page.textContent('#docName')], ['0 / 0', '0:00', 'empty.txt']);
  assert.deepEqual(await page.evaluate(() => [prevChapter.disabled, nextChapter.disabled]), [true, true]);
  // Choosing the same file again runs the flow again.
  await open(page, ctl, txt('empty.txt'));
  await page.close();
});

test('a refused file: one message, the open document stays where it was', async () => {
  const { page, ctl } = await readerPage();
  await open(page, ctl, txt('utf8.txt'));
  await page.click('#forward');
  await page.click('#back');
  await page.locator('#seek').fill('3');
  ctl.seen.length = 0;
  for (const file of [txt('notas.pages'), { name: 'LEEME', mimeType: 'text/plain', buffer: Buffer.from('hola') }]) {
    await open(page, ctl, file);
    assert.deepEqual(ctl.seen, [['alert', REFUSED], ['confirm', QUESTION]]);
    ctl.seen.length = 0;
    assert.equal(await label(page), '3 / 10');
    assert.equal(await page.textContent('#docName'), 'utf8.txt');
    assert.equal(await page.evaluate(() => document.body.style.cursor), 'default');
  }
  // Closing the chooser without a choice does nothing.
  await chooseFile(page, []);
  await page.waitForTimeout(100);
  assert.deepEqual(ctl.seen, []);
  await page.close();
});

test('the resume question: accepting restores the saved point and rate, declining starts over', async () => {
  const { page, ctl } = await readerPage();
  const record = () => page.evaluate(() => JSON.parse(localStorage.getItem(
    Object.keys(localStorage).find((k) => k.startsWith('tessal-progress:txt:')))));
  await open(page, ctl, txt('cuarenta.txt'));
  await page.click('#forward');
  // Until the saved record holds the new point.
  await page.waitForFunction(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith('tessal-progress:txt:'));
    return key && JSON.parse(localStorage.getItem(key)).i === 10;
  }, null, { timeout: 10000 });
  assert.equal((await record()).i, 10);
  await page.click('#btnSample');

  // Accepting, with the answer given 700 ms later: the save that the load armed
  // has not replaced the saved point meanwhile.
  ctl.reply = true;
  ctl.delay = 700;
  await open(page, ctl, txt('cuarenta.txt'));
  assert.equal(await label(page), '10 / 40');
  assert.equal(await page.textContent('#docName'), 'cuarenta.txt');

  // After a failed load, accepting restores the point of the document still open,
  // and the rate slider and its readout follow the restored rate.
  await page.locator('#wpm').fill('800');
  await page.locator('#seek').fill('30');
  ctl.delay = 0;
  await page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith('tessal-progress:txt:'));
    localStorage.setItem(key, '{"i":12,"wpm":455,"ts":1}');
  });
  await open(page, ctl, txt('notas.pages'));
  assert.equal(await label(page), '12 / 40');
  assert.equal(await page.textContent('#wpmVal'), '455');
  assert.ok(Math.abs(Number(await page.inputValue('#wpm')) - 455) <= 5);

  // Declining leaves the document at its first word and changes no progress record
  // (the shelf notes the opening itself).
  ctl.reply = false;
  // The save of the resumed point is written (the record set above had ts 1).
  await page.waitForFunction(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith('tessal-progress:txt:'));
    return JSON.parse(localStorage.getItem(key)).ts !== 1;
  }, null, { timeout: 10000 });
  const progress = () => page.evaluate(() => JSON.stringify(Object.entries(localStorage)
    .filter(([k]) => k.startsWith('tessal-progress:')).sort()));
  const stored = await progress();
  await open(page, ctl, txt('cuarenta.txt'));
  assert.equal(await label(page), '0 / 40');
  await page.waitForTimeout(400);
  assert.equal(await progress(), stored);

  // With nothing open, accepting changes nothing.
  await page.click('#btnClear');
  ctl.reply = true;
  await open(page, ctl, txt('notas.pages'));
  assert.equal(await label(page), '0 / 0');
  await page.close();
});

test('a dropped file opens like a chosen one; other drops do nothing and nothing navigates', async () => {
  const { page, ctl } = await readerPage();
  const bytes = [...await readFile(txt('utf8.txt'))];
  const outcome = await page.evaluate((data) => {
    const drop = (dt) => {
      for (const type of ['dragenter', 'dragover']) document.getElementById('stage').dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
      const event = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt });
      document.getElementById('stage').dispatchEvent(event);
      return event.defaultPrevented;
    };
    const link = new DataTransfer();
    link.setData('text/uri-list', 'https://example.com/');
    const files = new DataTransfer();
    files.items.add(new File([new Uint8Array(data)], 'utf8.txt', { type: 'text/plain' }));
    files.items.add(new File(['otro'], 'otro.txt', { type: 'text/plain' }));
    return { link: drop(link), files: drop(files) };
  }, bytes);
  assert.deepEqual(outcome, { link: true, files: true });
  for (let k = 0; k < 200 && ctl.seen.length === 0; k++) await page.waitForTimeout(10);
  assert.deepEqual(ctl.seen, [['confirm', QUESTION]]);
  assert.equal(await page.textContent('#docName'), 'utf8.txt');
  assert.deepEqual(await allWords(page), WORDS);
  // The same document key as the file chooser gives: one progress record for both.
  await page.click('#forward');
  await open(page, ctl, txt('utf8.txt'));
  await page.click('#forward');
  await page.waitForTimeout(400);
  const keys = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('tessal-progress:')));
  assert.equal(keys.length, 1, keys.join());
  assert.ok(page.url().endsWith('/index.html') || page.url().endsWith('/'), page.url());
  await page.close();
});

test('a dropped file the host reports as no regular file gets its refusal, and the open document stays', async () => {
  const { page, ctl } = await readerPage();
  await open(page, ctl, txt('utf8.txt'));
  ctl.seen.length = 0;
  const refusal = 'No se pudo abrir «/dev/zero»: no es un archivo normal (es un dispositivo, una tubería o un socket).';
  // What the host says of each drag as it reaches the window, then the drop itself.
  const drag = (refusals, name) => page.evaluate(({ event, refusals, name }) => {
    window.dispatchEvent(new CustomEvent(event, { detail: { refusals } }));
    const dt = new DataTransfer();
    dt.items.add(new File(['otras palabras'], name, { type: 'text/plain' }));
    document.getElementById('stage').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
  }, { event: EVENTS.dropRefused, refusals, name });
  await drag([{ name: 'zero', error: { code: 'open_refused', name: '/dev/zero', reason: 'not_regular' } }], 'zero');
  await until('the refusal', () => ctl.seen.length > 0);
  assert.deepEqual(ctl.seen, [['alert', refusal]]);
  assert.equal(await page.textContent('#docName'), 'utf8.txt');
  assert.deepEqual(await allWords(page), WORDS);
  // The next drag's report replaces it: a regular file of that name opens.
  ctl.seen.length = 0;
  await drag([], 'zero.txt');
  await until('the new document', async () => (await page.textContent('#docName')) === 'zero.txt');
  assert.deepEqual(ctl.seen.filter(([type]) => type === 'alert'), []);
  await page.close();
});

test('a PDF with running headers, footers, page numbers, a dot-leader contents and an outline', async () => {
  const { page, ctl } = await readerPage();
  const dir = await mkdtemp(join(tmpdir(), 'quorin-furniture-'));
  try {
    const book = furnitureBook();
    const file = join(dir, 'manual.pdf');
    await writeFile(file, book.pdf);
    await open(page, ctl, file);
    assert.deepEqual(await allWords(page), book.words);
    // PageDown walks the outline's entries, each at its chapter's first word.
    await page.focus('#play');
    for (const start of book.chapters) {
      await page.keyboard.press('PageDown');
      assert.equal(await label(page), `${start} / ${book.words.length}`);
    }
  } finally {
    await page.close();
    await rm(dir, { recursive: true, force: true });
  }
});
