// Keeping the reader's place and loading documents, in Debian's Chromium: the
// position survives a reload during playback, the latest file chosen wins over a
// slow load, a load shows its progress and can be abandoned, and a document
// without text says so.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openReader, chooseFile, until } from './harness.js';
import { makePDF } from '../fixtures/make-pdf.mjs';

const QUESTION = '¿Reanudar desde el último punto guardado?';
const NOTE = 'Este documento no contiene texto legible (¿es un PDF escaneado?)';

let r;
let bigPDF;
before(async () => {
  r = await launch();
  // 2,000 pages of a few lines each: seconds of PDF.js work on this machine.
  const lines = (p) => Array.from({ length: 6 }, (_, k) => ({ x: 72, y: 700 - 20 * k, text: `Página ${p} línea ${k} con algunas palabras más.` }));
  bigPDF = { name: 'grande.pdf', mimeType: 'application/pdf', buffer: makePDF(Array.from({ length: 2000 }, (_, p) => lines(p))) };
});
after(async () => { await r?.close(); });

const txtFile = (name, text) => ({ name, mimeType: 'text/plain', buffer: Buffer.from(text) });

// A page whose dialogs are recorded and answered with `ctl.reply`.
async function readerPage() {
  const page = await r.context.newPage();
  const ctl = { seen: [], reply: false };
  page.on('dialog', async (d) => {
    ctl.seen.push([d.type(), d.message()]);
    if (d.type() === 'confirm' && ctl.reply) await d.accept();
    else await d.dismiss();
  });
  await openReader(page, r.url);
  return { page, ctl };
}

const questions = (ctl) => ctl.seen.filter(([, m]) => m === QUESTION).length;

async function waitForQuestions(page, ctl, n) {
  await until('the resume question', () => questions(ctl) >= n, 30000);
  assert.equal(questions(ctl), n, 'the question was asked');
  await page.waitForTimeout(50);
}

const label = (page) => page.textContent('#progressLabel');
const index = async (page) => Number((await label(page)).split(' / ')[0]);

test('a reload during playback at 1,000 wpm resumes within 2 s of reading', async () => {
  const { page, ctl } = await readerPage();
  // Plain words without punctuation: each shows for 60 ms at 1,000 wpm, so 2 s are 33 words.
  const book = txtFile('libro.txt', Array.from({ length: 3000 }, (_, k) => `palabra${k}`).join(' '));
  await chooseFile(page, book);
  await waitForQuestions(page, ctl, 1);
  await page.evaluate(() => { wpm.value = '1000'; wpm.dispatchEvent(new Event('input')); });
  await page.click('#play');
  // Until well past the first 2 s of reading (about 80 words in).
  await page.waitForFunction(() => Number(progressLabel.textContent.split(' / ')[0]) > 80, null, { timeout: 20000 });
  const shown = await index(page);
  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  ctl.reply = true;
  await chooseFile(page, book);
  await waitForQuestions(page, ctl, 2);
  const resumed = await index(page);
  assert.ok(shown > 40, `playback ran (${shown})`);
  assert.ok(resumed >= shown - 33 && resumed <= shown + 33, `resumed at ${resumed}, was reading ${shown}`);
  assert.equal(await page.inputValue('#wpm'), '1000');
  await page.close();
});

test('a file chosen while a 2,000-page PDF loads wins; the PDF ends silently', async () => {
  const { page, ctl } = await readerPage();
  await chooseFile(page, bigPDF);
  // Its first pages are shown, and the question asked, while the rest loads.
  await waitForQuestions(page, ctl, 1);
  assert.match(await label(page), /^0 \/ \d+$/);
  assert.equal(await page.textContent('#docName'), 'grande.pdf');
  await chooseFile(page, txtFile('corto.txt', 'uno dos tres cuatro'));
  await waitForQuestions(page, ctl, 2);
  // Long enough for the PDF to have finished had it gone on (about 215 pages/s here).
  await page.waitForTimeout(12000);
  assert.deepEqual(ctl.seen, [['confirm', QUESTION], ['confirm', QUESTION]]);
  assert.deepEqual([await page.textContent('#docName'), await label(page)], ['corto.txt', '0 / 4']);
  assert.deepEqual(await page.evaluate(() => [document.body.style.cursor, loadStatus.hidden]), ['default', true]);
  await page.close();
});

