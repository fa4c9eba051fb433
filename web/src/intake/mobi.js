// MOBI and AZW3 books, and RTF documents. The page cannot read them itself: inside
// the desktop host it writes the file into the application cache directory, has the host's
// `ebook_convert` command turn it into an EPUB next to it, reads that EPUB back,
// removes both files and extracts the EPUB like any other. Without the host's
// bridge (the page served to a browser) these files are refused. A MOBI or AZW3
// book locked by DRM is refused first, before any conversion.

import { readAsArrayBuffer } from './common.js';
import { parseEPUBArrayBuffer } from './epub.js';
import { cachePaths, cancelOnAbort, hostBridge, newTaskId, unlessAborted } from './host-cache.js';
import { checkMOBI } from './drm.js';
import { asPageError } from '../ui/messages.js';

export const MOBI_REFUSED =
  'Los libros MOBI y AZW3 solo se pueden abrir en la aplicación de escritorio, ' +
  'con el puente global del host activado.';
export const RTF_REFUSED =
  'Los documentos RTF solo se pueden abrir en la aplicación de escritorio, ' +
  'con el puente global del host activado.';

// The book's bytes in, the converted EPUB's bytes out. `host` is the host bridge
// object (the page's global one unless given); `extension` tells the converter the
// input's format ("mobi" for MOBI and AZW3 alike, or "rtf"). Every step waits for
// the previous one; a failure before the files are removed leaves them in the
// cache directory. The steps run as one host task: an abort of `signal` cancels it
// (the converter is stopped and removes both files) and ends the wait at once.
export async function convertMOBIToEPUB(bytes, host = hostBridge(), extension = 'mobi', signal = undefined) {
  if (!host || !host.core) throw new Error(extension === 'rtf' ? RTF_REFUSED : MOBI_REFUSED);
  const [input, output] = await cachePaths(host, ['in', extension], ['out', 'epub']);
  const contents = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const task = newTaskId('convert');
  const unwatch = cancelOnAbort(host, task, signal);
  const step = (promise) => unlessAborted(promise, signal);
  let epub;
  try {
    await step(host.fs.writeBinaryFile({ path: input, contents, task }).catch((e) => { throw asPageError(e); }));
    await step(host.core.invoke('ebook_convert', { input, output, task }).catch((e) => { throw asPageError(e); }));
    epub = await step(host.fs.readBinaryFile(output, { task }));
  } finally {
    unwatch();
  }
  try {
    await host.fs.removeFile(input);
    await host.fs.removeFile(output);
  } catch {
    // A file left behind in the cache directory does not spoil the load.
  }
  return epub;
}

export async function fromMOBI(file, options = {}) {
  const bytes = await readAsArrayBuffer(file);
  checkMOBI(bytes);
  const epub = await convertMOBIToEPUB(bytes, hostBridge(), 'mobi', options.signal);
  options.signal?.throwIfAborted();
  return parseEPUBArrayBuffer(epub, options);
}

export async function fromRTF(file, options = {}) {
  const epub = await convertMOBIToEPUB(await readAsArrayBuffer(file), hostBridge(), 'rtf', options.signal);
  options.signal?.throwIfAborted();
  return parseEPUBArrayBuffer(epub, options);
}
