// Reads a plain-text file piece by piece: the first piece from its first 64 KB,
// the later ones about 4 MB at a time. Each piece goes to `onPiece(text,
// continues, done, total)` (bytes read so far and in all), which answers its
// number of words; past the word limit the read fails. `stopped()` ends it early.
// `sizes` = { first, later, longLine } sets other piece sizes in bytes and
// another longest line kept whole (in code units); `limit` another word limit.
// A file large enough to pass the word limit (a word and the whitespace after it
// take two bytes at least) has its words counted first, so that it is refused
// before any of it is shown.
import { isWhitespaceCode } from '../core/text.js';
import { createDecoder, createTextPieces, FIRST_PIECE_BYTES, PIECE_BYTES } from './text-pieces.js';
import { MAX_WORDS, TOO_MANY_WORDS } from './limits.js';

async function checkWordLimit(file, limit, stopped) {
  const decode = createDecoder();
  let words = 0;
  let inWord = false;
  const count = (text) => {
    for (let k = 0; k < text.length; k++) {
      const space = isWhitespaceCode(text.charCodeAt(k));
      if (!space && !inWord && ++words > limit) throw new Error(TOO_MANY_WORDS);
      inWord = !space;
    }
  };
  for (let done = 0; done < file.size && !stopped();) {
    const bytes = new Uint8Array(await file.slice(done, done + PIECE_BYTES).arrayBuffer());
    if (bytes.length === 0) break;
    done += bytes.length;
    count(decode(bytes, false));
  }
  count(decode(new Uint8Array(0), true));
}

export async function readPieces(file, { stopped, onPiece, sizes = {}, limit = MAX_WORDS }) {
  if (file.size >= 2 * limit + 1) await checkWordLimit(file, limit, stopped);
  const first = sizes.first ?? FIRST_PIECE_BYTES;
  const later = sizes.later ?? PIECE_BYTES;
  const pieces = createTextPieces(sizes.longLine);
  const total = file.size;
  let done = 0;
  let words = 0;
  const give = (list) => {
    for (const { text, continues } of list) {
      words += onPiece(text, continues, done, total);
      if (words > limit) throw new Error(TOO_MANY_WORDS);
    }
  };
  while (done < total) {
    if (stopped()) return;
    const size = done === 0 ? first : later;
    const bytes = new Uint8Array(await file.slice(done, Math.min(total, done + size)).arrayBuffer());
    done += bytes.length;
    if (bytes.length === 0) break;
    give(pieces.push(bytes));
  }
  if (!stopped()) give(pieces.end());
}
