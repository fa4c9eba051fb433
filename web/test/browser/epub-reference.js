// The reader's earlier EPUB loader, kept as the reference that the one-pass loader
// must agree with: epub.js (the global `ePub`, reading the archive with the global
// `JSZip`) opens the book and loads its spine items one after another; each item
// contributes the text of its body, and each item after the first opens a new
// chapter at its first word. Only the comparison tests load it.
import { toNFC, trimWhitespace, WS_CLASS } from '../../src/core/text.js';
import { simpleTokenize } from '../../src/intake/common.js';
import { zipDirectory } from '../../src/intake/zip-directory.js';
import { checkEPUBRights, ENCRYPTION_ENTRY } from '../../src/intake/drm.js';
import {
  checkArchive, entryLies, MAX_ENTRY_BYTES, MAX_WORDS, TOO_MANY_WORDS,
} from '../../src/intake/limits.js';
import { checkXmlSource } from '../../src/intake/xml-guard.js';

const XHTML = 'http://www.w3.org/1999/xhtml';
const ENDS_IN_WS = new RegExp(`[${WS_CLASS}]$`);

// Elements that stand on lines of their own. Text on either side of one is kept
// apart by a line feed, so that paragraphs written without whitespace between them
// do not run together; inline elements (b, i, span, a…) join their text as written.
const BLOCKS = new Set([
  'address', 'article', 'aside', 'blockquote', 'body', 'caption', 'center', 'dd', 'details',
  'dialog', 'dir', 'div', 'dl', 'dt', 'fieldset', 'figcaption', 'figure', 'footer', 'form',
  'frameset', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr', 'li', 'main',
  'menu', 'nav', 'ol', 'p', 'pre', 'section', 'summary', 'table', 'tbody', 'td', 'tfoot',
  'th', 'thead', 'tr', 'ul',
]);

// The body of a parsed item: the first `body` or `frameset` child of an `html`
// document element, all in the XHTML namespace (HTML documents put their elements
// there too). Null when there is none.
function bodyOf(doc) {
  const root = doc && typeof doc === 'object' ? doc.documentElement : null;
  if (!root || root.localName !== 'html' || root.namespaceURI !== XHTML) return null;
  for (let c = root.firstElementChild; c; c = c.nextElementSibling) {
    if ((c.localName === 'body' || c.localName === 'frameset') && c.namespaceURI === XHTML) return c;
  }
  return null;
}

// The text of every text node below `body` (CDATA included, comments not), in
// document order, with a line feed for each `br` and between block-level elements
// wherever the text on both sides would otherwise touch.
function bodyText(body) {
  if (!body) return '';
  const parts = [];
  let last = '';
  const add = (s) => { if (s) { parts.push(s); last = s; } };
  const breakLine = () => { if (last && !ENDS_IN_WS.test(last)) add('\n'); };
  const walk = (node) => {
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.nodeType === 3 || c.nodeType === 4) add(c.data);
      else if (c.nodeType === 1) {
        const isXhtml = c.namespaceURI === XHTML;
        if (isXhtml && c.localName === 'br') { add('\n'); continue; }
        const block = isXhtml && BLOCKS.has(c.localName);
        if (block) breakLine();
        walk(c);
        if (block) breakLine();
      }
    }
  };
  walk(body);
  return parts.join('');
}

// Cleans one item's text: NFC, runs of spaces and tabs to one space, runs of line
// feeds to one, the whitespace set trimmed from both ends.
function cleanItemText(text) {
  return trimWhitespace(toNFC(text)
    .replace(/[ \t]{2,}/g, ' ')
    .replace(/\n{2,}/g, '\n'));
}

// The extension of an archive path: the text after the last "." of its last
// segment, unless that segment's only "." is its first character.
function lastSegmentExtension(path) {
  const name = path.slice(path.lastIndexOf('/') + 1);
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1) : '';
}

// POSIX-style resolution of `path` against the directory `base` (both "/"-rooted):
// empty and "." segments dropped, ".." drops the one before and never climbs
// above the root.
function resolvePath(base, path) {
  const segments = [];
  for (const s of `${path.startsWith('/') ? '' : base}/${path}`.split('/')) {
    if (s === '..') segments.pop();
    else if (s !== '' && s !== '.') segments.push(s);
  }
  return `/${segments.join('/')}`;
}

// The archive entry name of an archive path: the leading "/" dropped and the rest
// percent-decoded as UTF-8. Null when the percent-encoding is invalid.
function entryNameOf(path) {
  try {
    return decodeURIComponent(path.slice(1));
  } catch {
    return null;
  }
}

// Where an item is not well-formed XML the XML parser reports an error and
// recovers little or nothing of the body.
function hasParseError(doc) {
  return doc.getElementsByTagName('parsererror').length > 0;
}

// --- the archive and epub.js ----------------------------------------------

