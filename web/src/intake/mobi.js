// MOBI and AZW3 books. The page cannot read them itself: inside the desktop host it
// writes the book into the application cache directory, has the host's
// `ebook_convert` command turn it into an EPUB next to it, reads that EPUB back,
// removes both files and extracts the EPUB like any other. Without the host's
// bridge (the page served to a browser) these books are refused.

import { readAsArrayBuffer } from './common.js';
import { parseEPUBArrayBuffer } from './epub.js';
import { cachePaths, hostBridge } from './host-cache.js';

export const MOBI_REFUSED =
  'Los libros MOBI y AZW3 solo se pueden abrir en la aplicación de escritorio, ' +
  'con el puente global del host activado.';

// The book's bytes in, the converted EPUB's bytes out. `host` is the host bridge
// object (the page's global one unless given). Every step waits for the previous
// one; a failure before the files are removed leaves them in the cache directory.
export async function convertMOBIToEPUB(bytes, host = hostBridge()) {
  if (!host || !host.core) throw new Error(MOBI_REFUSED);
  const [input, output] = await cachePaths(host, ['in', 'mobi'], ['out', 'epub']);
  const contents = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  await host.fs.writeBinaryFile({ path: input, contents });
  await host.core.invoke('ebook_convert', { input, output });
  const epub = await host.fs.readBinaryFile(output);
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
  const epub = await convertMOBIToEPUB(bytes);
  options.signal?.throwIfAborted();
  return parseEPUBArrayBuffer(epub, options);
}
