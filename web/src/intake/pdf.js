// PDF text extraction. PDF.js (the global `pdfjsLib`, parsing in its own worker)
// gives each page's positioned text items, and the desktop's native helper gives
// runs of the same shape; both go through the one rebuilding in pdf-lines.js:
// lines from the items' baselines, page furniture and dot leaders removed,
// line-end hyphens decided by the document, chapters from the outline.
import { PASSWORD_CANCELLED, passwordCancelled, readAsArrayBuffer } from './common.js';
import { hostBridge } from './host-cache.js';
import { documentText, pageLines } from './pdf-lines.js';
import { nativeHead, nativePage, nativePages, readNativePDF } from './pdf-native.js';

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

// PDF.js is imported when the first PDF is read, not with the page, so that start-up
// does not parse it; a page that loaded it already (the global `pdfjsLib`) keeps
// its copy. The files are the ones the build copies into vendor/.
const PDF_MODULE = 'vendor/pdf.min.mjs';
const PDF_WORKER = 'vendor/pdf.worker.min.mjs';
let importing = null;

function pdfLibrary() {
  if (globalThis.pdfjsLib) return Promise.resolve(globalThis.pdfjsLib);
  importing ??= Promise.resolve().then(() => import(new URL(PDF_MODULE, document.baseURI).href)).then((lib) => {
    lib.GlobalWorkerOptions.workerSrc = new URL(PDF_WORKER, document.baseURI).href;
    globalThis.pdfjsLib = lib;
    return lib;
  });
  return importing.catch(() => {
    importing = null;
    throw new Error('No se pudo cargar el lector de PDF.');
  });
}

// One page: its lines and its vertical extent (the page's view box, in the same
// user space as the items' positions).
async function readPage(doc, n) {
  const page = await doc.getPage(n);
  const content = await page.getTextContent(TEXT_OPTIONS);
  const [, y0, , y1] = page.view;
  page.cleanup();
  return { lines: pageLines(content.items), bottom: Math.min(y0, y1), top: Math.max(y0, y1) };
}

// The outline's top-level entries that lead to a page of the document, as
// { title, page } (page counted from 0). An entry that cannot be resolved is left
// out; a document whose outline cannot be read has none.
async function outlineOf(doc) {
  const items = await doc.getOutline().catch(() => null);
  const entries = [];
  for (const item of items ?? []) {
    try {
      const dest = typeof item.dest === 'string' ? await doc.getDestination(item.dest) : item.dest;
      const target = Array.isArray(dest) ? dest[0] : null;
      const page = Number.isInteger(target) ? target : target && typeof target === 'object' ? await doc.getPageIndex(target) : -1;
      entries.push({ title: item.title, page });
    } catch {
      // An entry whose destination does not resolve is no chapter.
    }
  }
  return entries;
}

