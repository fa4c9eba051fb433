// Size limits on the way in, each refused with a message and before the work it
// guards: a file too large before it is read, an archive that would inflate too far
// before anything is inflated, a text with too many words before the engine splits it.
import { isWhitespaceCode } from '../core/text.js';

const MB = 1024 * 1024;
const MAX_TXT_BYTES = 200 * MB;
const MAX_FILE_BYTES = 1024 * MB;
export const MAX_ENTRY_BYTES = 256 * MB;
const MAX_ARCHIVE_BYTES = 1024 * MB;
// Deflate reaches about 1,000:1 only on runs of one byte; books stay far below.
const MAX_RATIO = 1000;
const RATIO_FROM_BYTES = 10 * MB;
export const MAX_WORDS = 30_000_000;

export const TXT_TOO_LARGE = 'El archivo es demasiado grande: un texto puede ocupar como máximo 200 MB.';
export const FILE_TOO_LARGE = 'El archivo es demasiado grande: puede ocupar como máximo 1 GB.';
export const TOO_MANY_WORDS = 'El documento es demasiado largo: tiene más de 30 millones de palabras.';
export const ARCHIVE_TOO_LARGE = 'El EPUB no se puede abrir: descomprimido ocuparía más de 1 GB.';
export const entryTooLarge = (name) =>
  `El EPUB no se puede abrir: su archivo interno ${name} ocupa más de 256 MB descomprimido.`;
export const entryRatio = (name) =>
  `El EPUB no se puede abrir: su archivo interno ${name} está comprimido más de 1.000 veces (posible bomba de descompresión).`;
export const entryLies = (name) =>
  `El EPUB está dañado: su archivo interno ${name} ocupa más de lo que declara.`;

// Throws when a file of this extension and size may not be read.
export function checkFileSize(extension, size) {
  if (extension === 'txt' && size > MAX_TXT_BYTES) throw new Error(TXT_TOO_LARGE);
  if (size > MAX_FILE_BYTES) throw new Error(FILE_TOO_LARGE);
}

// Throws when the declared entries of an archive ({ name, compressedSize,
// uncompressedSize }) would inflate too far.
export function checkArchive(entries) {
  let total = 0;
  for (const { name, compressedSize, uncompressedSize } of entries) {
    if (uncompressedSize > MAX_ENTRY_BYTES) throw new Error(entryTooLarge(name));
    if (uncompressedSize > RATIO_FROM_BYTES && uncompressedSize > MAX_RATIO * compressedSize) {
      throw new Error(entryRatio(name));
    }
    total += uncompressedSize;
    if (total > MAX_ARCHIVE_BYTES) throw new Error(ARCHIVE_TOO_LARGE);
  }
}

// Whether the text has more than `limit` words (runs outside the whitespace set).
// A word and the space after it take at least two code units, so shorter texts are
// answered without a scan; the scan stops as soon as the limit is passed.
export function hasMoreWordsThan(text, limit = MAX_WORDS) {
  if (text.length < 2 * limit + 1) return false;
  let words = 0;
  let inWord = false;
  for (let k = 0; k < text.length; k++) {
    const space = isWhitespaceCode(text.charCodeAt(k));
    if (!space && !inWord && ++words > limit) return true;
    inWord = !space;
  }
  return false;
}

export function checkWordCount(text) {
  if (hasMoreWordsThan(text)) throw new Error(TOO_MANY_WORDS);
}
