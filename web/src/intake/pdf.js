// PDF text extraction. PDF.js (the global `pdfjsLib`, parsing in its own worker)
// gives each page's positioned text items; the page's lines are rebuilt from the
// items' baselines and end-of-line marks, lines and pages are joined with line
// feeds, and the whole text is cleaned once at the end. A PDF has no chapter
// starts: the engine guesses chapters from the heading lines built here.
import { toNFC, trimWhitespace, WS_CLASS } from '../core/text.js';
import { readAsArrayBuffer } from './common.js';

// A hyphen-minus followed by a whitespace run that holds a line feed.
const HYPHEN_BREAK = new RegExp(`-[${WS_CLASS}]*\\n[${WS_CLASS}]*`, 'g');

// Items whose baselines differ by more than this (user-space units) are on
// different lines; exactly this much keeps them on one line.
const LINE_GAP = 2;

// The text of one page from its text items, in drawing order: one line per
// baseline or end-of-line mark, items of a line joined by one space.
export function pageText(items) {
  const lines = [];
  let line = '';
  let prevY = null;
  for (const item of items) {
    const s = typeof item.str === 'string' ? item.str : '';
    const t = item.transform;
    const y = Array.isArray(t) && t.length >= 6 && typeof t[5] === 'number' ? t[5] : null;
    if (prevY !== null && y !== null && Math.abs(y - prevY) > LINE_GAP && line !== '') {
      lines.push(line);
      line = '';
    }
    line = line === '' ? s : `${line} ${s}`;
    prevY = y;
    if (item.hasEOL) {
      lines.push(line);
      line = '';
      prevY = null;
    }
  }
  if (line !== '') lines.push(line);
  return lines.join('\n');
}

// Cleans the joined text of all pages: NFC, words hyphenated across a line (or
// page) break joined, empty lines and runs of spaces or tabs collapsed, ends trimmed.
export function cleanPDFText(text) {
  return trimWhitespace(toNFC(text)
    .replace(HYPHEN_BREAK, '')
    .replace(/\n{2,}/g, '\n')
    .replace(/[ \t]{2,}/g, ' '));
}

// --- PDF.js ---------------------------------------------------------------

const OPEN_OPTIONS = { isEvalSupported: false, disableFontFace: true, useWorkerFetch: false };
const TEXT_OPTIONS = { normalizeWhitespace: true, disableCombineTextItems: false };

// From this many pages on, a second document over the same bytes, in its own
// worker, reads pages too, so that pages parse on two cores. Starting a worker
// costs a few hundred milliseconds, about what reading 80 pages costs, so shorter
// documents are read by one worker.
export const SPLIT_MIN_PAGES = 160;
// A file this large is most likely long: its second document starts opening at
// once, beside the first, instead of after the page count is known.
const EARLY_SECOND_BYTES = 1 << 20;

function pdfLibrary() {
  const lib = globalThis.pdfjsLib;
  if (!lib) throw new Error('No se pudo cargar el lector de PDF.');
  return lib;
}

async function readPage(doc, n) {
  const page = await doc.getPage(n);
  const content = await page.getTextContent(TEXT_OPTIONS);
  page.cleanup();
  return pageText(content.items);
}

// The texts of pages 1 to n, read by the given documents (promises of documents
// over the same file). Each document takes the next page not yet taken, so a
// document that opens later simply takes fewer pages; every document reads its
// pages in increasing order, and the texts are kept by page number. The first
// failure, or an abort of `signal`, ends the reading: no further page is asked
// for. `onProgress(done, n)` follows each page read. (Two requests under
// way per document measured slower here, not faster: the workers are busy, not
// waiting for the main thread.)
async function readPages(docs, n, { signal, onProgress } = {}) {
  const texts = new Array(n);
  let next = 1;
  let done = 0;
  let failed = false;
  const reader = async (doc) => {
    while (next <= n && !failed) {
      const k = next++;
      try {
        signal?.throwIfAborted();
        texts[k - 1] = await readPage(doc, k);
        onProgress?.(++done, n);
      } catch (e) {
        failed = true;
        throw e;
      }
    }
  };
  await Promise.all(docs.map((d) => d.then(reader)));
  return texts;
}

// The text of a PDF given as bytes (ArrayBuffer or Uint8Array). PDF.js takes the
// buffer over into its worker, so the caller's buffer is empty afterwards; a copy
// serves the second document of a long PDF. The library hands the buffer over
// only once its worker has started, so the first document starts before the
// copy is made and its worker starts meanwhile.
export async function extractPDFText(bytes, options = {}) {
  const lib = pdfLibrary();
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const tasks = [lib.getDocument({ ...OPEN_OPTIONS, data })];
  try {
    const spare = data.slice();
    const second = () => {
      const task = lib.getDocument({ ...OPEN_OPTIONS, data: spare });
      task.promise.catch(() => {}); // unused when the document proves short
      return task;
    };
    if (spare.length >= EARLY_SECOND_BYTES) tasks.push(second());
    const doc = await tasks[0].promise;
    options.signal?.throwIfAborted();
    const n = doc.numPages;
    const docs = [Promise.resolve(doc)];
    if (n >= SPLIT_MIN_PAGES) {
      if (tasks.length < 2) tasks.push(second());
      docs.push(tasks[1].promise);
    }
    const texts = await readPages(docs, n, options);
    return cleanPDFText(texts.join('\n'));
  } finally {
    // Ends each document's worker; a failure to do so changes nothing for the caller.
    await Promise.allSettled(tasks.map((t) => t.destroy()));
  }
}

export async function fromPDF(file, options = {}) {
  const text = await extractPDFText(await readAsArrayBuffer(file), options);
  return { text, chapterStarts: [] };
}