const NOT_EPUB = 'El archivo no es un EPUB válido o está dañado.';
const NOT_OPENED = 'No se pudo abrir el EPUB: falta o está dañado su contenedor o su paquete.';
const damaged = (path) => `El EPUB está dañado: no se puede descomprimir ${path}`;
const badPath = (path) => `El EPUB remite a una ruta no válida: ${path}`;
const NO_ITEM = 'El EPUB remite en su orden de lectura a un capítulo que no existe.';
const badJSON = (path) => `El EPUB contiene datos JSON no válidos: ${path}`;
const notFound = (path) => `File not found in the epub: ${path}`;

// Longest wait for epub.js to read the container and the package document. Every
// failure we know of ends the wait at once; this only keeps an unforeseen one from
// leaving the load waiting forever.
const OPEN_BOUND_MS = 20000;

function libraries() {
  const { ePub, JSZip } = globalThis;
  if (typeof ePub !== 'function' || typeof JSZip !== 'function') {
    throw new Error('No se pudo cargar el lector de EPUB.');
  }
  return { ePub, JSZip };
}

// Opens the archive once ourselves. Its central directory is judged first, before
// anything is inflated, so that a decompression bomb is refused at once. epub.js
// waits forever when the data is not a ZIP archive it can read, or when an entry it
// fetches cannot be inflated; both become failures we can report. `inflates(name)`
// tells whether an entry inflates (checked only for the entries epub.js reads as
// text: a damaged image need not stop the book); it streams the entry, keeping
// nothing, and stops with a refusal as soon as the entry passes the size its
// directory declared (an archive can lie there).
async function openArchive(JSZip, bytes) {
  const entries = zipDirectory(bytes);
  if (entries) checkArchive(entries);
  const declared = new Map((entries || []).map((e) => [e.name, e.uncompressedSize]));
  let zip;
  try {
    zip = await JSZip.loadAsync(bytes);
  } catch {
    throw new Error(NOT_EPUB);
  }
  const inflates = (name) => new Promise((resolve, reject) => {
    const limit = Math.min(declared.get(name) ?? MAX_ENTRY_BYTES, MAX_ENTRY_BYTES);
    let size = 0;
    let stream;
    try {
      stream = zip.file(name).internalStream('uint8array');
    } catch {
      resolve(false);
      return;
    }
    stream
      .on('data', (chunk) => {
        size += chunk.length;
        if (size > limit) {
          stream.pause();
          reject(new Error(entryLies(`/${name}`)));
        }
      })
      .on('error', () => resolve(false))
      .on('end', () => resolve(true))
      .resume();
  });
  const names = entries ? entries.map((e) => e.name) : Object.keys(zip.files);
  return { zip, inflates, names };
}

// A book locked by DRM is refused before epub.js reads anything of it.
async function checkRights({ zip, inflates, names }) {
  const entry = zip.file(ENCRYPTION_ENTRY);
  const encryption = entry && (await inflates(ENCRYPTION_ENTRY)) ? await entry.async('string') : null;
  checkEPUBRights(names, encryption);
}

// The package document's entry name as the container names it, or null.
async function packageEntryName(zip) {
  const container = zip.file('META-INF/container.xml');
  if (!container) return null;
  const source = checkXmlSource(await container.async('string'), '/META-INF/container.xml');
  const doc = new DOMParser().parseFromString(source, 'text/xml');
  const fullPath = doc.getElementsByTagName('rootfile')[0]?.getAttribute('full-path');
  return fullPath ? entryNameOf(resolvePath('/', fullPath)) : null;
}

// Settles once epub.js has opened the book: its container, package document,
// manifest and spine are read. epub.js signals a book that cannot open only by the
// event `openFailed`, so the listener is attached as soon as the book exists. Its
// `ready` also waits for the navigation document to be parsed and never settles
// when that fails; the navigation plays no part in the text, so the walk starts
// once the spine is there. `cancel` stops the bound's timer.
function whenOpened(book) {
  let timer;
  const promise = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(NOT_OPENED)), OPEN_BOUND_MS);
    book.on('openFailed', () => reject(new Error(NOT_OPENED)));
    book.loaded.spine.then(resolve, () => reject(new Error(NOT_OPENED)));
  });
  promise.catch(() => {}); // awaited by openBook, unless a check there fails first
  return { promise, cancel: () => clearTimeout(timer) };
}

// Waits for the book to open, failing at once where epub.js would wait forever:
// a container or package document that cannot be inflated, and a declared
// navigation document that is missing or cannot be inflated.
async function openBook(book, opened, { zip, inflates }) {
  const container = 'META-INF/container.xml';
  if (zip.file(container) && !(await inflates(container))) throw new Error(damaged(`/${container}`));
  const opf = await packageEntryName(zip);
  if (opf && zip.file(opf)) {
    if (!(await inflates(opf))) throw new Error(damaged(`/${opf}`));
    checkXmlSource(await zip.file(opf).async('string'), `/${opf}`);
  }
  await opened;
  const nav = book.packaging.navPath || book.packaging.ncxPath;
  if (!nav) return;
  const path = book.resolve(nav, true);
  const name = entryNameOf(path);
  if (name === null) throw new Error(badPath(path));
  if (!zip.file(name)) throw new Error(notFound(path));
  if (!(await inflates(name))) throw new Error(damaged(path));
  checkXmlSource(await zip.file(name).async('string'), path);
}

