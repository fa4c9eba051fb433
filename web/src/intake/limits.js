// Size limits on the way in, each refused with a message and before the work it
// guards: a file too large before it is read, an archive that would inflate too far
// before anything is inflated, a text with too many words before the engine splits it.
import { isWhitespaceCode } from '../core/text.js';
import { LIMITS } from '../contract.js';
import {
  archiveTooLarge, entryLies, entryRatio, entryTooLarge, fileTooLarge, tooManyWords, txtTooLarge,
} from '../ui/messages.js';

const MAX_TXT_BYTES = LIMITS.txtBytes;
const MAX_FILE_BYTES = LIMITS.fileBytes;
export const MAX_ENTRY_BYTES = LIMITS.entryBytes;
const MAX_ARCHIVE_BYTES = LIMITS.archiveBytes;
// Deflate reaches about 1,000:1 only on runs of one byte; books stay far below.
const MAX_RATIO = LIMITS.entryRatio;
const RATIO_FROM_BYTES = LIMITS.ratioFromBytes;
export const MAX_WORDS = LIMITS.words;

export const TXT_TOO_LARGE = txtTooLarge();
export const FILE_TOO_LARGE = fileTooLarge();
export const TOO_MANY_WORDS = tooManyWords();
export const ARCHIVE_TOO_LARGE = archiveTooLarge();
export { entryTooLarge, entryRatio, entryLies };

// Throws when a file of this extension and size may not be read.
export function checkFileSize(extension, size) {
  if (extension === 'txt' && size > MAX_TXT_BYTES) throw new Error(TXT_TOO_LARGE);
  if (size > MAX_FILE_BYTES) throw new Error(FILE_TOO_LARGE);
}

// Throws when the declared entries of an archive ({ name, compressedSize,
// uncompressedSize }) would inflate too far; `kind` names the format in the text.
export function checkArchive(entries, kind = 'EPUB') {
  let total = 0;
  for (const { name, compressedSize, uncompressedSize } of entries) {
    if (uncompressedSize > MAX_ENTRY_BYTES) throw new Error(entryTooLarge(name, undefined, kind));
    if (uncompressedSize > RATIO_FROM_BYTES && uncompressedSize > MAX_RATIO * compressedSize) {
      throw new Error(entryRatio(name, undefined, kind));
    }
    total += uncompressedSize;
    if (total > MAX_ARCHIVE_BYTES) throw new Error(archiveTooLarge(undefined, kind));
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
