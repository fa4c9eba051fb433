// PDF text read by the desktop host's native helper (poppler, in a process of its
// own). The page writes the file into the application cache directory, the host's
// `pdf_text` command runs the helper over it and answers with the helper's output,
// and the page removes the file. The output holds each page's text runs with their
// positions; they become items of the same shape as PDF.js's text items, so that
// one line rebuilding and one cleaning serve both engines.
import { cachePaths } from './host-cache.js';

// The output's first line: {"pages": N}. Then one line per page, a list of runs
// [text, x, y, width, fontSize, endOfLine].
export function nativePageItems(line) {
  const runs = JSON.parse(line);
  if (!Array.isArray(runs)) throw new Error('Invalid PDF structure.');
  return runs.map(([str, x, y, width, size, eol]) => ({
    str, width, transform: [size, 0, 0, size, x, y], hasEOL: eol === 1,
  }));
}

// The page count and the page lines of a whole output; an output cut short (fewer
// page lines than pages) is refused rather than read as a shorter document.
export function nativePages(output) {
  const lines = output.split('\n');
  if (lines.at(-1) === '') lines.pop();
  const head = JSON.parse(lines[0] ?? 'null');
  const n = head && Number.isInteger(head.pages) ? head.pages : -1;
  if (n < 0 || lines.length !== n + 1) throw new Error('Invalid PDF structure.');
  return lines.slice(1);
}

// The helper's output for the PDF given as bytes, or null when the host has no
// native helper (the caller then reads the file with PDF.js). Failures carry the
// same messages as PDF.js's for the same causes.
export async function readNativePDF(bytes, host, { signal } = {}) {
  const [path] = await cachePaths(host, ['pdf', 'pdf']);
  const contents = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  await host.fs.writeBinaryFile({ path, contents });
  try {
    signal?.throwIfAborted();
    const output = await host.core.invoke('pdf_text', { path });
    signal?.throwIfAborted();
    return output;
  } finally {
    try {
      await host.fs.removeFile(path);
    } catch {
      // A file left behind in the cache directory does not spoil the load.
    }
  }
}
