// The text around the current word while the reader is paused, with a line of
// this session's reading under it. It follows the engine only through its
// notifications: nothing here runs during playback ticks.
import { sentenceIndexAt } from '../core/sentences.js';
import { formatETA } from '../core/timing.js';

const CONTEXT_MAX_WORDS = 80;

function isStart(starts, k, n) {
  if (k === 0 || k >= n) return true;
  const s = sentenceIndexAt(starts, k);
  return s >= 0 && starts[s] === k;
}

// The stretch of words [from, to) shown around word k of an n-word list: k's
// sentence, with the sentence before and the one after when each fits in `max`
// words. A sentence longer than `max` is cut to a window around k. `cutBefore`
// and `cutAfter` tell whether an end falls inside a sentence. Null when n is 0.
export function contextRange(starts, n, k, max = CONTEXT_MAX_WORDS) {
  if (n === 0) return null;
  const at = Math.min(Math.max(k, 0), n - 1);
  const s = Math.max(0, sentenceIndexAt(starts, at));
  const a = starts.length ? starts[s] : 0;
  const b = s + 1 < starts.length ? starts[s + 1] : n;
  let from = a;
  let to = b;
  if (b - a > max) {
    from = Math.max(a, Math.min(at - Math.floor(max / 3), b - max));
    to = from + max;
  } else {
    if (s > 0 && to - starts[s - 1] <= max) from = starts[s - 1];
    const after = s + 2 < starts.length ? starts[s + 2] : n;
    if (b < n && after - from <= max) to = after;
  }
  return { from, to, cutBefore: !isStart(starts, from, n), cutAfter: !isStart(starts, to, n) };
}

// Whole numbers with a dot between thousands, as Spanish writes them: 4.230.
export function formatCount(n) {
  return String(Math.trunc(n)).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
}

// "Esta sesión: 4.230 palabras · 12:05 · 351 ppm reales": words shown while
// playing, the time spent playing (whole seconds, rounded down) and their ratio.
export function sessionText(words, playMs) {
  const rate = playMs > 0 ? Math.round(words / (playMs / 60000)) : 0;
  const noun = words === 1 ? 'palabra' : 'palabras';
  return `Esta sesión: ${formatCount(words)} ${noun} · ${formatETA(Math.floor(playMs / 1000) * 1000)} · ${formatCount(rate)} ppm reales`;
}

// Counts the words shown while playing and the time spent playing, from the
// engine's notifications. A new word list starts a new session. A run of
// playback shows the words from where it started (or from where a movement
// put it) up to the index it had reached; `movedFrom` tells how far it had
// come before a movement, and `shown` equals `i` only right after a render
// that did not advance.
export function createSession(now) {
  let words = null;
  let count = 0;
  let playMs = 0;
  let since = null;
  let runFrom = 0;
  let last = null;

  function update(s) {
    const t = now();
    if (s.words !== words) {
      words = s.words;
      count = 0;
      playMs = 0;
      since = null;
    }
    const moved = s.shown === s.i && (!last || last.i !== s.i || last.movedFrom !== s.movedFrom);
    if (since !== null) {
      if (!s.playing) {
        count += Math.max(0, s.i - runFrom);
        playMs += t - since;
        since = null;
      } else if (moved) {
        count += Math.max(0, s.movedFrom - runFrom);
        runFrom = s.i;
      }
    } else if (s.playing) {
      since = t;
      runFrom = s.shown;
    }
    last = { i: s.i, movedFrom: s.movedFrom };
  }

  return {
    update,
    read: () => ({ words: count, playMs: playMs + (since === null ? 0 : now() - since) }),
  };
}

// The end (exclusive) of the words on screen: the whole group when several words
// are shown at a time.
const shownEndOf = (s) => Math.max(s.shown + 1, s.shownEnd ?? 0);

// els = { stage, box (#context), text, session }; `seek(i)` moves the engine.
export function createContext({ els, seek, now }) {
  const { stage, box, text, session } = els;
  const tracker = createSession(now);
  let shownWords = null;
  let shownAt = -1;
  let shownEnd = -1;

  // The room under the word line changes with the font size and the window.
  const view = stage.ownerDocument.defaultView;
  if (view && typeof view.ResizeObserver === 'function') {
    const watch = new view.ResizeObserver(() => { if (!box.hidden) fitHeight(); });
    watch.observe(stage);
    if (stage.parentElement) watch.observe(stage.parentElement);
  }

  box.addEventListener('click', (e) => {
    const span = e.target.closest && e.target.closest('span[data-i]');
    if (span) seek(Number(span.dataset.i));
  });

  // Keeps the box between the word line and the bottom of the display area
  // (above its meta corner), scrolling inside itself when the text is longer.
  function fitHeight() {
    const wrap = stage.parentElement;
    const meta = wrap && wrap.querySelector('.meta');
    if (!wrap || !meta) return;
    const room = meta.getBoundingClientRect().top - stage.getBoundingClientRect().bottom
      - (box.offsetTop - stage.offsetHeight) - session.offsetHeight - 12;
    text.style.maxHeight = `${Math.max(48, Math.floor(room))}px`;
    const cur = text.querySelector('.current');
    if (cur) {
      const top = cur.offsetTop - text.offsetTop;
      if (top < text.scrollTop || top + cur.offsetHeight > text.scrollTop + text.clientHeight) {
        text.scrollTop = Math.max(0, top - text.clientHeight / 2);
      }
    }
  }

  function build(s) {
    const r = contextRange(s.sentenceStarts, s.words.length, s.shown);
    const doc = box.ownerDocument;
    const frag = doc.createDocumentFragment();
    if (r.cutBefore) frag.append('… ');
    for (let k = r.from; k < r.to; k++) {
      if (k > r.from) frag.append(' ');
      const span = doc.createElement('span');
      span.dataset.i = String(k);
      span.textContent = s.words[k];
      if (k >= s.shown && k < shownEndOf(s)) span.className = 'current';
      frag.append(span);
    }
    if (r.cutAfter) frag.append(' …');
    text.replaceChildren(frag);
    text.scrollTop = 0;
    shownWords = s.words;
    shownAt = s.shown;
    shownEnd = shownEndOf(s);
  }

  function onChange(s) {
    tracker.update(s);
    if (s.playing || s.words.length === 0) {
      box.hidden = true;
      shownWords = null;
      return;
    }
    let changed = box.hidden;
    if (s.words !== shownWords || s.shown !== shownAt || shownEndOf(s) !== shownEnd) {
      build(s);
      changed = true;
    }
    const { words, playMs } = tracker.read();
    const line = sessionText(words, playMs);
    if (session.textContent !== line) {
      session.textContent = line;
      changed = true;
    }
    box.hidden = false;
    // Fitting reads the layout: only when the box shows something new (a change
    // of rate, for one, changes nothing in it).
    if (changed) fitHeight();
  }

  return { onChange };
}
