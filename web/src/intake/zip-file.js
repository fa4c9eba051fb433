// Archive-based documents other than EPUB (DOCX, ODT, zipped FB2): the archive is
// judged by its central directory before anything is inflated, with the same
// limits as an EPUB, then opened with JSZip (the page's global `JSZip`). Entries are
// read as text one at a time, and a read stops with a refusal as soon as an entry
// passes the size its directory declared.
import { zipDirectory } from './zip-directory.js';
import { checkArchive, entryLies, MAX_ENTRY_BYTES } from './limits.js';
import { decodeMarkup } from './common.js';
import { declaredEncoding } from './markup.js';
import { checkXmlSource } from './xml-guard.js';

const damaged = (kind) => `El archivo no es un ${kind} válido o está dañado.`;

// The entry's bytes, inflated as a stream and refused past `limit` bytes.
function inflate(entry, limit, name, kind) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    const stream = entry.internalStream('uint8array');
    stream
      .on('data', (chunk) => {
        size += chunk.length;
        if (size > limit) {
          stream.pause();
          reject(new Error(entryLies(`/${name}`, kind)));
          return;
        }
        chunks.push(chunk);
      })
      .on('error', () => reject(new Error(damaged(kind))))
      .on('end', () => {
        const bytes = new Uint8Array(size);
        let at = 0;
        for (const c of chunks) { bytes.set(c, at); at += c.length; }
        resolve(bytes);
      })
      .resume();
  });
}

// { names, readText(name) }: the entry names, and an entry's text (decoded by its
// byte order mark or XML declaration; one that declares XML entities is refused),
// or null when there is no such entry. `kind` names the format in the messages.
export async function openZip(bytes, kind) {
  const { JSZip } = globalThis;
  if (typeof JSZip !== 'function') throw new Error('No se pudo cargar el lector de archivos ZIP.');
  const entries = zipDirectory(bytes);
  if (!entries) throw new Error(damaged(kind));
  checkArchive(entries, kind);
  const declared = new Map(entries.map((e) => [e.name, e.uncompressedSize]));
  let zip;
  try {
    zip = await JSZip.loadAsync(bytes);
  } catch {
    throw new Error(damaged(kind));
  }
  return {
    names: entries.map((e) => e.name),
    async readText(name) {
      const entry = zip.file(name);
      if (!entry) return null;
      const limit = Math.min(declared.get(name) ?? MAX_ENTRY_BYTES, MAX_ENTRY_BYTES);
      const data = await inflate(entry, limit, name, kind);
      return checkXmlSource(decodeMarkup(data, declaredEncoding(data)), `/${name}`, kind);
    },
  };
}
