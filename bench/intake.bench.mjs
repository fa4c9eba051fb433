// Intake benchmark in Chromium: PDF text extraction of a 2,000-page PDF against
// poppler's pdftotext on the same file (same run), and an EPUB of 500,000 words in
// 60 chapters from choosing the file in the reader page to its first word.
// Figures go to stdout and bench/out/intake.json.
import { execFileSync } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import { performance } from 'node:perf_hooks';
import { makeInputs, OUT } from './intake-inputs.mjs';
import { launchIntake, inPage } from '../web/test/browser/intake-support.js';
import { launch, openReader } from '../web/test/browser/harness.js';

const RUNS = 3;
// PDF turns: the extraction uses both cores, so a busy machine moves it more than
// pdftotext; more turns give a steadier median ratio.
const PDF_TURNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (x) => Math.round(x);

const inputs = await makeInputs();
const results = {};

const pdftotext = () => {
  const t0 = performance.now();
  execFileSync('pdftotext', [inputs.pdf, '/dev/null']);
  return performance.now() - t0;
};

const h = await launchIntake({ files: { 'bench-input.pdf': inputs.pdf, 'bench-input.epub': inputs.epub } });
try {
  // pdftotext (the anchor) and our extraction in turns, so that both meet the same
  // load on the machine; the figure is the median of the per-turn ratios.
  await inPage(h.page, async () => { window.benchPDF = new Uint8Array(await fixture('../bench-input.pdf')); });
  const turns = [];
  for (let r = 0; r < PDF_TURNS; r++) {
    const anchor = pdftotext();
    const ours = await inPage(h.page, async () => {
      // The library takes the buffer over; each turn gets its own copy, made before
      // the clock starts (a file read by the page gives a fresh buffer, no copy).
      const bytes = window.benchPDF.slice();
      const t0 = performance.now();
      window.benchText = await intake.extractPDFText(bytes);
      return { ms: performance.now() - t0 };
    });
    if (ours.error) throw new Error(ours.error);
    turns.push({ anchor, ours: ours.value.ms });
  }
  // For reference: one document reading every page in order; the text must be the same.
  const single = await inPage(h.page, async () => {
    const t0 = performance.now();
    const task = pdfjsLib.getDocument({ data: window.benchPDF.slice(), isEvalSupported: false, disableFontFace: true, useWorkerFetch: false });
    const doc = await task.promise;
    const pages = [];
    for (let n = 1; n <= doc.numPages; n++) pages.push(intake.pageText((await (await doc.getPage(n)).getTextContent()).items));
    const ms = performance.now() - t0;
    await task.destroy();
    return { ms, pages: pages.length, identical: intake.cleanPDFText(pages.join('\n')) === window.benchText };
  });
  if (single.error) throw new Error(single.error);
  results.pdf = {
    pages: single.value.pages,
    pdftotextMs: round(median(turns.map((t) => t.anchor))),
    extractMs: round(median(turns.map((t) => t.ours))),
    ratio: +median(turns.map((t) => t.ours / t.anchor)).toFixed(2),
    target: 2.5,
    oneDocumentReadMs: round(single.value.ms),
    identicalText: single.value.identical,
    turns: turns.map((t) => ({ pdftotextMs: round(t.anchor), extractMs: round(t.ours) })),
  };
  if (!single.value.identical) throw new Error('the two-document text differs from the one-document text');

  const epub = await inPage(h.page, async ({ runs }) => {
    const bytes = await fixture('../bench-input.epub');
    const ms = [];
    let words = 0;
    for (let r = 0; r < runs; r++) {
      const t0 = performance.now();
      const { text } = await intake.parseEPUBArrayBuffer(bytes);
      ms.push(performance.now() - t0);
      words = text.split(/\s+/).length;
    }
    return { ms, words };
  }, { runs: RUNS });
  if (epub.error) throw new Error(epub.error);
  results.epub = { words: epub.value.words, parseMs: round(median(epub.value.ms)) };
} finally {
  await h.close();
}

// EPUB through the reader page: from choosing the file to the first word on screen
// (the resume question follows the first render).
const b = await launch();
try {
  await openReader(b.page, b.url);
  const times = [];
  for (let r = 0; r < RUNS; r++) {
    let t0;
    const asked = new Promise((resolve) => b.page.once('dialog', async (d) => { resolve(performance.now()); await d.dismiss(); }));
    t0 = performance.now();
    await b.page.setInputFiles('#fileInput', inputs.epub);
    times.push((await asked) - t0);
    const word = await b.page.evaluate(() => ['left', 'pivotChar', 'right'].map((id) => document.getElementById(id).textContent).join(''));
    if (!word) throw new Error('no first word shown');
    await b.page.setInputFiles('#fileInput', []);
  }
  results.epub.openToFirstWordMs = round(median(times));
  results.epub.target = 1500;
} finally {
  await b.close();
}

console.log(`PDF  ${results.pdf.pages} pages: extraction ${results.pdf.extractMs} ms, pdftotext ${results.pdf.pdftotextMs} ms, `
  + `ratio ${results.pdf.ratio} (target ≤ ${results.pdf.target}); one PDF.js document alone ${results.pdf.oneDocumentReadMs} ms, same text: ${results.pdf.identicalText}`);
console.log(`EPUB ${results.epub.words} words: parse ${results.epub.parseMs} ms, open to first word ${results.epub.openToFirstWordMs} ms (target ≤ ${results.epub.target})`);
await writeFile(`${OUT}intake.json`, `${JSON.stringify(results, null, 2)}\n`);
if (results.pdf.ratio > results.pdf.target || results.epub.openToFirstWordMs > results.epub.target) process.exitCode = 1;
