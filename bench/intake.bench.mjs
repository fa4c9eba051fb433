// Intake benchmark in Chromium: PDF text extraction of 2,000-page PDFs (a book made
// by a real producer, and our own writer's pages with a flat and with a nested page
// tree) against poppler's pdftotext on the same file (same run), and an EPUB of
// 500,000 words in 60 chapters from choosing the file in the reader page to its
// first word.
// Figures go to stdout and bench/out/intake.json.
import { execFileSync } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import { performance } from 'node:perf_hooks';
import { makeInputs, OUT } from './intake-inputs.mjs';
import { settle } from './settle.mjs';
import { launchIntake, inPage } from '../web/test/browser/intake-support.js';
import { launch, openReader } from '../web/test/browser/harness.js';
import { median } from './stats.mjs';

const RUNS = 3;
// PDF turns per input: the figures move from turn to turn on this machine; more
// turns give a steadier median ratio.
const PDF_TURNS = 7;
const round = (x) => Math.round(x);

const inputs = await makeInputs();
const results = {};

const pdftotext = (path) => {
  const t0 = performance.now();
  execFileSync('pdftotext', [path, '/dev/null']);
  return performance.now() - t0;
};

// One PDF input: pdftotext (the anchor) and our extraction in turns, each timed
// from a quiet machine. This machine's speed changes from minute to minute (the
// same pdftotext run takes 1.3 s or 1.9 s), so each turn times the anchor just
// before and just after our extraction and takes their mean; the figure is the
// median of the per-turn ratios. For reference, one document reading every page
// in order, whose text must be the same.
async function measurePDF(page, name, path, source) {
  await inPage(page, async (file) => { window.benchPDF = new Uint8Array(await fixture(`../${file}`)); }, name);
  const turns = [];
  for (let r = 0; r < PDF_TURNS; r++) {
    await settle();
    const anchor = pdftotext(path);
    await settle();
    const ours = await inPage(page, async () => {
      // The library takes the buffer over; each turn gets its own copy, made before
      // the clock starts (a file read by the page gives a fresh buffer, no copy).
      const bytes = window.benchPDF.slice();
      const t0 = performance.now();
      window.benchText = await intake.extractPDFText(bytes);
      return { ms: performance.now() - t0 };
    });
    if (ours.error) throw new Error(ours.error);
    await settle();
    turns.push({ anchor: (anchor + pdftotext(path)) / 2, ours: ours.value.ms });
  }
  await settle();
  const single = await inPage(page, async () => {
    const t0 = performance.now();
    const task = pdfjsLib.getDocument({ data: window.benchPDF.slice(), isEvalSupported: false, disableFontFace: true, useWorkerFetch: false });
    const doc = await task.promise;
    const pages = [];
    for (let n = 1; n <= doc.numPages; n++) {
      const p = await doc.getPage(n);
      const [, y0, , y1] = p.view;
      pages.push({ lines: intake.pageLines((await p.getTextContent()).items), bottom: Math.min(y0, y1), top: Math.max(y0, y1) });
    }
    const ms = performance.now() - t0;
    await task.destroy();
    return { ms, pages: pages.length, identical: intake.documentText(pages).text === window.benchText };
  });
  if (single.error) throw new Error(single.error);
  if (!single.value.identical) throw new Error(`${name}: the two-document text differs from the one-document text`);
  // Where the source text is known, the words read must be its words.
  let sameWordsAsSource;
  if (source) {
    const check = await inPage(page, async (file) => {
      const words = (t) => t.split(/\s+/).filter(Boolean);
      const want = words(new TextDecoder().decode(await fixture(`../${file}`)));
      const got = words(window.benchText);
      return got.length === want.length && got.every((w, k) => w === want[k]);
    }, source);
    if (check.error) throw new Error(check.error);
    sameWordsAsSource = check.value;
    if (!sameWordsAsSource) throw new Error(`${name}: the words read differ from the source text's`);
  }
  // Words read against pdftotext's in its raw (drawing) order.
  const words = await inPage(page, () => window.benchText.split(/\s+/).filter(Boolean).length);
  const rawWords = execFileSync('pdftotext', ['-raw', path, '-'], { maxBuffer: 1 << 30 }).toString().split(/\s+/).filter(Boolean).length;
  return {
    pages: single.value.pages,
    words: words.value,
    pdftotextRawWords: rawWords,
    pdftotextMs: round(median(turns.map((t) => t.anchor))),
    extractMs: round(median(turns.map((t) => t.ours))),
    ratio: +median(turns.map((t) => t.ours / t.anchor)).toFixed(2),
    oneDocumentReadMs: round(single.value.ms),
    identicalText: single.value.identical,
    ...(source ? { sameWordsAsSource } : {}),
    turns: turns.map((t) => ({ pdftotextMs: round(t.anchor), extractMs: round(t.ours) })),
  };
}

const h = await launchIntake({
  files: {
    'bench-book.pdf': inputs.pdfBook,
    'bench-book.txt': inputs.pdfBookText,
    'bench-input.pdf': inputs.pdf,
    'bench-nested.pdf': inputs.pdfNested,
    'bench-input.epub': inputs.epub,
  },
});
try {
  // The book from a real producer first; then our writer's pages with a flat page
  // tree, the hard case for PDF.js (its page lookup walks the root's whole list of
  // kids for every page), and the same pages in a nested tree, which shows the
  // cost of that walk.
  results.pdf = {
    book: await measurePDF(h.page, 'bench-book.pdf', inputs.pdfBook, 'bench-book.txt'),
    flatTree: await measurePDF(h.page, 'bench-input.pdf', inputs.pdf),
    nestedTree: await measurePDF(h.page, 'bench-nested.pdf', inputs.pdfNested),
    target: 2.5,
  };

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

const PDF_LABELS = {
  book: 'book made by calibre (nested page tree, embedded fonts)',
  flatTree: 'our writer, flat page tree',
  nestedTree: 'our writer, nested page tree',
};
const pdfMet = {};
for (const [key, label] of Object.entries(PDF_LABELS)) {
  const r = results.pdf[key];
  pdfMet[key] = r.ratio <= results.pdf.target;
  console.log(`PDF  ${r.pages} pages, ${label}: extraction ${r.extractMs} ms, pdftotext ${r.pdftotextMs} ms, ratio ${r.ratio}`
    + ` (target ≤ ${results.pdf.target}: ${pdfMet[key] ? 'met' : 'NOT met'}); one PDF.js document alone ${r.oneDocumentReadMs} ms,`
    + ` same text: ${r.identicalText}; words ${r.words}, pdftotext -raw ${r.pdftotextRawWords}${'sameWordsAsSource' in r ? `, same words as the source: ${r.sameWordsAsSource}` : ''}`);
}
console.log(`EPUB ${results.epub.words} words: parse ${results.epub.parseMs} ms, open to first word ${results.epub.openToFirstWordMs} ms (target ≤ ${results.epub.target})`);
await writeFile(`${OUT}intake.json`, `${JSON.stringify(results, null, 2)}\n`);
if (Object.values(pdfMet).includes(false) || results.epub.openToFirstWordMs > results.epub.target) process.exitCode = 1;
