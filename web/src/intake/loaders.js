// Loader dispatch and document identity: turns a chosen file into a loaded
// document { name, text, docKey, chapterStarts, chapterTitles, title? }. The format is
// chosen by the extension of the name (a two-part one such as ".fb2.zip" first); the key that names the document's saved progress is made
// of the extension, a hash of the name and the size, all computed before reading.
import { toNFC } from '../core/text.js';
import { documentTitle, readAsText } from './common.js';
import { readText } from './text-service.js';
import { fromPDF } from './pdf.js';
import { fromEPUB } from './epub.js';
import { fromMOBI, fromRTF } from './mobi.js';
import { fromFB2, fromFB2Zip } from './fb2.js';
import { fromHTML } from './html.js';
import { fromMarkdown } from './markdown.js';
import { fromDOCX, fromODT } from './office.js';
import { checkFileSize, checkWordCount } from './limits.js';
import { FORMATS } from '../contract.js';
import { unsupportedFormat } from '../ui/messages.js';

export const UNSUPPORTED = unsupportedFormat();
const DEFAULT_NAME = 'documento';

// 32-bit FNV-1a over the UTF-16 code units of the text, in lower-case hex.
export function simpleHash(text) {
  let h = 0x811c9dc5;
  for (let k = 0; k < text.length; k++) {
    h ^= text.charCodeAt(k);
    h = Math.imul(h, 16777619);
  }
  return (h >>> 0).toString(16);
}

// The part of the name after its last full stop (the whole name when it has
// none), in lower case by the locale-independent Unicode mapping.
export function lowerCaseAfterLastDot(name) {
  return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
}

function docKeyOf(name, size) {
  return `${lowerCaseAfterLastDot(name)}:${simpleHash(name)}:${size}`;
}

// Every loader takes the file and an options object { signal, onProgress, onPiece }:
// an AbortSignal that ends the load early (it rejects with the signal's reason),
// onProgress(done, total) called as pages or chapters are read, and, when the
// caller shows a document while it loads, onPiece(piece) for each piece of text
// read so far: { text, chapterStarts?, chapterTitles? } (starts counted from the
// piece's first word), or { prepared } when the loader prepared it already. The
// result then says `final: 'pieces'` when the pieces are the whole document (its
// text may be null); otherwise its text replaces them.

// Plain text: decoded (byte order mark or UTF-8) and brought to NFC, nothing else;
// no chapter starts, so the engine guesses them from heading lines. Read in
// pieces when the caller takes them: the pieces are then the whole document.
export async function fromTXT(file, { signal, onPiece, onProgress } = {}) {
  if (onPiece) {
    await readText(file, { signal, onPiece: (prepared) => onPiece({ prepared }), onProgress });
    return { text: null, chapterStarts: [], final: 'pieces' };
  }
  return { text: toNFC(await readAsText(file)), chapterStarts: [] };
}

// The loader of each format the contract lists, by extension. A Map, so that names
// such as "x.constructor" find nothing.
const LOADERS = {
  pdf: fromPDF, epub: fromEPUB, txt: fromTXT, mobi: fromMOBI, rtf: fromRTF, fb2: fromFB2, fb2zip: fromFB2Zip,
  html: fromHTML, markdown: fromMarkdown, docx: fromDOCX, odt: fromODT,
};
const DISPATCH = new Map(FORMATS.map((f) => {
  if (!Object.hasOwn(LOADERS, f.loader)) throw new Error(`no loader ${f.loader} for .${f.ext}`);
  return [f.ext, LOADERS[f.loader]];
}));
const TWO_PART = FORMATS.filter((f) => f.ext.includes('.')).map((f) => f.ext);

function loaderFor(name) {
  const lower = name.toLowerCase();
  const twoPart = TWO_PART.find((ext) => lower.endsWith(`.${ext}`));
  return DISPATCH.get(twoPart ?? lowerCaseAfterLastDot(name));
}

// Throws what the open flow refuses a file for before reading a byte of it: its
// format (by name) and its size. Also asked before a file is fetched at all.
function checkBeforeReading(name, size) {
  const loader = loaderFor(name);
  if (!loader) throw new Error(UNSUPPORTED);
  checkFileSize(lowerCaseAfterLastDot(name), size);
  return loader;
}

// A file the desktop host offers, being fetched, as the loaders take it: `offer` gives
// its name, size and modification time, `bytes` the promise of its bytes. A loader
// that reads a file whole reads these very bytes from a stand-in with the File's name,
// size and time, made at once: the load starts (its line shows) while the bytes are
// under way, and no File is made of them (that would copy them to another process of
// WebKit's and read them back from there). None of those loaders hands its bytes on to
// a worker, so every read gives the same bytes. A text file is read in slices and a
// PDF by the host's helper where it lies: they become a File once the bytes are in, so
// that their bytes leave the page. Rejects, as the stand-in's reads do, as `bytes` does.
class FetchedFile {
  #bytes;

  constructor(bytes, name, size, lastModified) {
    this.#bytes = bytes;
    this.name = name;
    this.size = size;
    this.lastModified = lastModified;
    this.type = '';
  }

  arrayBuffer() {
    return this.#bytes;
  }
}

async function fileOfOffer(offer, bytes) {
  const { name } = offer;
  const lastModified = Number.isFinite(offer.modified) ? offer.modified : Date.now();
  const loader = loaderFor(name);
  if (!loader || loader === fromTXT || loader === fromPDF || !Number.isFinite(offer.size)) {
    return new File([await bytes], name, { lastModified });
  }
  bytes.catch(() => {}); // a load given up before its first read reads nothing
  return new FetchedFile(bytes, name, offer.size, lastModified);
}

async function loadFile(file, options = {}) {
  const name = file.name || DEFAULT_NAME;
  const docKey = docKeyOf(name, file.size);
  const loader = checkBeforeReading(name, file.size);
  const opts = options || {};
  const given = opts.onPiece;
  // Pieces go out with the name and key of their document.
  const onPiece = given && ((piece) => given(piece, docKey, name));
  const { text, chapterStarts, chapterTitles, final, title } = await loader(file, { ...opts, onPiece });
  opts.signal?.throwIfAborted();
  if (text != null) checkWordCount(text);
  const doc = { name, text, docKey, chapterStarts, chapterTitles: chapterTitles || [] };
  if (final !== undefined) doc.final = final;
  // The document's own title (EPUB dc:title, PDF Title), when it has one.
  const shown = documentTitle(title);
  if (shown !== '') doc.title = shown;
  return doc;
}

export const Loaders = { loadFile, checkBeforeReading, fileOfOffer };