// Every source epub.js parses passes the XML guard first: its archive's requests are
// replaced by the same steps with the check between reading and parsing. The archive
// exists as soon as ePub() returns, before its first request.
function guardRequests(book) {
  const { archive } = book;
  const request = archive.request.bind(archive);
  archive.request = (url, type) => {
    if (type === 'blob') return request(url, type);
    const text = archive.getText(url);
    if (!text) return request(url, type); // epub.js reports the missing file
    return text.then((source) => archive.handleResponse(checkXmlSource(source, url), type || lastSegmentExtension(url)));
  };
}

// Checks what epub.js would otherwise wait on forever when fetching an item.
// Resolves to false for JSON data: it has no document tree, so its text is empty
// and epub.js is not asked to load it (its load fails on the valid JSON `null`).
async function checkItem(item, { zip, inflates }) {
  const path = item.url;
  if (!path) throw new Error(NO_ITEM);
  const name = entryNameOf(path);
  if (name === null) throw new Error(badPath(path));
  const json = lastSegmentExtension(path) === 'json';
  const entry = zip.file(name);
  if (!entry) {
    if (json) throw new Error(notFound(path));
    return true; // epub.js reports the missing file itself
  }
  if (!(await inflates(name))) throw new Error(damaged(path));
  if (!json) return true;
  try {
    JSON.parse(await entry.async('string'));
  } catch {
    throw new Error(badJSON(path));
  }
  return false;
}

// The body text of an item's source parsed as HTML.
async function htmlText(item, zip) {
  const source = checkXmlSource(await zip.file(entryNameOf(item.url)).async('string'), item.url);
  return bodyText(new DOMParser().parseFromString(source.replace(/^\ufeff/, ''), 'text/html').body);
}

// The raw text of one loaded spine item. An .xhtml item that the XML parser
// rejects (most often for HTML entities such as &nbsp;) is parsed again as HTML.
async function itemRawText(item, zip) {
  const doc = item.document;
  if (doc && typeof doc === 'object' && typeof doc.getElementsByTagName === 'function'
      && lastSegmentExtension(item.url) === 'xhtml' && hasParseError(doc)) {
    return htmlText(item, zip);
  }
  return bodyText(bodyOf(doc));
}

// epub.js rejects with plain objects ({ message }); the page shows Errors.
function asError(e) {
  if (e instanceof Error) return e;
  if (e && typeof e.message === 'string') return new Error(e.message);
  return new Error(String(e));
}

// The text and chapter starts of an EPUB given as bytes (ArrayBuffer or Uint8Array).
// An abort of `signal` ends the walk before the next spine item; `onProgress(done,
// total)` follows each item.
export async function parseEPUBWithEpubjs(bytes, { signal, onProgress } = {}) {
  const { ePub, JSZip } = libraries();
  // ePub takes a typed array for its options: it gets an ArrayBuffer.
  const buffer = bytes instanceof ArrayBuffer ? bytes
    : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const archive = await openArchive(JSZip, buffer);
  await checkRights(archive);
  const book = ePub(buffer);
  guardRequests(book);
  const opened = whenOpened(book);
  try {
    await openBook(book, opened.promise, archive);
    const title = String(book.packaging?.metadata?.title ?? '').trim();
    // destroy() empties the spine: walk a copy.
    const items = book.spine.spineItems.slice();
    const texts = [];
    const chapterStarts = [0];
    let words = 0;
    for (const item of items) {
      signal?.throwIfAborted();
      try {
        let text = '';
        if (await checkItem(item, archive)) {
          // An HTML item is read as HTML whatever its name, which is all epub.js
          // goes by (it would hand over the bare text of an item not named .html).
          if (book.packaging.manifest?.[item.idref]?.type === 'text/html' && archive.zip.file(entryNameOf(item.url))) {
            text = cleanItemText(await htmlText(item, archive.zip));
          } else {
            await item.load(book.load.bind(book));
            text = cleanItemText(await itemRawText(item, archive.zip));
          }
        }
        if (texts.length > 0) chapterStarts.push(words);
        texts.push(text);
        words += simpleTokenize(text).length;
        if (words > MAX_WORDS) throw new Error(TOO_MANY_WORDS);
        onProgress?.(texts.length, items.length);
      } catch (e) {
        throw asError(e);
      } finally {
        try { item.unload(); } catch { /* nothing held */ }
      }
    }
    return { text: texts.join('\n'), chapterStarts, title };
  } finally {
    opened.cancel();
    try { book.destroy(); } catch { /* the book is dropped anyway */ }
  }
}
