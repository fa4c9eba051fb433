// Chapters from an EPUB's table of contents: the top-level entries of its
// navigation document (the `nav` marked as the table of contents, or the first
// `nav`) or of its NCX `navMap`, each a label and a target (an archive path and a
// fragment), and the rule that turns the entries' positions in the text into
// chapter starts and titles.
import { resolvePath, entryNameOf } from './epub-paths.js';

const OPS = 'http://www.idpf.org/2007/ops';

const label = (el) => (el ? el.textContent.replace(/\s+/g, ' ').trim() : '');
const childrenNamed = (el, name) => [...el.children].filter((c) => c.localName === name);

function tocNav(doc) {
  const navs = [...doc.getElementsByTagNameNS('*', 'nav')];
  const isToc = (n) => (n.getAttributeNS(OPS, 'type') || n.getAttribute('epub:type') || '').split(/\s+/).includes('toc');
  return navs.find(isToc) || navs[0] || null;
}

// The top-level entries [{ label, target }] of a parsed navigation document or NCX
// file at archive path `navPath`; `target` is { name, fragment }, the entry name it
// points to (percent-decoded) and the fragment (or ''), or null when the entry
// points nowhere.
export function tocEntries(doc, navPath) {
  if (!doc?.documentElement) return [];
  const base = navPath.slice(0, navPath.lastIndexOf('/') + 1);
  const target = (href) => {
    if (!href || href.includes('://')) return null;
    const hash = href.indexOf('#');
    const file = hash < 0 ? href : href.slice(0, hash);
    let fragment = hash < 0 ? '' : href.slice(hash + 1);
    try { fragment = decodeURIComponent(fragment); } catch { return null; }
    const name = file ? entryNameOf(resolvePath(base, file)) : entryNameOf(navPath);
    return name === null ? null : { name, fragment };
  };
  const navMap = doc.getElementsByTagNameNS('*', 'navMap')[0];
  if (navMap) {
    return childrenNamed(navMap, 'navPoint').map((p) => {
      const text = childrenNamed(p, 'navLabel')[0];
      const content = childrenNamed(p, 'content')[0];
      return { label: label(text && (childrenNamed(text, 'text')[0] || text)), target: target(content?.getAttribute('src')) };
    });
  }
  const nav = tocNav(doc);
  const list = nav && childrenNamed(nav, 'ol')[0];
  if (!list) return [];
  return childrenNamed(list, 'li').map((li) => {
    const a = childrenNamed(li, 'a')[0];
    return { label: label(a || childrenNamed(li, 'span')[0]), target: target(a?.getAttribute('href')) };
  });
}

// Chapter starts and titles from entries [{ label, position }] whose position is a
// word index in the text (null where the entry maps to none). At least two distinct
// positions are needed, or the result is null. Entries are ordered by position
// (ties kept in their order) and an entry at the position of an earlier one is
// dropped; the text before the first entry, if any, is a chapter without a title.
export function chaptersFromToc(entries) {
  const mapped = entries.filter((e) => Number.isInteger(e.position) && e.position >= 0)
    .map((e, k) => ({ ...e, k }))
    .sort((a, b) => a.position - b.position || a.k - b.k);
  const starts = [];
  const titles = [];
  for (const e of mapped) {
    if (starts.length > 0 && starts[starts.length - 1] === e.position) continue;
    starts.push(e.position);
    titles.push(e.label || null);
  }
  if (starts.length < 2) return null;
  if (starts[0] !== 0) {
    starts.unshift(0);
    titles.unshift(null);
  }
  return { chapterStarts: starts, chapterTitles: titles };
}
