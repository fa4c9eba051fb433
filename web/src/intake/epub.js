// EPUB text extraction in one pass over the archive: the ZIP directory is read
// once, the container and the package document give the spine, and each spine item
// is inflated, decoded and parsed once, one after another; each item contributes
// the text of its body, and each item after the first opens a new chapter at its
// first word.
import { countWords, isWhitespaceCode, toNFC, trimWhitespace, WS_CLASS } from '../core/text.js';
import { BLOCK_ELEMENTS, readAsArrayBuffer } from './common.js';
import { entryNameOf, lastSegmentExtension, resolvePath } from './epub-paths.js';
import { chaptersFromToc, tocEntries } from './epub-nav.js';
import {
  zipArchive, zipDirectory, readEntry, EntryTooLong, ZipError,
} from './zip-directory.js';
import { checkEPUBRights, ENCRYPTION_ENTRY } from './drm.js';
import {
  checkArchive, entryLies, MAX_ENTRY_BYTES, MAX_WORDS, TOO_MANY_WORDS,
} from './limits.js';
import { checkXmlSource } from './xml-guard.js';

const XHTML = 'http://www.w3.org/1999/xhtml';
const ENDS_IN_WS = new RegExp(`[${WS_CLASS}]$`);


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
// wherever the text on both sides would otherwise touch. `anchors`, when given,
// maps element ids to be found to null; each found one gets the offset in the text
// where its element starts.
function bodyText(body, anchors) {
  if (!body) return '';
  const parts = [];
  let last = '';
  let length = 0;
  const add = (s) => { if (s) { parts.push(s); last = s; length += s.length; } };
  const breakLine = () => { if (last && !ENDS_IN_WS.test(last)) add('\n'); };
  const walk = (node) => {
    for (let c = node.firstChild; c; c = c.nextSibling) {
      if (c.nodeType === 3 || c.nodeType === 4) add(c.data);
      else if (c.nodeType === 1) {
        if (anchors?.size) {
          const id = c.getAttribute('id');
          if (id !== null && anchors.get(id) === null) anchors.set(id, length);
        }
        const isXhtml = c.namespaceURI === XHTML;
        if (isXhtml && c.localName === 'br') { add('\n'); continue; }
        const block = isXhtml && BLOCK_ELEMENTS.has(c.localName);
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
export function cleanItemText(text) {
  return trimWhitespace(toNFC(text)
    .replace(/[ \t]{2,}/g, ' ')
    .replace(/\n{2,}/g, '\n'));
}

// Where an item is not well-formed XML the XML parser reports an error and
// recovers little or nothing of the body.
function hasParseError(doc) {
  return doc.getElementsByTagName('parsererror').length > 0;
}

// --- the archive ------------------------------------------------------------

const NOT_EPUB = 'El archivo no es un EPUB válido o está dañado.';
const NOT_OPENED = 'No se pudo abrir el EPUB: falta o está dañado su contenedor o su paquete.';
const damaged = (path) => `El EPUB está dañado: no se puede descomprimir ${path}`;
const badPath = (path) => `El EPUB remite a una ruta no válida: ${path}`;
const NO_ITEM = 'El EPUB remite en su orden de lectura a un capítulo que no existe.';
const badJSON = (path) => `El EPUB contiene datos JSON no válidos: ${path}`;
const notFound = (path) => `File not found in the epub: ${path}`;

const CONTAINER = 'META-INF/container.xml';
const DC = 'http://purl.org/dc/elements/1.1/';
const XML_TYPES = new Set(['xml', 'opf', 'ncx']);

// An entry's text: its bytes decoded as UTF-8, whatever the file declares, a byte
// order mark kept as U+FEFF.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
const dropBOM = (text) => (text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);

// Every XML and HTML source of the book is parsed here, and only here, after the
// XML guard has passed it (`path` names it in the refusal).
function parseSource(source, type, path) {
  return new DOMParser().parseFromString(dropBOM(checkXmlSource(source, path)), type);
}


// Opens the archive: its central directory is judged first, before anything is
// inflated, so that a decompression bomb is refused at once. `read(name, path)`
// gives an entry's inflated bytes, or null when the archive has no such file (or,
// with `damagedAsNull`, when it cannot be inflated); it
// stops with a refusal as soon as the entry passes the size its directory declared
// (an archive can lie there), and fails with `path` in its message when the entry
// cannot be inflated.
function openArchive(bytes) {
  const entries = zipDirectory(bytes);
  if (entries) checkArchive(entries);
  let archive;
  try {
    archive = zipArchive(bytes);
  } catch (e) {
    if (e instanceof ZipError) throw new Error(NOT_EPUB, { cause: e });
    throw e;
  }
  const names = entries ? entries.map((e) => e.name) : [...archive.files.keys()];
  const has = (name) => archive.files.has(name);
  const read = async (name, path, { damagedAsNull = false } = {}) => {
    const entry = archive.files.get(name);
    if (!entry) return null;
    try {
      return await readEntry(archive, entry, Math.min(entry.uncompressedSize, MAX_ENTRY_BYTES));
    } catch (e) {
      if (e instanceof EntryTooLong) throw new Error(entryLies(`/${name}`), { cause: e });
      if (damagedAsNull) return null;
      throw new Error(damaged(path), { cause: e });
    }
  };
  return { names, has, read };
}

// A book locked by DRM is refused before anything of it is parsed.
async function checkRights(archive) {
  // An encryption file that cannot be inflated says nothing.
  const bytes = await archive.read(ENCRYPTION_ENTRY, `/${ENCRYPTION_ENTRY}`, { damagedAsNull: true });
  checkEPUBRights(archive.names, bytes ? decoder.decode(bytes) : null);
}

// A document of the book by its archive path, parsed by the extension of that path
// (as HTML whatever the extension when `html`): { doc } for the XML and HTML types,
// { json } for JSON data, { none } for any other, or null when the archive has no
// such file. Every source but JSON passes the XML guard, parsed or not. Paths that
// are not valid percent-encoding fail with `invalid()`.
async function loadDocument(archive, path, { invalid = () => new Error(badPath(path)), html = false } = {}) {
  const name = entryNameOf(path);
  if (name === null) throw invalid();
  const bytes = await archive.read(name, path);
  if (bytes === null) return null;
  const extension = lastSegmentExtension(path);
  if (extension === 'json') return { json: decoder.decode(bytes) };
  const type = html ? 'text/html'
    : XML_TYPES.has(extension) ? 'text/xml'
      : extension === 'xhtml' ? 'application/xhtml+xml'
        : extension === 'html' || extension === 'htm' ? 'text/html' : null;
  const source = decoder.decode(bytes);
  if (!type) {
    checkXmlSource(source, path);
    return { none: true };
  }
  return { doc: parseSource(source, type, path), source, extension: html ? 'html' : extension };
}

// The archive path an `href` of the package refers to: resolved against the
// package's directory, or taken as it stands when it names a scheme.
const hrefPath = (base, href) => (href.includes('://') ? href : resolvePath(base, href));

// The package: its spine (each item's archive path, or null where an itemref
// names no item with an href), the navigation document's path, if it declares
// one, and the book's title. Fails with NOT_OPENED where the book
// cannot open: no container, no rootfile, no package document or one without
// metadata, manifest or spine.
async function readPackage(archive) {
  if (!archive.has(CONTAINER)) throw new Error(NOT_OPENED);
  const container = await loadDocument(archive, `/${CONTAINER}`);
  const fullPath = container.doc.querySelector('rootfile')?.getAttribute('full-path');
  if (!fullPath) throw new Error(NOT_OPENED);
  const opfPath = hrefPath('/', fullPath);
  const opf = await loadDocument(archive, opfPath, { invalid: () => new Error(NOT_OPENED) });
  const doc = opf?.doc;
  if (!doc) throw new Error(NOT_OPENED);
  try {
    const manifestNode = doc.querySelector('manifest');
    const spineNode = doc.querySelector('spine');
    if (!doc.querySelector('metadata') || !manifestNode || !spineNode) throw new Error(NOT_OPENED);
    const manifest = new Map();
    for (const item of manifestNode.querySelectorAll('item')) manifest.set(String(item.getAttribute('id')), item);
    const base = opfPath.slice(0, opfPath.lastIndexOf('/') + 1);
    const spine = [...spineNode.querySelectorAll('itemref')].map((ref) => {
      const item = manifest.get(String(ref.getAttribute('idref')));
      const href = item ? item.getAttribute('href') || '' : '';
      // A spine href that is not valid percent-encoding keeps the book from opening.
      decodeURI(href);
      // Items the manifest declares as text/html are read as HTML whatever their name.
      return { path: href ? hrefPath(base, href) : null, html: item?.getAttribute('media-type') === 'text/html' };
    });
    let navNode = manifestNode.querySelector("item[properties~='nav']");
    let nav = navNode?.getAttribute('href');
    if (!nav) {
      navNode = manifestNode.querySelector("item[media-type~='application/x-dtbncx+xml']");
      const tocId = spineNode.getAttribute('toc');
      if (!navNode && tocId) navNode = manifestNode.querySelector(`#${tocId}`);
      nav = navNode?.getAttribute('href');
    }
    // The book's title as the package states it: the first dc:title's first text.
    const titleNode = doc.querySelector('metadata').getElementsByTagNameNS(DC, 'title')[0];
    const title = String(titleNode?.childNodes[0]?.nodeValue ?? '').trim();
    return { spine, navPath: nav ? hrefPath(base, nav) : null, title };
  } catch {
    throw new Error(NOT_OPENED);
  }
}

// The declared navigation document must be there and inflate. Its top-level
// entries (none where it cannot be read as a navigation document or NCX file) may
// give the chapters; it plays no part in the text.
async function readNavigation(archive, navPath) {
  if (!navPath) return [];
  const name = entryNameOf(navPath);
  if (name === null) throw new Error(badPath(navPath));
  if (!archive.has(name)) throw new Error(notFound(navPath));
  const loaded = await loadDocument(archive, navPath);
  if (!loaded.doc || hasParseError(loaded.doc)) return [];
  return tocEntries(loaded.doc, navPath);
}

// The raw text of one spine item. An .xhtml item that the XML parser rejects (most
// often for HTML entities such as &nbsp;) is parsed again as HTML.
async function itemRawText(archive, { path, html }, anchors) {
  if (!path) throw new Error(NO_ITEM);
  const json = lastSegmentExtension(path) === 'json';
  const loaded = await loadDocument(archive, path, { html: html && !json });
  if (!loaded) throw new Error(notFound(path));
  if (loaded.json !== undefined) {
    try {
      JSON.parse(loaded.json);
    } catch {
      throw new Error(badJSON(path));
    }
    return '';
  }
  const { doc, source, extension } = loaded;
  if (!doc) return '';
  if (extension === 'html' && html) return bodyText(doc.body, anchors);
  if (extension === 'xhtml' && hasParseError(doc)) {
    return bodyText(parseSource(source, 'text/html', path).body, anchors);
  }
  return bodyText(bodyOf(doc), anchors);
}

// The number of words of `raw` before `offset`; an offset inside a word counts as
// that word's start.
function wordsBefore(raw, offset) {
  const words = countWords(raw, 0, offset);
  const inside = offset > 0 && offset < raw.length
    && !isWhitespaceCode(raw.charCodeAt(offset - 1)) && !isWhitespaceCode(raw.charCodeAt(offset));
  return inside ? words - 1 : words;
}

// The text and chapter starts of an EPUB given as bytes (ArrayBuffer or Uint8Array).
// An abort of `signal` ends the walk before the next spine item; `onProgress(done,
// total)` follows each item.
//
// When the table of contents has at least two top-level entries that point into
// the text, those entries, with their labels, are the chapters (`chapterStarts`
// and `chapterTitles`); otherwise each spine item opens a chapter. An entry points
// to the first occurrence of its file in the spine, at the element its fragment
// names (the item's start when there is no such element).
//
// With `onPiece`, each spine item is instead handed over as soon as it is read, as
// a piece { text, chapterStarts, chapterTitles } whose starts are relative to its
// first word: [0] for an item that opens a chapter of the spine, or the table of
// contents' entries that point into it when the table gives the chapters. The
// pieces' texts joined with line feeds are the whole text, which is then neither
// kept nor joined: the result's text is null, it says `final: 'pieces'`, and its
// chapters (absolute) replace the pieces' own.
export async function parseEPUBArrayBuffer(bytes, { signal, onProgress, onPiece } = {}) {
  const archive = openArchive(bytes);
  await checkRights(archive);
  const { spine, navPath, title } = await readPackage(archive);
  const toc = await readNavigation(archive, navPath);
  // Per entry name, the fragments that entries point to.
  const wanted = new Map();
  for (const { target } of toc) {
    if (!target) continue;
    if (!wanted.has(target.name)) wanted.set(target.name, new Set());
    if (target.fragment) wanted.get(target.name).add(target.fragment);
  }
  // The table of contents is likely to give the chapters when two of its entries
  // point to files of the spine (the pieces' chapters are provisional anyway).
  const spineNames = new Set(spine.map((item) => item.path && entryNameOf(item.path)));
  const tocLikely = toc.filter(({ target }) => target && spineNames.has(target.name)).length >= 2;
  const texts = [];
  const itemStarts = [];
  // Per entry name: the word index of its first spine occurrence and of its anchors.
  const found = new Map();
  let words = 0;
  for (const item of spine) {
    signal?.throwIfAborted();
    const name = item.path === null ? null : entryNameOf(item.path);
    const first = name !== null && wanted.has(name) && !found.has(name);
    const anchors = first ? new Map([...wanted.get(name)].map((f) => [f, null])) : undefined;
    const raw = await itemRawText(archive, item, anchors);
    const text = cleanItemText(raw);
    if (first) {
      const at = new Map();
      for (const [fragment, offset] of anchors) if (offset !== null) at.set(fragment, words + wordsBefore(raw, offset));
      found.set(name, { start: words, at });
    }
    if (onPiece) onPiece(pieceOf(text, tocLikely, first ? { toc, name, ...found.get(name) } : null));
    else texts.push(text);
    itemStarts.push(words);
    words += countWords(text);
    if (words > MAX_WORDS) throw new Error(TOO_MANY_WORDS);
    onProgress?.(itemStarts.length, spine.length);
  }
  const text = onPiece ? null : texts.join('\n');
  const fromToc = chaptersFromToc(toc.map(({ label, target }) => {
    const item = target && found.get(target.name);
    return { label, position: item ? item.at.get(target.fragment) ?? item.start : null };
  }));
  const final = onPiece ? { final: 'pieces' } : {};
  if (fromToc) return { text, ...fromToc, title, ...final };
  return { text, chapterStarts: itemStarts.length ? itemStarts : [0], title, ...final };
}

// One spine item's piece: with the table of contents, the entries that point into
// this item (`here`: the entries, the item's entry name, start and anchor positions)
// at their positions relative to the item's first word; otherwise the item opens a
// chapter.
function pieceOf(text, tocLikely, here) {
  if (!tocLikely) return { text, chapterStarts: [0], chapterTitles: [null] };
  const chapterStarts = [];
  const chapterTitles = [];
  for (const { label, target } of here ? here.toc : []) {
    if (!target || target.name !== here.name) continue;
    const position = (here.at.get(target.fragment) ?? here.start) - here.start;
    if (chapterStarts.includes(position)) continue;
    chapterStarts.push(position);
    chapterTitles.push(label || null);
  }
  const order = chapterStarts.map((_, k) => k).sort((x, y) => chapterStarts[x] - chapterStarts[y]);
  return { text, chapterStarts: order.map((k) => chapterStarts[k]), chapterTitles: order.map((k) => chapterTitles[k]) };
}

export async function fromEPUB(file, options = {}) {
  return parseEPUBArrayBuffer(await readAsArrayBuffer(file), options);
}
