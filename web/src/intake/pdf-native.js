// PDF text read by the desktop host's native helper (poppler, in a process of its
// own). The page writes the file into the application cache directory, the host's
// `pdf_text` task runs the helper over it, and the page removes the file. The
// helper's output holds each page's text runs with their positions; they become
// items of the same shape as PDF.js's text items, so that one rebuilding
// (pdf-lines.js) serves both engines. The host hands the page lines over as the helper
// writes them, in its reports of pages read, so that the page rebuilds pages while
// the helper reads on; its answer holds the page count and any lines left.
import { passwordCancelled, readAsArrayBuffer } from './common.js';
import { pageLines } from './pdf-lines.js';
import { cachePaths, cancelOnAbort, newTaskId, unlessAborted } from './host-cache.js';
import { ERRORS, EVENTS } from '../contract.js';
import { asPageError } from '../ui/messages.js';

// What the page shows when the helper's output is cut short or garbled.
export const NATIVE_GARBLED = 'No se pudo leer el PDF: el lector de PDF dio una respuesta incompleta.';

function parse(line) {
  try {
    return JSON.parse(line);
  } catch {
    throw new Error(NATIVE_GARBLED);
  }
}

// The output's first line: {"pages": N, "outline": [[title, page], ...], "title": T},
// the outline's top-level entries with their pages counted from 0, and the
// document's Info Title when it has one. Then one line per
// page, {"height": H, "runs": [[text, x, y, width, fontSize, endOfLine], ...]},
// y growing upwards from the page's bottom. A page becomes its lines and extent
// (see pdf-lines.js).
export function nativePage(line) {
  const page = parse(line);
  const runs = page?.runs;
  if (!Array.isArray(runs) || typeof page.height !== 'number') throw new Error(NATIVE_GARBLED);
  const items = runs.map(([str, x, y, width, size, eol]) => ({
    str, width, transform: [size, 0, 0, size, x, y], hasEOL: eol === 1,
  }));
  return { lines: pageLines(items), bottom: 0, top: page.height };
}

// The lines of a piece of output, each of which ended in a newline.
function linesOf(text) {
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines;
}

// The page count, outline and document title (the Info Title, '' when it has
// none) of the output's first line.
export function nativeHead(line) {
  const head = parse(line ?? 'null');
  if (!head || !Number.isInteger(head.pages) || head.pages < 0) throw new Error(NATIVE_GARBLED);
  const entries = Array.isArray(head.outline) ? head.outline : [];
  const title = typeof head.title === 'string' ? head.title : '';
  return { pages: head.pages, outline: entries.map(([title, page]) => ({ title, page })), title };
}

// The head line and page lines of a whole output; an output cut short (fewer page
// lines than pages) is refused rather than read as a shorter document.
export function nativePages(output) {
  const lines = linesOf(output);
  if (lines.length !== nativeHead(lines[0]).pages + 1) throw new Error(NATIVE_GARBLED);
  return lines;
}

// The host reports the pages read so far as the contract's progress events on the
// page's global object, with { id, done, total } for the task of that id.
const PROGRESS_EVENT = EVENTS.progress;

// What the host needs to find a file the user picked in its own file dialog: a
// File from the file input has a name, a size and a modification time.
function pickedFile(file) {
  const { name, size, lastModified } = file ?? {};
  return typeof name === 'string' && Number.isSafeInteger(size) && size >= 0 && Number.isFinite(lastModified)
    ? { name, size, lastModified } : null;
}

// Reads the PDF file with the host's helper, handing each page line to
// `onPage(line)` in page order as it arrives; resolves with the output's head
// ({ pages, outline, title }, see nativeHead), or with
// null when the host has no native helper (the caller then reads the file with
// PDF.js). A file the user picked in the host's own dialog is read where it lies;
// any other is first written into the cache directory, and removed afterwards.
// Failures carry the same messages as PDF.js's for the same causes; an output cut
// short or garbled is refused. `onProgress(done, total)` follows the pages the
// helper has read. An abort ends the wait at once and cancels the task: the hand-over
// and the helper stop. A locked PDF is read again with the password that
// `askPassword({ wrong })` gives, which the host hands to the helper on its standard
// input; null from it (the question cancelled) ends the load.
export async function readNativePDF(file, host, { signal, onProgress, onPage, askPassword }) {
  signal?.throwIfAborted();
  const task = newTaskId('pdf');
  let received = 0;
  let failure = null; // the first failure of onPage inside an event, kept for the caller
  const take = (text) => {
    for (const line of linesOf(text)) {
      onPage(line);
      received++;
    }
  };
  const onEvent = (e) => {
    // The helper's reports carry page lines; the hand-over's byte counts do not.
    if (e.detail?.id !== task || typeof e.detail.lines !== 'string') return;
    try {
      if (!failure) take(e.detail.lines);
    } catch (error) {
      failure = error;
    }
    onProgress?.(e.detail.done, e.detail.total);
  };
  globalThis.addEventListener?.(PROGRESS_EVENT, onEvent);
  const unwatch = cancelOnAbort(host, task, signal);
  let path = null;
  // The command, asked again with the password while the helper says the document
  // needs one and the reader gives one (`askPassword`, see extractPDFText).
  let password;
  const read = async (args) => {
    for (;;) {
      try {
        return await unlessAborted(host.core.invoke('pdf_text', password === undefined ? args : { ...args, password }), signal);
      } catch (e) {
        // A locked PDF read without its password or with a wrong one; any other
        // failure in the page's words.
        if (!askPassword || e?.code !== ERRORS.pdf_password || signal?.aborted) throw asPageError(e);
        const given = await askPassword({ wrong: password !== undefined });
        if (given === null) throw passwordCancelled();
        password = given;
      }
    }
  };
  try {
    const picked = pickedFile(file);
    let answer = false;
    if (picked) answer = await read({ picked, task });
    if (answer === false) {
      const contents = new Uint8Array(await readAsArrayBuffer(file));
      signal?.throwIfAborted();
      [path] = await cachePaths(host, ['pdf', 'pdf']);
      await unlessAborted(host.fs.writeBinaryFile({ path, contents, task }).catch((e) => { throw asPageError(e); }), signal);
      answer = await read({ path, task });
    }
    if (answer === null) return null;
    if (failure) throw failure;
    if (typeof answer !== 'string') throw new Error(NATIVE_GARBLED);
    const [head, ...rest] = linesOf(answer);
    const parsed = nativeHead(head);
    take(rest.join('\n'));
    if (received !== parsed.pages) throw new Error(NATIVE_GARBLED);
    return parsed;
  } finally {
    globalThis.removeEventListener?.(PROGRESS_EVENT, onEvent);
    unwatch();
    try {
      if (path) await host.fs.removeFile(path);
    } catch {
      // A file left behind in the cache directory does not spoil the load.
    }
  }
}