test('a 2,000-page PDF shows its progress, and cancel keeps the open document', async () => {
  const { page, ctl } = await readerPage();
  await page.click('#btnSample');
  await page.click('#forward');
  await chooseFile(page, bigPDF);
  await page.waitForFunction(() => /^Leyendo página [\d.]+ de 2\.000…$/.test(loadProgress.textContent)
    && !loadStatus.hidden && Number(loadProgress.getAttribute('aria-valuenow')) > 0, null, { timeout: 60000 });
  assert.deepEqual(await page.evaluate(() => [loadProgress.getAttribute('role'), loadProgress.getAttribute('aria-valuemax')]),
    ['progressbar', '2000']);
  // The first pages are shown while the rest loads: the question is asked at once.
  await waitForQuestions(page, ctl, 1);
  assert.equal(await page.textContent('#docName'), 'grande.pdf');
  const before = await page.evaluate(() => Number(loadProgress.getAttribute('aria-valuenow')));
  await page.waitForTimeout(300);
  const later = await page.evaluate(() => Number(loadProgress.getAttribute('aria-valuenow')));
  assert.ok(later > before, `the count goes on (${before} -> ${later})`);
  await page.click('#loadCancel');
  assert.deepEqual(await page.evaluate(() => [loadStatus.hidden, document.body.style.cursor]), [true, 'default']);
  // The abandoned load puts back the document that was open.
  assert.deepEqual([await page.textContent('#docName'), await label(page)], ['Demo interna', '10 / 31']);
  await page.waitForTimeout(12000);
  assert.deepEqual(ctl.seen, [['confirm', QUESTION]]);
  assert.deepEqual([await page.textContent('#docName'), await label(page)], ['Demo interna', '10 / 31']);
  // The same file can be chosen again and now loads to the end.
  await chooseFile(page, bigPDF);
  await waitForQuestions(page, ctl, 2);
  assert.equal(await page.textContent('#docName'), 'grande.pdf');
  await page.waitForFunction(() => loadStatus.hidden, null, { timeout: 60000 });
  await page.close();
});

test('a document without text says so until one with words is loaded', async () => {
  const { page, ctl } = await readerPage();
  const noteShown = () => page.evaluate(() => !emptyNote.hidden && emptyNote.getBoundingClientRect().height > 0);
  assert.equal(await noteShown(), false, 'not at start');
  const blankPDF = { name: 'escaneado.pdf', mimeType: 'application/pdf', buffer: makePDF([[], []]) };
  for (const [k, file] of [txtFile('vacio.txt', ''), blankPDF].entries()) {
    await chooseFile(page, file);
    await waitForQuestions(page, ctl, k + 1);
    assert.equal(await label(page), '0 / 0', file.name);
    assert.equal(await noteShown(), true, file.name);
    assert.equal(await page.textContent('#emptyNote'), NOTE);
    await page.click('#btnSample');
    assert.equal(await noteShown(), false, `${file.name}: the demo removes it`);
  }
  await chooseFile(page, txtFile('vacio.txt', ''));
  await waitForQuestions(page, ctl, 3);
  await page.click('#btnClear');
  assert.equal(await noteShown(), false, 'clearing shows no note');
  await page.close();
});

test('the text worker ends once idle, and the next document starts a fresh one', async () => {
  const { page, ctl } = await readerPage();
  const ended = [];
  page.on('worker', (w) => w.on('close', () => ended.push(w.url())));
  const words = (n, w) => Array.from({ length: n }, (_, k) => `${w}${k}`).join(' ');
  await chooseFile(page, txtFile('uno.txt', words(300, 'uno')));
  await waitForQuestions(page, ctl, 1);
  assert.equal(await label(page), '0 / 300');
  await until('the idle worker to end', () => ended.length === 1 && page.workers().length === 0, 10000);
  await chooseFile(page, txtFile('dos.txt', words(1200, 'dos')));
  await waitForQuestions(page, ctl, 2);
  assert.equal(await label(page), '0 / 1200');
  const shown = () => page.evaluate(() => ['left', 'pivotChar', 'right'].map((id) => document.getElementById(id).textContent).join(''));
  assert.equal(await shown(), 'dos0');
  await until('the second worker to end', () => ended.length === 2 && page.workers().length === 0, 10000);
  await page.close();
});
