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

// Whether the UTF-8 sequence at b[k] is a whitespace character of more than one
// byte: U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000,
// U+FEFF. Gives its length, or 0.
function wideSpace(b, k) {
  const c = b[k];
  if (c === 0xc2) return b[k + 1] === 0xa0 ? 2 : 0;
  if (c === 0xe1) return b[k + 1] === 0x9a && b[k + 2] === 0x80 ? 3 : 0;
  if (c === 0xe2) {
    const d = b[k + 1];
    const e = b[k + 2];
    if (d === 0x80) return (e >= 0x80 && e <= 0x8a) || e === 0xa8 || e === 0xa9 || e === 0xaf ? 3 : 0;
    return d === 0x81 && e === 0x9f ? 3 : 0;
  }
  if (c === 0xe3) return b[k + 1] === 0x80 && b[k + 2] === 0x80 ? 3 : 0;
  if (c === 0xef) return b[k + 1] === 0xbb && b[k + 2] === 0xbf ? 3 : 0;
  return 0;
}

// Counts the words of the file, throwing once they pass the limit. UTF-8 is
// counted on its bytes (a character cut between chunks is carried over); a
// UTF-16 file is decoded first.
async function checkWordLimit(file, limit, stopped) {
  let words = 0;
  let inWord = false;
  const head = new Uint8Array(await file.slice(0, 3).arrayBuffer());
  const utf16 = head.length >= 2 && ((head[0] === 0xff && head[1] === 0xfe) || (head[0] === 0xfe && head[1] === 0xff));
  const decode = utf16 ? createDecoder() : null;
  const countText = (text) => {
    for (let k = 0; k < text.length; k++) {
      const space = isWhitespaceCode(text.charCodeAt(k));
      if (!space && !inWord && ++words > limit) throw new Error(TOO_MANY_WORDS);
      inWord = !space;
    }
  };
  let carry = new Uint8Array(0);
  const countBytes = (bytes, last) => {
    let b = bytes;
    if (carry.length) {
      b = new Uint8Array(carry.length + bytes.length);
      b.set(carry);
      b.set(bytes, carry.length);
    }
    let k = 0;
    if (words === 0 && !inWord && b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) k = 3; // the byte order mark
    // The last three bytes wait for the next chunk, unless this is the end.
    const end = last ? b.length : Math.max(k, b.length - 3);
    while (k < end) {
      const c = b[k];
      let space = 0;
      if (c <= 0x20) space = c === 0x20 || (c >= 0x09 && c <= 0x0d) ? 1 : 0;
      else if (c >= 0xc2) space = wideSpace(b, k);
      if (space) {
        inWord = false;
        k += space;
      } else {
        if (!inWord && ++words > limit) throw new Error(TOO_MANY_WORDS);
        inWord = true;
        k++;
      }
    }
    carry = b.slice(k);
  };
  for (let done = 0; done < file.size && !stopped();) {
    const bytes = new Uint8Array(await file.slice(done, done + PIECE_BYTES).arrayBuffer());
    if (bytes.length === 0) break;
    done += bytes.length;
    if (decode) countText(decode(bytes, false));
    else countBytes(bytes, false);
  }
  if (decode) countText(decode(new Uint8Array(0), true));
  else countBytes(new Uint8Array(0), true);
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
