// Documents read in pieces, in Chromium with PDF.js: every EPUB and PDF fixture
// (and a longer PDF whose pages arrive in many pieces, read by two PDF.js
// documents) opened through the reader page ends with exactly the words and
// chapter starts that a whole load of the same file gives.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { launch, openReader, chooseFile, recordDialogs, FIXTURES } from './harness.js';
import { launchIntake, inPage } from './intake-support.js';
import { shownWords } from './shown-words.js';
import { furnitureBook, makePDF } from '../fixtures/make-pdf.mjs';
import { makeEngine } from '../unit/core-fakes.js';

let reader;
let intake;
let dir;
before(async () => {
  reader = await launch();
  recordDialogs(reader.page, false);
  await openReader(reader.page, reader.url);
  intake = await launchIntake();
  dir = await mkdtemp(join(tmpdir(), 'quorin-pieces-'));
});
after(async () => {
  await reader?.close();
  await intake?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

// The whole load: the loader's document through the engine's load.
async function wholeLoad(path) {
  const name = path.split('/').pop();
  const r = await inPage(intake.page, async ([b, n]) => {
    const doc = await intake.Loaders.loadFile(new File([new Uint8Array(b)], n));
    return { text: doc.text, chapterStarts: doc.chapterStarts, chapterTitles: doc.chapterTitles };
  }, [[...await readFile(path)], name]);
  assert.equal(r.error, undefined, name);
  const { R } = makeEngine();
  R.load(r.value.text, 'k', r.value);
  return { words: [...R.state.words], chapterStarts: [...R.state.chapterStarts] };
}

// What the reader page holds once the load has ended: its words and, walked
// with the chapter key, its chapter starts.
async function streamedLoad(path) {
  const page = reader.page;
  await page.click('#btnClear');
  await chooseFile(page, path);
  await page.waitForFunction((n) => document.getElementById('docName').textContent === n
    && document.getElementById('loadStatus').hidden, path.split('/').pop(), { timeout: 60000 });
  const words = await page.evaluate(shownWords);
  const starts = [0];
  await page.focus('#play');
  for (;;) {
    await page.keyboard.press('PageDown');
    const at = Number((await page.textContent('#progressLabel')).split(' / ')[0]);
    if (at === starts.at(-1)) break;
    starts.push(at);
  }
  return { words, starts };
}

test('EPUB and PDF files read in pieces end as a whole load of them', { timeout: 300_000 }, async () => {
  const book = furnitureBook();
  const furniture = join(dir, 'manual.pdf');
  await writeFile(furniture, book.pdf);
  const long = join(dir, 'largo.pdf');
  await writeFile(long, makePDF(Array.from({ length: 400 }, (_, p) => [
    { x: 72, y: 700, text: p % 50 === 0 ? `Capítulo ${p / 50 + 1}` : `Página ${p + 1} con texto par-` },
    { x: 72, y: 680, text: `tido entre líneas y la página ${p + 1} termina así.` },
  ])));
  const files = [
    ...['book', 'counts', 'bad-nav', 'json', 'empty-spine'].map((n) => join(FIXTURES, `epub/${n}.epub`)),
    ...['text', 'touching', 'restricted'].map((n) => join(FIXTURES, `pdf/${n}.pdf`)),
    furniture, long,
  ];
  for (const path of files) {
    const whole = await wholeLoad(path);
    const streamed = await streamedLoad(path);
    // Words are read back as drawn (NFC, as the engine keeps them).
    assert.deepEqual(streamed.words, whole.words.map((w) => w.normalize('NFC')), path);
    // Chapter starts past the first, each once (equal starts are one key press).
    const distinct = [...new Set(whole.chapterStarts)];
    assert.deepEqual(streamed.starts, distinct.length > 1 ? distinct : [0], path);
  }
});