// The pages 1 to n (see readPage), read by the given documents (promises of documents
// over the same file). Each document takes the next page not yet taken, so a
// document that opens later simply takes fewer pages; every document reads its
// pages in increasing order, and the texts are kept by page number. The first
// failure, or an abort of `signal`, ends the reading: no further page is asked
// for. `onProgress(done, n)` follows each page read, and `onPage(page)` gets
// the pages in page order as soon as each one and all before it are read.
// (Two requests under
// way per document measured slower here, not faster: the workers are busy, not
// waiting for the main thread.)
async function readPages(docs, n, { signal, onProgress, onPage } = {}) {
  const texts = new Array(n);
  let next = 1;
  let done = 0;
  let failed = false;
  let ready = 0; // pages 1 to `ready` read and handed to onPage
  const handOver = () => {
    if (!onPage) return;
    while (ready < n && texts[ready] !== undefined) onPage(texts[ready++]);
  };
  const reader = async (doc) => {
    while (next <= n && !failed) {
      const k = next++;
      try {
        signal?.throwIfAborted();
        texts[k - 1] = await readPage(doc, k);
        handOver();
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

// PDF.js workers kept alive across loads: starting one costs about 200 ms. Slot 0
// serves the first document of every load, slot 1 the second document of a long
// one. Several loads at once share them (a worker serves many documents). A worker
// in a load that failed is retired from its slot, and ended once no load uses it,
// so that a worker that a hostile file broke never serves another load.
const workers = [];

function takeWorker(lib, slot) {
  if (!workers[slot]) workers[slot] = { worker: new lib.PDFWorker(), users: 0, retired: false };
  const w = workers[slot];
  w.users++;
  return w;
}

function releaseWorker(w, failed) {
  w.users--;
  if (failed && !w.retired) {
    w.retired = true;
    const slot = workers.indexOf(w);
    if (slot >= 0) workers[slot] = undefined;
  }
  if (w.retired && w.users === 0) w.worker.destroy();
}

// The text and outline chapters of a PDF given as bytes (ArrayBuffer or Uint8Array). PDF.js takes the
// buffer over into its worker, so the caller's buffer is empty afterwards; a copy
// serves the second document of a long PDF. The library hands the buffer over
// only once its worker has started, so the first document starts before the
// copy is made. `options` are readPages's, { signal, onProgress }, and
// `askPassword({ wrong })` for a locked PDF (see askForPassword).
// PDF.js's own text for a file without a usable PDF structure.
const INVALID_PDF = 'Invalid PDF structure.';

export async function extractPDFText(bytes, options = {}) {
  const lib = await pdfLibrary();
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const used = [];
  const open = (slot, d) => {
    const w = takeWorker(lib, slot);
    used.push(w);
    return lib.getDocument({ ...OPEN_OPTIONS, data: d, worker: w.worker });
  };
  const tasks = [open(0, data)];
  const locked = askForPassword(lib, tasks[0], options.askPassword);
  let failed = false;
  try {
    const spare = data.slice();
    const second = () => {
      const task = open(1, spare);
      task.onPassword = locked.follow;
      task.promise.catch(() => {}); // unused when the document proves short
      return task;
    };
    if (spare.length >= EARLY_SECOND_BYTES) tasks.push(second());
    const doc = await Promise.race([tasks[0].promise, locked.refused]);
    options.signal?.throwIfAborted();
    if (options.onTitle) {
      const meta = await doc.getMetadata().catch(() => null);
      const title = meta?.info?.Title;
      if (typeof title === 'string' && title.trim() !== '') options.onTitle(title.trim());
    }
    const n = doc.numPages;
    // No page at all (a broken page tree): damaged, as the native helper also says,
    // not an empty document (a scanned book still has its pages).
    if (!(n > 0)) throw new Error(INVALID_PDF);
    const docs = [Promise.resolve(doc)];
    if (n >= SPLIT_MIN_PAGES) {
      if (tasks.length < 2) tasks.push(second());
      docs.push(tasks[1].promise);
    }
    const [pages, outline] = await Promise.all([readPages(docs, n, options), outlineOf(doc)]);
    return documentText(pages, outline);
  } catch (e) {
    // A cancelled load or password question says nothing against its workers.
    failed = !options.signal?.aborted && e?.name !== PASSWORD_CANCELLED;
    throw e;
  } finally {
    // Ends each document (its worker stays for the next load); a failure to do so
    // changes nothing for the caller.
    await Promise.allSettled(tasks.map((t) => t.destroy()));
    for (const w of used) releaseWorker(w, failed);
  }
}

// A locked PDF: PDF.js calls the first document's `onPassword` until the password
// it is given opens the document; `askPassword({ wrong })` asks the reader (wrong:
// the last one given did not open it) and resolves to the password or to null for
// a cancelled question, which ends the load (`refused` rejects). Without
// `askPassword` PDF.js refuses the file itself. `follow` serves a second document
// over the same bytes: it waits for the password that opened the first.
function askForPassword(lib, task, askPassword) {
  let reject;
  const refused = new Promise((_, r) => { reject = r; });
  refused.catch(() => {});
  let opened;
  const given = new Promise((resolve) => { opened = resolve; });
  let last = '';
  if (askPassword) {
    task.onPassword = (update, reason) => {
      askPassword({ wrong: reason === lib.PasswordResponses?.INCORRECT_PASSWORD }).then((password) => {
        if (password === null) {
          reject(passwordCancelled());
          return;
        }
        last = password;
        update(password);
      }, reject);
    };
    task.promise.then(() => opened(last), () => {});
  }
  return { refused, follow: (update) => { given.then(update); } };
}

// The document from the desktop helper's whole output.
export function nativePDFText(output) {
  const [head, ...lines] = nativePages(output);
  return documentText(lines.map(nativePage), nativeHead(head).outline);
}

// Pages gathered into pieces for a reader that takes the document while it
// loads: the first piece is the first page, each later one twice the pages of the
// one before, up to 256. A piece is the text of its own pages; page furniture,
// hyphens and chapters are only decided over the whole document, whose text then
// replaces the pieces.
const MAX_PIECE_PAGES = 256;

function createPageBatcher(onPiece) {
  let pages = [];
  let size = 1;
  const send = () => {
    const { text } = documentText(pages, []);
    pages = [];
    if (text !== '') onPiece({ text });
  };
  return {
    add(page) {
      pages.push(page);
      if (pages.length < size) return;
      send();
      size = Math.min(MAX_PIECE_PAGES, size * 2);
    },
    end() {
      if (pages.length) send();
    },
  };
}

// Inside the desktop host the native helper reads the file, and each page is rebuilt
// as its line arrives; in a browser, or when the host has no helper, PDF.js reads it.
// With `onPiece` the pages read so far are handed over in pieces as they arrive.
export async function fromPDF(file, options = {}) {
  const host = hostBridge();
  const pages = [];
  const batcher = options.onPiece ? createPageBatcher(options.onPiece) : null;
  const onPage = (line) => {
    const page = nativePage(line);
    pages.push(page);
    batcher?.add(page);
  };
  const native = host?.core ? await readNativePDF(file, host, { ...options, onPage }) : null;
  if (native !== null) {
    batcher?.end();
    return { ...documentText(pages, native.outline), title: native.title };
  }
  let title = '';
  const onTitle = (t) => { title = t; };
  const onPDFPage = batcher ? (page) => batcher.add(page) : undefined;
  const doc = await extractPDFText(await readAsArrayBuffer(file), { ...options, onTitle, onPage: onPDFPage });
  batcher?.end();
  return { ...doc, title };
}
