// The "📑 Índice" overlay: one row per chapter with its title ("Capítulo N" where
// it has none), the percentage of the text where it starts and the time to reach
// it from the word on screen at the rate in force; the current chapter is marked.
// Enter or a click jumps to a chapter's start; Escape or a click beside the list
// closes it. A document without chapters shows one row, "Documento completo".
import { formatETA } from '../core/timing.js';

const fromSuffix = (suffix, i) => (suffix && i >= 0 && i < suffix.length ? suffix[i] : 0);

export const WHOLE_DOCUMENT = 'Documento completo';

// The percentage of `count` words that come before word `index`, whole, as "N %".
export function percentOf(index, count) {
  return `${count > 0 ? Math.floor((100 * index) / count) : 0} %`;
}

// The index of the chapter that holds word `position`.
function chapterAt(starts, position) {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >>> 1;
    if (starts[mid] <= position) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// The rows of the overlay, from the engine's state: { title, start, percent, eta,
// current }. `eta` is the time to reach the chapter ("" for chapters already
// begun); `remaining(i)` is the reading time from word i to the end at the rate in
// force (the engine's suffix sums unless given).
export function tocRows({ words, chapterStarts, chapterTitles = [], suffix, shown }, remaining = null) {
  const count = words.length;
  const starts = chapterStarts.length > 0 ? chapterStarts : [0];
  const current = chapterAt(starts, shown);
  const left = remaining || ((i) => fromSuffix(suffix, i));
  const here = left(shown);
  return starts.map((start, k) => {
    const named = chapterTitles[k];
    let title = typeof named === 'string' && named !== '' ? named : `Capítulo ${k + 1}`;
    if (starts.length === 1 && title !== named) title = WHOLE_DOCUMENT;
    return {
      title,
      start,
      percent: percentOf(start, count),
      eta: start > shown ? formatETA(here - left(start)) : '',
      current: k === current,
    };
  });
}

// els = { overlay, list, button }; `RSVP` gives the state and seek(). Gives
// { isOpen, open, close }.
export function createToc({ overlay, list, button }, RSVP) {
  const isOpen = () => !overlay.hidden;
  const close = () => {
    overlay.hidden = true;
    list.replaceChildren();
  };
  const jump = (start) => {
    close();
    RSVP.seek(start);
  };
  const open = () => {
    const doc = overlay.ownerDocument;
    // An engine that tells the time left from any word itself is asked for it.
    const remaining = typeof RSVP.remainingFrom === 'function' ? (i) => RSVP.remainingFrom(i) : null;
    const rows = tocRows(RSVP.state, remaining);
    const items = rows.map((row) => {
      const item = doc.createElement('button');
      item.type = 'button';
      item.className = row.current ? 'toc-row current' : 'toc-row';
      if (row.current) item.setAttribute('aria-current', 'true');
      item.dataset.start = String(row.start);
      const title = doc.createElement('span');
      title.className = 'toc-title';
      title.textContent = row.title;
      const percent = doc.createElement('span');
      percent.className = 'toc-percent';
      percent.textContent = row.percent;
      const eta = doc.createElement('span');
      eta.className = 'toc-eta';
      eta.textContent = row.eta;
      item.append(title, percent, eta);
      return item;
    });
    list.replaceChildren(...items);
    overlay.hidden = false;
    const mark = items.find((_, k) => rows[k].current) || items[0];
    mark?.focus();
    mark?.scrollIntoView?.({ block: 'center' });
  };
  list.addEventListener('click', (e) => {
    const row = e.target.closest?.('.toc-row');
    if (row) jump(Number(row.dataset.start));
  });
  overlay.addEventListener('click', (e) => { if (e.target === overlay) close(); });
  // Keys pressed in the overlay stay there: the reading shortcuts do not see them.
  overlay.addEventListener('keydown', (e) => {
    e.stopPropagation();
    const rows = [...list.children];
    const at = rows.indexOf(overlay.ownerDocument.activeElement);
    const move = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10 }[e.key];
    if (e.key === 'Escape' || e.key === 't') {
      e.preventDefault();
      close();
    } else if (move && rows.length > 0) {
      e.preventDefault();
      rows[Math.min(Math.max((at < 0 ? 0 : at) + move, 0), rows.length - 1)].focus();
    } else if (e.key === 'Home' || e.key === 'End') {
      e.preventDefault();
      rows[e.key === 'Home' ? 0 : rows.length - 1]?.focus();
    }
  });
  button.addEventListener('click', open);
  return { isOpen, open, close };
}
