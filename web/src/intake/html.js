// HTML documents (.html, .htm, .xhtml): the visible text of the body, each h1 and
// h2 opening a chapter titled with its text.
import { walkMarkup } from './markup.js';
import { createChapters } from './chapters.js';
import { BLOCK_ELEMENTS, decodeMarkup, readAsArrayBuffer } from './common.js';
import { declaredEncoding } from './markup.js';

// Elements whose content is never shown.
const HIDDEN = new Set(['head', 'script', 'style', 'noscript', 'template', 'title', 'iframe', 'object']);
const CHAPTER_HEADINGS = new Set(['h1', 'h2']);

// { text, chapterStarts, chapterTitles } of an HTML source.
export function htmlText(source) {
  const out = createChapters();
  let skip = null; // { name, depth } of the hidden element being skipped
  walkMarkup(source, {
    open(name, attrs) {
      if (skip) {
        if (name === skip.name) skip.depth++;
        return;
      }
      if (HIDDEN.has(name) || Object.hasOwn(attrs, 'hidden')) {
        skip = { name, depth: 1 };
        return;
      }
      if (name === 'br') { out.line(); return; }
      if (CHAPTER_HEADINGS.has(name)) { out.chapter(); out.beginTitle(); }
      if (BLOCK_ELEMENTS.has(name)) out.line();
    },
    close(name) {
      if (skip) {
        if (name === skip.name && --skip.depth === 0) skip = null;
        return;
      }
      if (CHAPTER_HEADINGS.has(name)) out.endTitle();
      if (BLOCK_ELEMENTS.has(name)) out.line();
    },
    text(data) { if (!skip) out.text(data); },
  }, { html: true });
  return out.finish();
}

export async function fromHTML(file) {
  const bytes = new Uint8Array(await readAsArrayBuffer(file));
  return htmlText(decodeMarkup(bytes, declaredEncoding(bytes)));
}
