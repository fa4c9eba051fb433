// Archive-based documents other than EPUB (DOCX, ODT, zipped FB2): the archive is
// judged by its central directory before anything is inflated, with the same
// limits as an EPUB, then opened with our own ZIP reader. Entries are read as text
// one at a time, and a read stops with a refusal as soon as an entry passes the
// size its directory declared.
import { zipArchive, zipDirectory, readEntry, EntryTooLong } from './zip-directory.js';
import { checkArchive, entryLies, MAX_ENTRY_BYTES } from './limits.js';
import { decodeMarkup } from './common.js';
import { declaredEncoding } from './markup.js';
import { checkXmlSource } from './xml-guard.js';

const damaged = (kind) => `El archivo no es un ${kind} válido o está dañado.`;

// { names, readText(name) }: the entry names, and an entry's text (decoded by its
// byte order mark or XML declaration; one that declares XML entities is refused),
// or null when there is no such entry. `kind` names the format in the messages.
export async function openZip(bytes, kind) {
  const entries = zipDirectory(bytes);
  if (!entries) throw new Error(damaged(kind));
  checkArchive(entries, kind);
  let archive;
  try {
    archive = zipArchive(bytes);
  } catch (e) {
    throw new Error(damaged(kind), { cause: e });
  }
  return {
    names: entries.map((e) => e.name),
    async readText(name) {
      const entry = archive.files.get(name);
      if (!entry) return null;
      let data;
      try {
        data = await readEntry(archive, entry, Math.min(entry.uncompressedSize, MAX_ENTRY_BYTES));
      } catch (e) {
        if (e instanceof EntryTooLong) throw new Error(entryLies(`/${name}`, kind), { cause: e });
        throw new Error(damaged(kind), { cause: e });
      }
      return checkXmlSource(decodeMarkup(data, declaredEncoding(data)), `/${name}`, kind);
    },
  };
}
