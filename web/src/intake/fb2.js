// FictionBook 2 books (.fb2, and .fb2.zip holding one): the text of their bodies,
// each section opening a chapter titled with its title. The description (the
// book's metadata) and the binaries (pictures) give no text. Sections of the first
// two levels open chapters, as "#" and "##" headings do in the other formats;
// deeper ones stay inside theirs.
import { walkMarkup, declaredEncoding } from './markup.js';
import { createChapters } from './chapters.js';
import { decodeMarkup, readAsArrayBuffer } from './common.js';
import { openZip } from './zip-file.js';
import { checkXmlSource } from './xml-guard.js';

const local = (name) => name.slice(name.indexOf(':') + 1);
const BLOCKS = new Set(['p', 'v', 'subtitle', 'text-author', 'empty-line', 'title', 'epigraph', 'cite',
  'poem', 'stanza', 'section', 'body', 'table', 'tr', 'date']);
const SKIPPED = new Set(['description', 'binary', 'stylesheet']);

const NO_FB2 = 'El archivo ZIP no contiene ningún libro FB2.';

// { text, chapterStarts, chapterTitles } of an FB2 source.
export function fb2Text(source) {
  const out = createChapters();
  const open = []; // local names of the open elements
  let skipping = 0;
  let depth = 0; // of sections
  const opensChapter = () => depth <= 2;
  walkMarkup(source, {
    open(qname) {
      const name = local(qname);
      const parent = open[open.length - 1];
      open.push(name);
      if (skipping || SKIPPED.has(name)) { skipping++; return; }
      if (name === 'section' && ++depth && opensChapter()) out.chapter();
      if (BLOCKS.has(name)) out.line();
      if (name === 'title' && parent === 'section' && opensChapter()) out.beginTitle();
    },
    close(qname) {
      const name = local(qname);
      // Elements left open inside this one close with it.
      const at = open.lastIndexOf(name);
      if (at < 0) return;
      while (open.length > at) {
        const closing = open.pop();
        if (skipping) { skipping--; continue; }
        if (closing === 'title' && open[open.length - 1] === 'section' && opensChapter()) out.endTitle();
        if (closing === 'section') depth--;
        if (BLOCKS.has(closing)) out.line();
      }
    },
    text(data) { if (!skipping) out.text(data); },
  });
  return out.finish();
}

function decoded(bytes) {
  return decodeMarkup(bytes, declaredEncoding(bytes));
}

// A book that declares XML entities is refused, as in every other XML format.
export async function fromFB2(file) {
  const source = decoded(new Uint8Array(await readAsArrayBuffer(file)));
  return fb2Text(checkXmlSource(source, file.name || 'documento', 'FB2'));
}

// A zipped FB2: the first entry whose name ends in ".fb2".
export async function fromFB2Zip(file) {
  const archive = await openZip(await readAsArrayBuffer(file), 'FB2');
  const name = archive.names.find((n) => n.toLowerCase().endsWith('.fb2'));
  if (!name) throw new Error(NO_FB2);
  return fb2Text(await archive.readText(name));
}
