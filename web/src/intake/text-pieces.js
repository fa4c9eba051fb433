// A plain-text file's bytes turned into text pieces as they are read: decoded
// the way a whole read decodes them (a byte order mark picks UTF-8, UTF-16LE or
// UTF-16BE and is dropped; otherwise UTF-8, ill-formed sequences as U+FFFD), and
// cut after a line feed, so that normalisation, words and heading lines of the
// pieces are those of the whole text. A line longer than `longLine` code units
// is cut after its last whitespace character instead, and the next piece
// continues the line (a heading title on such a line would be cut short).
import { isWhitespaceCode } from '../core/text.js';

// The first piece is made from this many bytes, the later ones from about this many.
export const FIRST_PIECE_BYTES = 64 * 1024;
export const PIECE_BYTES = 4 * 1024 * 1024;
const LONG_LINE = 1 << 20;

function encodingOf(b) {
  if (b.length >= 3 && b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) return ['utf-8', 3];
  if (b.length >= 2 && b[0] === 0xff && b[1] === 0xfe) return ['utf-16le', 2];
  if (b.length >= 2 && b[0] === 0xfe && b[1] === 0xff) return ['utf-16be', 2];
  return ['utf-8', 0];
}

// Where to cut a stretch of text: after its last line feed, else, when it is
// longer than `longLine`, after its last whitespace character; 0 when neither.
function cutAt(text, longLine) {
  const lf = text.lastIndexOf('\n');
  if (lf >= 0) return { at: lf + 1, continues: false };
  if (text.length < longLine) return { at: 0, continues: false };
  for (let k = text.length - 1; k >= 0; k--) {
    if (isWhitespaceCode(text.charCodeAt(k))) return { at: k + 1, continues: true };
  }
  return { at: 0, continues: false };
}

// The text of a file's bytes given chunk by chunk: decode(bytes, last) gives
// the text of this chunk (a character cut between chunks comes with the next).
export function createDecoder() {
  let decoder = null;
  let head = new Uint8Array(0); // the first bytes, until the encoding is known
  return function decode(bytes, last) {
    if (!decoder) {
      const joined = new Uint8Array(head.length + bytes.length);
      joined.set(head);
      joined.set(bytes, head.length);
      if (joined.length < 3 && !last) {
        head = joined;
        return '';
      }
      const [encoding, skip] = encodingOf(joined);
      decoder = new TextDecoder(encoding, { ignoreBOM: true });
      return decoder.decode(joined.subarray(skip), { stream: !last });
    }
    return decoder.decode(bytes, { stream: !last });
  };
}

function hasWord(text, to) {
  for (let k = 0; k < to; k++) if (!isWhitespaceCode(text.charCodeAt(k))) return true;
  return false;
}

// push(bytes) gives the pieces now complete, end() the rest; each piece is
// { text, continues } (`continues`: the piece goes on with the line of the one before).
export function createTextPieces(longLine = LONG_LINE) {
  const decode = createDecoder();
  let carry = '';
  let continues = false;

  function take(text, last) {
    const pending = carry + text;
    if (last) {
      carry = '';
      return pending === '' ? [] : [{ text: pending, continues }];
    }
    const { at, continues: next } = cutAt(pending, longLine);
    // A stretch without words waits for the next one: what it says about line
    // starts goes with the word after it.
    if (!hasWord(pending, at)) {
      carry = pending;
      return [];
    }
    carry = pending.slice(at);
    const piece = { text: pending.slice(0, at), continues };
    continues = next;
    return [piece];
  }

  return {
    push: (bytes) => take(decode(bytes, false), false),
    end: () => take(decode(new Uint8Array(0), true), true),
  };
}
