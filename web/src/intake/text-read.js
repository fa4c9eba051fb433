// Reads a plain-text file piece by piece: the first piece from its first 64 KB,
// the later ones about 4 MB at a time. Each piece goes to `onPiece(text,
// continues, done, total)` (bytes read so far and in all), which answers its
// number of words; past the word limit the read fails. `stopped()` ends it early.
// `sizes` = { first, later, longLine } sets other piece sizes in bytes and
// another longest line kept whole (in code units).
import { createTextPieces, FIRST_PIECE_BYTES, PIECE_BYTES } from './text-pieces.js';
import { MAX_WORDS, TOO_MANY_WORDS } from './limits.js';

export async function readPieces(file, { stopped, onPiece, sizes = {} }) {
  const first = sizes.first ?? FIRST_PIECE_BYTES;
  const later = sizes.later ?? PIECE_BYTES;
  const pieces = createTextPieces(sizes.longLine);
  const total = file.size;
  let done = 0;
  let words = 0;
  const give = (list) => {
    for (const { text, continues } of list) {
      words += onPiece(text, continues, done, total);
      if (words > MAX_WORDS) throw new Error(TOO_MANY_WORDS);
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
