// The "🔎 Buscar" overlay: a field whose text is looked for among the loaded
// document's words as it is typed (see core/search.js), and the matches listed with
// a few words of context and their percentage. Enter or a click jumps to a match
// and closes the overlay; F3 and Shift+F3 go to the next and previous match from
// the word on screen, with the overlay open or not.
import { createSearchIndex, findMatches, nextMatch } from '../core/search.js';
import { percentOf } from './toc.js';

// Matches listed at most; the count covers them all.
const LISTED = 200;
const CONTEXT_BEFORE = 4;
const CONTEXT_AFTER = 6;

// "N coincidencias" (the listed part said when it is not all).
export function countText(total, listed = Math.min(total, LISTED)) {
  if (total === 0) return 'Sin coincidencias';
  const all = total === 1 ? '1 coincidencia' : `${total.toLocaleString('es-ES')} coincidencias`;
  return listed < total ? `${all} (se muestran las ${listed} primeras)` : all;
}

// The words around a match: { before, match, after } as text.
export function contextOf(words, { index, words: span }) {
  const from = Math.max(0, index - CONTEXT_BEFORE);
  const to = Math.min(words.length, index + span + CONTEXT_AFTER);
  return {
    before: `${from > 0 ? '… ' : ''}${words.slice(from, index).join(' ')}`,
    match: words.slice(index, index + span).join(' '),
    after: `${words.slice(index + span, to).join(' ')}${to < words.length ? ' …' : ''}`,
  };
}

// els = { overlay, input, count, list, button }; `RSVP` gives the state and seek().
// Gives { isOpen, open, close, step(backward) }.
export function createSearchPanel({ overlay, input, count, list, button }, RSVP) {
  let index = null; // the folded words of the document searched last
  let matches = [];
  let query = '';
  const doc = overlay.ownerDocument;

  const indexNow = () => {
    const { words } = RSVP.state;
    // A document still arriving in pieces grows: its index is made again.
    if (!index || index.words !== words || index.count !== words.length) {
      index = { ...createSearchIndex(words), count: words.length };
      matches = [];
      query = '';
    }
    return index;
  };

  const isOpen = () => !overlay.hidden;
  const close = () => { overlay.hidden = true; };
  const jump = (i) => {
    close();
    RSVP.seek(i);
  };

  function row(match) {
    const item = doc.createElement('button');
    item.type = 'button';
    item.className = 'search-row';
    item.dataset.index = String(match.index);
    const { before, match: found, after } = contextOf(RSVP.state.words, match);
    const text = doc.createElement('span');
    text.className = 'search-context';
    const mark = doc.createElement('mark');
    mark.textContent = found;
    text.append(`${before} `, mark, ` ${after}`);
    const percent = doc.createElement('span');
    percent.className = 'search-percent';
    percent.textContent = percentOf(match.index, RSVP.state.words.length);
    item.append(text, percent);
    return item;
  }

  function run() {
    query = input.value;
    matches = query.trim() ? findMatches(indexNow(), query) : [];
    count.textContent = query.trim() ? countText(matches.length) : '';
    list.replaceChildren(...matches.slice(0, LISTED).map(row));
  }

  const open = () => {
    indexNow();
    overlay.hidden = false;
    input.focus();
    input.select();
  };

  // To the next (or previous) match from the word on screen.
  function step(backward = false) {
    if (!index || index.words !== RSVP.state.words || index.count !== RSVP.state.words.length || !query.trim()) {
      if (!isOpen()) open();
      return;
    }
    const m = nextMatch(matches, RSVP.state.shown, backward);
    if (m) RSVP.seek(m.index);
  }

  input.addEventListener('input', run);
  list.addEventListener('click', (e) => {
    const item = e.target.closest?.('.search-row');
    if (item) jump(Number(item.dataset.index));
  });
  overlay.addEventListener('click', (e) => { if (e.target === overlay) close(); });
  overlay.addEventListener('keydown', (e) => {
    // Keys typed here stay here: the reading shortcuts do not see them.
    e.stopPropagation();
    const rows = [...list.children];
    const at = rows.indexOf(doc.activeElement);
    if (e.key === 'Escape') {
      e.preventDefault();
      close();
    } else if (e.key === 'F3') {
      e.preventDefault();
      step(e.shiftKey);
    } else if (e.key === 'Enter' && doc.activeElement === input) {
      e.preventDefault();
      // The first match from the word on screen on.
      const m = nextMatch(matches, RSVP.state.shown - 1);
      if (m) jump(m.index);
    } else if (e.key === 'ArrowDown' && rows.length > 0) {
      e.preventDefault();
      rows[Math.min(at + 1, rows.length - 1)].focus();
    } else if (e.key === 'ArrowUp' && at >= 0) {
      e.preventDefault();
      if (at === 0) input.focus();
      else rows[at - 1].focus();
    } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'f') {
      e.preventDefault();
      input.focus();
      input.select();
    }
  });
  button.addEventListener('click', open);
  return { isOpen, open, close, step };
}
