// Markdown documents (.md): the text without its markup; "#" and "##" headings
// open chapters titled with their text. Code keeps its text; links keep their
// words, images and link definitions give none.
import { createChapters } from './chapters.js';
import { readAsText } from './common.js';
import { decodeEntities } from './markup.js';

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const ATX = /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?(?:[ \t]+#+)?[ \t]*$/;
const SETEXT = /^ {0,3}(=+|-+)[ \t]*$/;
const RULE = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const LINK_DEFINITION = /^ {0,3}\[[^\]]+\]:\s*\S/;
const TABLE_RULE = /^\s*\|?\s*:?-{2,}:?\s*(?:\|\s*:?-{2,}:?\s*)*\|?\s*$/;
const CONTAINER = /^(?: {0,3}>[ \t]?)*(?: {0,3}(?:[-*+]|\d{1,9}[.)])[ \t]+)?(?:\[[ xX]\][ \t]+)?/;

// Characters a backslash escapes, kept out of the inline rules by private-use stand-ins.
const ESCAPABLE = '\\`*_{}[]()#+-.!|>~<';
const escapeOf = (c) => String.fromCharCode(0xe000 + ESCAPABLE.indexOf(c));
const STAND_IN = /[\ue000-\ue013]/g;

// One line's inline markup removed.
export function inlineText(line) {
  return decodeEntities(line
    .replace(/\\([\\`*_{}[\]()#+\-.!|>~<])/g, (_, c) => escapeOf(c))
    .replace(/(`+)(.+?)\1/g, (_, __, code) => code.trim())
    .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
    .replace(/!\[[^\]]*\]\[[^\]]*\]/g, '')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\[[^\]]*\]/g, '$1')
    .replace(/<((?:https?|mailto|ftp):[^>\s]+)>/g, '$1')
    .replace(/<\/?[A-Za-z][^>]*>/g, '')
    .replace(/(\*\*|__)(?=\S)(.+?)(?<=\S)\1/g, '$2')
    .replace(/(^|[^\p{L}\p{N}])([*_])(?=\S)(.+?)(?<=\S)\2(?![\p{L}\p{N}])/gu, '$1$3')
    .replace(/~~(?=\S)(.+?)(?<=\S)~~/g, '$1')
    .replace(/\|/g, ' '), true)
    .replace(STAND_IN, (c) => ESCAPABLE[c.charCodeAt(0) - 0xe000]);
}

// Where the text starts after a YAML front matter block ("---", "key: value" lines,
// then "---" or "..."), which static site generators put before the text; 0 without one.
function frontMatterEnd(lines) {
  if (!/^---[ \t]*$/.test(lines[0] ?? '') || !/^[\w-]+[ \t]*:/.test(lines[1] ?? '')) return 0;
  const end = lines.findIndex((l, k) => k > 0 && /^(?:---|\.\.\.)[ \t]*$/.test(l));
  return end > 0 ? end + 1 : 0;
}

// { text, chapterStarts, chapterTitles } of a Markdown source.
export function markdownText(source) {
  const out = createChapters();
  const lines = String(source).replace(/\r\n?/g, '\n').split('\n');
  let fence = null;
  const heading = (level, text) => {
    if (level <= 2) { out.chapter(); out.beginTitle(); }
    out.text(inlineText(text));
    if (level <= 2) out.endTitle();
    out.line();
  };
  for (let k = frontMatterEnd(lines); k < lines.length; k++) {
    const line = lines[k];
    if (fence) {
      if (line.trimStart().startsWith(fence)) fence = null;
      else { out.text(line); out.line(); }
      continue;
    }
    const fenceMatch = FENCE.exec(line);
    if (fenceMatch) { fence = fenceMatch[1]; continue; }
    const atx = ATX.exec(line);
    if (atx) { heading(atx[1].length, atx[2] || ''); continue; }
    const next = lines[k + 1];
    const underline = next !== undefined && line.trim() !== '' && !RULE.test(line) ? SETEXT.exec(next) : null;
    if (underline && !CONTAINER.exec(line)[0]) {
      heading(underline[1][0] === '=' ? 1 : 2, line.trim());
      k++;
      continue;
    }
    if (RULE.test(line) || LINK_DEFINITION.test(line) || TABLE_RULE.test(line)) { out.line(); continue; }
    out.text(inlineText(line.replace(CONTAINER, '')));
    out.line();
  }
  return out.finish();
}

export async function fromMarkdown(file) {
  return markdownText(await readAsText(file));
}
