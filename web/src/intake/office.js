// Word-processor documents: DOCX (the paragraphs of word/document.xml, Heading 1
// and Heading 2 paragraphs opening chapters) and ODT (the paragraphs and headings
// of content.xml, headings of outline level 1 and 2 opening chapters). Deleted
// revisions, field codes, comments and notes give no text.
import { walkMarkup } from './markup.js';
import { createChapters } from './chapters.js';
import { readAsArrayBuffer } from './common.js';
import { openZip } from './zip-file.js';

const missing = (kind, entry) => `El ${kind} está dañado: le falta ${entry}.`;

// --- DOCX -----------------------------------------------------------------

// Outline levels (0 for Heading 1) of the paragraph styles in styles.xml, by style
// id: from the style's name ("heading 1") or its own outline level.
function docxHeadingStyles(stylesXml) {
  const levels = new Map();
  if (!stylesXml) return levels;
  let style = null;
  walkMarkup(stylesXml, {
    open(name, attrs) {
      if (name === 'w:style') style = attrs['w:type'] === 'paragraph' ? attrs['w:styleId'] : null;
      else if (style && name === 'w:name') {
        const m = /^heading\s*(\d)$/i.exec(attrs['w:val'] || '');
        if (m) levels.set(style, Number(m[1]) - 1);
      } else if (style && name === 'w:outlineLvl' && !levels.has(style)) {
        levels.set(style, Number(attrs['w:val']));
      }
    },
    close(name) { if (name === 'w:style') style = null; },
    text() {},
  });
  return levels;
}

const DOCX_SKIPPED = new Set(['w:del', 'w:instrText', 'w:delText', 'w:commentReference', 'mc:Fallback']);

export function docxText(documentXml, stylesXml) {
  const levels = docxHeadingStyles(stylesXml);
  const out = createChapters();
  let skipping = 0;
  let inText = false;
  // The paragraphs being read, innermost last (a text box holds paragraphs of its
  // own inside one): { parts, level }.
  const paragraphs = [];
  const addText = (s) => {
    const p = paragraphs[paragraphs.length - 1];
    if (p) p.parts.push(s);
    else out.text(s);
  };
  const styleLevel = (id = '') => levels.get(id) ?? Number(/^heading(\d)$/i.exec(id)?.[1]) - 1;
  walkMarkup(documentXml, {
    open(name, attrs) {
      const p = paragraphs[paragraphs.length - 1];
      if (skipping || DOCX_SKIPPED.has(name)) skipping++;
      else if (name === 'w:p') paragraphs.push({ parts: [], level: null });
      else if (name === 'w:pStyle' && p) p.level = styleLevel(attrs['w:val']);
      else if (name === 'w:outlineLvl' && p) p.level = Number(attrs['w:val']);
      else if (name === 'w:t') inText = true;
      else if (name === 'w:tab') addText('\t');
      else if (name === 'w:br' || name === 'w:cr') addText('\n');
    },
    close(name) {
      if (skipping) { skipping--; return; }
      if (name === 'w:t') inText = false;
      else if (name === 'w:p' && paragraphs.length > 0) {
        const p = paragraphs.pop();
        const heading = p.level === 0 || p.level === 1;
        if (heading) { out.chapter(); out.beginTitle(); }
        out.text(p.parts.join(''));
        if (heading) out.endTitle();
        out.line();
      }
    },
    text(data) { if (inText && !skipping) addText(data); },
  });
  return out.finish();
}

export async function fromDOCX(file) {
  const archive = await openZip(await readAsArrayBuffer(file), 'DOCX');
  const document = await archive.readText('word/document.xml');
  if (document === null) throw new Error(missing('DOCX', 'word/document.xml'));
  return docxText(document, await archive.readText('word/styles.xml'));
}

// --- ODT ------------------------------------------------------------------

const ODT_SKIPPED = new Set(['office:annotation', 'text:note', 'text:tracked-changes', 'office:meta',
  'office:styles', 'office:automatic-styles', 'office:font-face-decls', 'text:sequence-decls']);
const ODT_BLOCKS = new Set(['text:p', 'text:h', 'text:list-item', 'table:table-cell']);

function odtText(contentXml) {
  const out = createChapters();
  let skipping = 0;
  let heading = false;
  walkMarkup(contentXml, {
    open(name, attrs) {
      if (skipping || ODT_SKIPPED.has(name)) { skipping++; return; }
      if (name === 'text:h') {
        const level = Number(attrs['text:outline-level'] || 1);
        heading = level === 1 || level === 2;
        if (heading) { out.chapter(); out.beginTitle(); }
      }
      if (ODT_BLOCKS.has(name)) out.line();
      if (name === 'text:s') out.text(' '.repeat(Math.min(Number(attrs['text:c']) || 1, 100)));
      else if (name === 'text:tab') out.text('\t');
      else if (name === 'text:line-break') out.line();
    },
    close(name) {
      if (skipping) { skipping--; return; }
      if (name === 'text:h' && heading) { out.endTitle(); heading = false; }
      if (ODT_BLOCKS.has(name)) out.line();
    },
    text(data) { if (!skipping) out.text(data); },
  });
  return out.finish();
}

export async function fromODT(file) {
  const archive = await openZip(await readAsArrayBuffer(file), 'ODT');
  const content = await archive.readText('content.xml');
  if (content === null) throw new Error(missing('ODT', 'content.xml'));
  return odtText(content);
}
