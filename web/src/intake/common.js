// Small operations that every format loader shares: reading the chosen file as bytes
// or as text, and counting words the way chapter starts count them.

import { WS_CLASS } from '../core/text.js';

const WS_RUN = new RegExp(`[${WS_CLASS}]+`);

// The whole file as an ArrayBuffer, bytes unchanged. A read failure rejects with
// the platform's error.
export function readAsArrayBuffer(file) {
  return file.arrayBuffer();
}

// Picks the encoding the way the WHATWG "decode" algorithm does with UTF-8 as the
// fallback: a byte order mark selects UTF-8, UTF-16LE or UTF-16BE and is removed;
// everything else is UTF-8. Ill-formed sequences become U+FFFD.
function decodeBytes(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let encoding = 'utf-8';
  let skip = 0;
  if (b.length >= 3 && b[0] === 0xef && b[1] === 0xbb && b[2] === 0xbf) skip = 3;
  else if (b.length >= 2 && b[0] === 0xff && b[1] === 0xfe) { encoding = 'utf-16le'; skip = 2; }
  else if (b.length >= 2 && b[0] === 0xfe && b[1] === 0xff) { encoding = 'utf-16be'; skip = 2; }
  return new TextDecoder(encoding, { ignoreBOM: true }).decode(b.subarray(skip));
}

export async function readAsText(file) {
  return decodeBytes(await readAsArrayBuffer(file));
}

// Markup bytes as text: a byte order mark decides, then the encoding that the XML
// declaration or an HTML meta tag names (FB2 books are often windows-1251), then
// UTF-8. A name the platform does not know is ignored.
export function decodeMarkup(bytes, declared) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const bom = (b[0] === 0xef && b[1] === 0xbb) || (b[0] === 0xff && b[1] === 0xfe) || (b[0] === 0xfe && b[1] === 0xff);
  if (!bom && declared && !/^utf-?16/i.test(declared)) {
    try {
      return new TextDecoder(declared).decode(b);
    } catch {
      // an unknown label: UTF-8, as without a declaration
    }
  }
  return decodeBytes(b);
}

// Words of a text as the loaders count them: no-break spaces become spaces, and
// the text is split at whitespace runs. The empty pieces that whitespace at either
// end leaves are dropped, which trims the text in the same pass (an anchored
// trimming pattern would retry a long inner run from each of its characters).
export function simpleTokenize(text) {
  return String(text).replace(/\u00a0/g, ' ').split(WS_RUN).filter(Boolean);
}

// The error a load ends with when the reader cancels the question for a locked
// document's password: the open flow then keeps the open document, as after its
// own cancel button.
// A document's own title (EPUB dc:title, PDF Title) as it may be shown: it comes
// from the file, so control characters and line breaks become spaces, runs of
// whitespace one space, lone surrogates U+FFFD, none at either end, and it is cut to
// MAX_TITLE_CHARS characters ending in "…" (the desktop's PDF helper gives the same).
// '' when nothing is left.
const MAX_TITLE_CHARS = 256;
const TITLE_GAPS = new RegExp(`[${WS_CLASS}\\u0000-\\u001f\\u007f-\\u009f]+`, 'g');
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

export function documentTitle(raw) {
  if (typeof raw !== 'string') return '';
  const text = raw.slice(0, 8 * MAX_TITLE_CHARS).replace(LONE_SURROGATE, '\ufffd').replace(TITLE_GAPS, ' ').trim();
  const chars = Array.from(text);
  return chars.length <= MAX_TITLE_CHARS ? text : `${chars.slice(0, MAX_TITLE_CHARS - 1).join('').trimEnd()}\u2026`;
}

export const PASSWORD_CANCELLED = 'PasswordCancelled';

export function passwordCancelled() {
  const e = new Error('Se canceló la contraseña.');
  e.name = PASSWORD_CANCELLED;
  return e;
}

// Elements that stand on lines of their own. Text on either side of one is kept
// apart by a line feed, so that paragraphs written without whitespace between them
// do not run together; inline elements (b, i, span, a…) join their text as written.
export const BLOCK_ELEMENTS = new Set([
  'address', 'article', 'aside', 'blockquote', 'body', 'caption', 'center', 'dd', 'details',
  'dialog', 'dir', 'div', 'dl', 'dt', 'fieldset', 'figcaption', 'figure', 'footer', 'form',
  'frameset', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'li', 'main',
  'menu', 'nav', 'ol', 'p', 'pre', 'section', 'summary', 'table', 'tbody', 'td', 'tfoot',
  'th', 'thead', 'tr', 'ul',
]);
