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

// The kind of each byte for counting words in UTF-8: 0 a byte of a word, 1 an
// ASCII whitespace character, 2 the first byte of a wider whitespace character
// (or of another character: wideSpace tells).
const BYTE_KIND = new Uint8Array(256);
for (const c of [0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20]) BYTE_KIND[c] = 1;
for (const c of [0xc2, 0xe1, 0xe2, 0xe3, 0xef]) BYTE_KIND[c] = 2;

// Counts the word starts of b[from, to) into `count` ({ words, afterSpace }); a
// wide whitespace character that starts before `to` is read whole, so the position
// it ends at is given back. Branch-free for the common bytes: this pass runs over
// every byte of a large file before its first word is shown.
function countUTF8(b, from, to, count) {
  let words = count.words;
  let afterSpace = count.afterSpace;
  let k = from;
  while (k < to) {
    const kind = BYTE_KIND[b[k]];
    if (kind === 2) {
      const wide = wideSpace(b, k);
      if (wide) {
        afterSpace = 1;
        k += wide;
        continue;
      }
    }
    const space = kind & 1;
    words += afterSpace & (space ^ 1);
    afterSpace = space;
    k++;
  }
  count.words = words;
  count.afterSpace = afterSpace;
  return k;
}

// Counts the words of the file, throwing once they pass the limit. UTF-8 is
// counted on its bytes (a character cut between chunks is carried over); a
// UTF-16 file is decoded first. The next chunk is being read while one is counted.
// Chunks of `chunkBytes` (at least 2, so that a cut character has its last bytes in
// the next one).
async function checkWordLimit(file, limit, stopped, chunkBytes) {
  const head = new Uint8Array(await file.slice(0, 3).arrayBuffer());
  const utf16 = head.length >= 2 && ((head[0] === 0xff && head[1] === 0xfe) || (head[0] === 0xfe && head[1] === 0xff));
  const decode = utf16 ? createDecoder() : null;
  const count = { words: 0, afterSpace: 1 };
  const countText = (text) => {
    for (let k = 0; k < text.length; k++) {
      const space = isWhitespaceCode(text.charCodeAt(k)) ? 1 : 0;
      count.words += count.afterSpace & (space ^ 1);
      count.afterSpace = space;
    }
  };
  // The last bytes of a chunk, where a wide whitespace character may be cut, are
  // counted with the first bytes of the next one.
  let carry = new Uint8Array(0);
  const countBytes = (bytes, last) => {
    let from = 0;
    if (carry.length) {
      const joint = new Uint8Array(carry.length + Math.min(2, bytes.length));
      joint.set(carry);
      joint.set(bytes.subarray(0, joint.length - carry.length), carry.length);
      from = countUTF8(joint, 0, carry.length, count) - carry.length;
    }
    const to = last ? bytes.length : Math.max(from, bytes.length - 2);
    carry = bytes.slice(countUTF8(bytes, from, to, count));
  };
  const chunkAt = (at) => file.slice(at, at + chunkBytes).arrayBuffer();
  let next = chunkAt(0);
  for (let done = 0; done < file.size && !stopped();) {
    const bytes = new Uint8Array(await next);
    if (bytes.length === 0) break;
    done += bytes.length;
    next = done < file.size ? chunkAt(done) : null;
    if (decode) countText(decode(bytes, false));
    else countBytes(bytes, false);
    if (count.words > limit) {
      next?.catch(() => {});
      throw new Error(TOO_MANY_WORDS);
    }
  }
  next?.catch(() => {});
  if (decode) countText(decode(new Uint8Array(0), true));
  else countBytes(new Uint8Array(0), true);
  if (count.words > limit) throw new Error(TOO_MANY_WORDS);
}

export async function readPieces(file, { stopped, onPiece, sizes = {}, limit = MAX_WORDS }) {
  const first = sizes.first ?? FIRST_PIECE_BYTES;
  const later = sizes.later ?? PIECE_BYTES;
  if (file.size >= 2 * limit + 1) await checkWordLimit(file, limit, stopped, Math.max(2, later));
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
