// PDF text read by the desktop host's native helper (poppler, in a process of its
// own). The page writes the file into the application cache directory, the host's
// `pdf_text` command runs the helper over it and answers with the helper's output,
// and the page removes the file. The output holds each page's text runs with their
// positions; they become items of the same shape as PDF.js's text items, so that
// one line rebuilding and one cleaning serve both engines.
import { cachePaths } from './host-cache.js';

// What the page shows when the helper's output is cut short or garbled.
export const NATIVE_GARBLED = 'No se pudo leer el PDF: el lector de PDF dio una respuesta incompleta.';

function parse(line) {
  try {
    return JSON.parse(line);
  } catch {
    throw new Error(NATIVE_GARBLED);
  }
}

// The output's first line: {"pages": N}. Then one line per page, a list of runs
// [text, x, y, width, fontSize, endOfLine].
export function nativePageItems(line) {
  const runs = parse(line);
  if (!Array.isArray(runs)) throw new Error(NATIVE_GARBLED);
  return runs.map(([str, x, y, width, size, eol]) => ({
    str, width, transform: [size, 0, 0, size, x, y], hasEOL: eol === 1,
  }));
}

// The page lines of a whole output; an output cut short (fewer page lines than
// pages) is refused rather than read as a shorter document.
export function nativePages(output) {
  const lines = output.split('\n');
  if (lines.at(-1) === '') lines.pop();
  const head = parse(lines[0] ?? 'null');
  const n = head && Number.isInteger(head.pages) ? head.pages : -1;
  if (n < 0 || lines.length !== n + 1) throw new Error(NATIVE_GARBLED);
  return lines.slice(1);
}

// Settles with the promise, or rejects with the signal's reason once it aborts.
function unlessAborted(promise, signal) {
  if (!signal) return promise;
  signal.throwIfAborted();
  return new Promise((resolve, reject) => {
    const stop = () => reject(signal.reason);
    signal.addEventListener('abort', stop, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}

// The host reports the pages read so far as "quorin-progress" events on the page's
// global object, with { id, done, total } for the command started with that id.
const PROGRESS_EVENT = 'quorin-progress';

// The helper's output for the PDF given as bytes, or null when the host has no
// native helper (the caller then reads the file with PDF.js). Failures carry the
// same messages as PDF.js's for the same causes. `onProgress(done, total)` follows
// the pages the helper has read. An abort ends the wait at once; the helper,
// bounded by the host, finishes on its own and its output is dropped.
export async function readNativePDF(bytes, host, { signal, onProgress } = {}) {
  signal?.throwIfAborted();
  const [path] = await cachePaths(host, ['pdf', 'pdf']);
  const contents = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  await host.fs.writeBinaryFile({ path, contents });
  const progressId = path;
  const onEvent = (e) => {
    if (e.detail?.id === progressId) onProgress(e.detail.done, e.detail.total);
  };
  if (onProgress) globalThis.addEventListener?.(PROGRESS_EVENT, onEvent);
  try {
    return await unlessAborted(host.core.invoke('pdf_text', { path, progressId }), signal);
  } finally {
    if (onProgress) globalThis.removeEventListener?.(PROGRESS_EVENT, onEvent);
    try {
      await host.fs.removeFile(path);
    } catch {
      // A file left behind in the cache directory does not spoil the load.
    }
  }
}
