// The "Recientes" shelf: the documents the reader opened, most recently read first,
// shown in the stage whenever no document is open and, over an open one, from the
// "📚 Recientes" button. An entry reopens its document at the saved place without
// the resume question (the user chose to continue), offers the way back to the
// furthest point reached, and can be removed; the whole list can be emptied.
//
// How an entry reopens its document: a kept text from the kept-text store (the
// host's in the desktop app, IndexedDB in a browser); in the
// desktop app, the host re-offers the file it remembers for the key (the page never
// sees a path); in a browser, a file handle kept from a drop, or else the file
// picker, continuing only when the picked file is the same document.
//
// The shelf follows the engine through its notifications, never during playback.
import {
  cleanEntries, entryView, formatOf, furthestOffer, lastReadText, parseRecord, removeEntry, touchEntry,
} from '../core/shelf.js';
import { formatETA } from '../core/timing.js';
import { CONFIRM_CLEAR_SHELF, FILE_MISSING, backToFurthest, continueReading, textGone } from './messages.js';
import { offeredFile } from './outside-files.js';

const SHELF_KEY = 'tessal-shelf';
const PROGRESS_PREFIX = 'tessal-progress:';
const UPDATE_DELAY_MS = 400;
// Entries drawn at once, and then per batch.
const FIRST_BATCH = 16;
const LATER_BATCH = 48;

const elementOf = (doc, tag, className, text) => {
  const el = doc.createElement(tag);
  if (className) el.className = className;
  if (text != null) el.textContent = text;
  return el;
};

// deps = { doc, els: { shelf, list, empty, clear, recent, resume, furthest },
//   storage, RSVP, now() (wall clock), openFile(file, how), openText(text, name, how),
//   pickFile() (the page's file picker), checkBeforeReading(name, size) (throws the
//   refusal of a file too large or of an unknown format), fileOfOffer(offer, bytes)
//   (an offered file, its bytes under way, as the loaders take it),
//   dialogs: { showMessage, askConfirm },
//   host (the desktop bridge, or null), kept (kept texts), handles (file handles) }
export function createShelf(deps) {
  const { doc, els, storage, RSVP, now, dialogs, host, kept, handles } = deps;
  let entries = read();
  const missing = new Map(); // key → last folder, for files the host no longer finds
  let overlay = false;
  let startOffer = false; // the start-up button is offered
  let picking = null; // the entry whose file the picker is asked for
  let pending = null; // the update waiting for the position to settle
  let shownKey; // the document whose opening the shelf was told of
  let lastDocKey = null;
  let drawn = 0; // counts the list's drawings: a later one stops the batches of an earlier one
  let openedSinceStart = null; // in the desktop app, until the host has said what it keeps

  function read() {
    try {
      return cleanEntries(JSON.parse(storage.getItem(SHELF_KEY) || '[]'));
    } catch {
      return [];
    }
  }

  function write() {
    try {
      storage.setItem(SHELF_KEY, JSON.stringify(entries));
    } catch {
      // Full or unavailable storage: the shelf lives on for this run.
    }
  }

  function recordOf(key) {
    try {
      return parseRecord(storage.getItem(PROGRESS_PREFIX + key));
    } catch {
      return null;
    }
  }

  const entryOf = (key) => entries.find((e) => e.key === key);
  const titleOf = (e) => e.title || e.key;
  const hasDocument = () => Boolean(RSVP.state.docKey);

  // The position, rate and time left of the open document as an entry records them.
  function here() {
    const s = RSVP.state;
    const i = Math.min(s.i, s.words.length);
    return { i, wpm: s.wpm, ms: i < s.words.length ? RSVP.remainingFrom(i) : 0 };
  }

  function renderEntry(e) {
    const view = entryView(e, recordOf(e.key));
    const li = elementOf(doc, 'li', 'shelf-entry');
    li.dataset.key = e.key;
    const open = elementOf(doc, 'button', 'shelf-open');
    open.type = 'button';
    open.append(elementOf(doc, 'span', 'shelf-title', titleOf(e)));
    const meta = elementOf(doc, 'span', 'shelf-meta');
    meta.append(
      elementOf(doc, 'span', 'shelf-format', formatOf(e)),
      elementOf(doc, 'span', 'shelf-left', `⏳ ${formatETA(view.leftMs)}`),
      elementOf(doc, 'span', 'shelf-when', lastReadText(e.ts, now())),
    );
    const bar = elementOf(doc, 'span', 'shelf-bar');
    bar.setAttribute('role', 'progressbar');
    bar.setAttribute('aria-valuemin', '0');
    bar.setAttribute('aria-valuemax', '100');
    bar.setAttribute('aria-valuenow', String(view.percent));
    bar.style.setProperty('--done', `${view.percent}%`);
    open.append(meta, bar, elementOf(doc, 'span', 'shelf-percent', `${view.percent} %`));
    li.append(open);
    const actions = elementOf(doc, 'span', 'shelf-actions');
    if (missing.has(e.key)) {
      const folder = missing.get(e.key);
      li.classList.add('missing');
      li.append(elementOf(doc, 'span', 'shelf-missing', folder ? `${FILE_MISSING} · ${folder}` : FILE_MISSING));
      actions.append(button('shelf-find', 'Buscar…'));
    }
    const far = furthestOffer(e, view.i);
    if (far) actions.append(button('shelf-furthest', backToFurthest(far.percent)));
    actions.append(button('shelf-remove', 'Quitar'));
    li.append(actions);
    return li;
  }

  function button(className, text) {
    const b = elementOf(doc, 'button', `btn ${className}`, text);
    b.type = 'button';
    return b;
  }

  function renderResume() {
    const first = entries[0];
    els.resume.hidden = !(startOffer && first && !hasDocument());
    if (!els.resume.hidden) {
      els.resume.textContent = continueReading(titleOf(first), entryView(first, recordOf(first.key)).percent);
    }
  }

  // `through`: the index of an entry that must be drawn at once.
  function render(through = 0) {
    const visible = overlay || !hasDocument();
    els.shelf.hidden = !visible;
    els.shelf.classList.toggle('overlay', overlay);
    if (els.recent) els.recent.setAttribute('aria-expanded', String(overlay));
    renderResume();
    const batch = ++drawn;
    if (!visible) return;
    // The first entries at once; the rest a batch at a time after the next paint, so
    // that a long shelf shows as fast as a short one.
    const list = entries;
    // A button of the list that has the keyboard focus keeps it across the redraw
    // (the same button of the same entry), so that an update while the shelf is open
    // does not send the focus back to the page.
    const active = doc.activeElement;
    const focusedLi = active && els.list.contains(active) ? active.closest('li[data-key]') : null;
    const keep = focusedLi && { key: focusedLi.dataset.key, kind: [...active.classList].find((c) => c.startsWith('shelf-')) };
    const keepAt = keep ? list.findIndex((e) => e.key === keep.key) : -1;
    const append = (from, to, replace) => {
      if (batch !== drawn) return; // drawn again meanwhile
      const frag = doc.createDocumentFragment();
      for (let k = from; k < to; k++) frag.append(renderEntry(list[k]));
      if (replace) els.list.replaceChildren(frag);
      else els.list.append(frag);
      if (to < list.length) setTimeout(() => append(to, Math.min(to + LATER_BATCH, list.length), false), 0);
    };
    append(0, Math.min(Math.max(FIRST_BATCH, through + 1, keepAt + 1), list.length), true);
    if (keepAt >= 0) {
      const li = els.list.querySelector(`li[data-key="${CSS.escape(keep.key)}"]`);
      const target = li && ((keep.kind && li.querySelector(`.${keep.kind}`)) || li.querySelector('.shelf-open'));
      if (target) target.focus();
    }
    els.empty.hidden = entries.length > 0;
    els.clear.hidden = entries.length === 0;
  }

  function save() {
    write();
    render();
  }

  // Notes the document just shown: a new entry, or its entry moved to the front.
  function opened(loaded, file, how) {
    startOffer = false;
    if (!loaded.docKey) return;
    openedSinceStart?.add(loaded.docKey);
    missing.delete(loaded.docKey);
    const update = { key: loaded.docKey, ts: now(), count: RSVP.state.words.length, at: here() };
    update.title = loaded.title || how.name || loaded.name;
    if (how.text) update.text = true;
    entries = touchEntry(entries, update);
    shownKey = loaded.docKey;
    if (how.replaces && how.replaces !== loaded.docKey && entryOf(how.replaces)) remove(how.replaces);
    else save();
    if (!how.text) {
      if (host) {
        const args = { key: loaded.docKey, name: file.name, size: file.size, modified: file.lastModified };
        host.core.invoke('recent_note', args).catch(() => {});
      }
      if (how.handle && handles) {
        Promise.resolve(how.handle).then((h) => h && handles.put(loaded.docKey, h)).catch(() => {});
      }
    }
  }

  // Keeps the open document's entry in step with its position once it has settled.
  function flush() {
    if (!pending) return;
    clearTimeout(pending.timer);
    const { key, at } = pending;
    pending = null;
    if (!entryOf(key)) return;
    entries = touchEntry(entries, { key, at, ts: now() });
    write();
    if (!els.shelf.hidden) render();
  }

  function onChange(s) {
    if (s.docKey !== lastDocKey) {
      lastDocKey = s.docKey;
      if (s.docKey !== shownKey) close();
      render();
    }
    showFurthest(s);
    if (s.playing || !s.docKey || s.docKey !== shownKey || !entryOf(s.docKey)) return;
    if (pending) clearTimeout(pending.timer);
    pending = { key: s.docKey, at: here(), timer: setTimeout(flush, UPDATE_DELAY_MS) };
  }

  // The paused context's way back, while the position lies far behind the furthest point.
  function showFurthest(s) {
    const btn = els.furthest;
    if (!btn) return;
    const e = !s.playing && s.docKey && s.docKey === shownKey ? entryOf(s.docKey) : null;
    const far = e && furthestOffer(e, s.shown);
    btn.hidden = !far;
    if (far) {
      btn.textContent = backToFurthest(far.percent);
      btn.dataset.i = String(far.i);
    }
  }

  async function remove(key) {
    const text = entryOf(key)?.text;
    entries = removeEntry(entries, key);
    missing.delete(key);
    save();
    if (text) {
      kept?.remove(key).catch(() => {});
      return;
    }
    if (host) host.core.invoke('recent_forget', { key }).catch(() => {});
    handles?.remove(key).catch(() => {});
  }

  async function clear() {
    if (!(await dialogs.askConfirm(CONFIRM_CLEAR_SHELF))) return;
    entries = [];
    missing.clear();
    save();
    if (host) host.core.invoke('recent_clear', {}).catch(() => {});
    handles?.clear().catch(() => {});
    kept?.clear().catch(() => {});
  }

  // Texts that the kept-text store let go take their entries with them.
  function dropTexts(keys) {
    const before = entries.length;
    entries = entries.filter((e) => !(e.text && keys.includes(e.key)));
    if (entries.length !== before) save();
  }

  function pickFor(e) {
    picking = e.key;
    deps.pickFile();
  }

  // Reopens an entry's document at its saved place; gives once its flow has ended.
  // The shelf stays open until it is known that a document will open: a file that
  // has gone is said so in its entry.
  async function reopen(e) {
    const how = { expectKey: e.key };
    if (e.text) {
      const text = await kept?.get(e.key).catch(() => null);
      if (text == null) {
        await remove(e.key);
        await dialogs.showMessage(textGone());
        return;
      }
      close();
      await deps.openText(text, e.title, how);
      return;
    }
    if (host) {
      let answer;
      try {
        answer = await host.core.invoke('recent_open', { key: e.key });
      } catch (error) {
        await dialogs.showMessage(String(error));
        return;
      }
      if (answer && answer.missing) {
        missing.set(e.key, answer.folder || '');
        render();
        if (!els.shelf.hidden) focusEntry(e.key, '.shelf-find');
        return;
      }
      if (answer && answer.url) {
        close();
        const file = await fetchOffer(answer);
        // A file changed since is another document: it opens with the question, and
        // its new entry takes the place of the old one.
        if (file) await deps.openFile(file, answer.changed ? { replaces: e.key } : how);
        return;
      }
    }
    const handle = handles ? await handles.get(e.key).catch(() => null) : null;
    if (handle) {
      const file = await fileOfHandle(handle);
      if (file) {
        close();
        await deps.openFile(file, { ...how, handle });
        return;
      }
    }
    close();
    pickFor(e);
  }

  // A re-offered file is judged by its format and size (the host tells them) before
  // a byte of it is fetched, as a file named on the command line is. A book's load
  // starts while its bytes are under way.
  const fetchOffer = (offer) => offeredFile(offer, {
    fetch: (url) => fetch(url), showMessage: (text) => dialogs.showMessage(text),
    checkBeforeReading: deps.checkBeforeReading, fileOfOffer: deps.fileOfOffer,
  }, FILE_MISSING);

  async function fileOfHandle(handle) {
    try {
      const options = { mode: 'read' };
      if (typeof handle.queryPermission === 'function' && (await handle.queryPermission(options)) !== 'granted'
          && (await handle.requestPermission(options)) !== 'granted') return null;
      return await handle.getFile();
    } catch {
      return null; // moved, deleted or refused: the picker asks instead
    }
  }

  async function furthest(e) {
    if (RSVP.state.docKey !== e.key) await reopen(e);
    if (RSVP.state.docKey === e.key) RSVP.seek(e.furthest);
  }

  function open() {
    overlay = true;
    render();
    focusEntry(null);
  }

  function close() {
    if (!overlay) return;
    overlay = false;
    render();
  }

  function focusEntry(key, selector = '.shelf-open') {
    const at = key ? entries.findIndex((e) => e.key === key) : 0;
    if (at >= els.list.children.length) render(at); // not drawn yet
    const li = key ? els.list.querySelector(`li[data-key="${CSS.escape(key)}"]`) : els.list.querySelector('li');
    const target = li && (li.querySelector(selector) || li.querySelector('.shelf-open'));
    if (target) target.focus();
  }

  // Clicks on the list: which entry, and which of its buttons.
  els.list.addEventListener('click', (event) => {
    const li = event.target.closest('li[data-key]');
    const e = li && entryOf(li.dataset.key);
    if (!e) return;
    const b = event.target.closest('button');
    if (!b) return;
    if (b.classList.contains('shelf-remove')) remove(e.key);
    else if (b.classList.contains('shelf-find')) pickFor(e);
    else if (b.classList.contains('shelf-furthest')) furthest(e);
    else reopen(e);
  });

  // Arrows and Home/End move between entries, Delete removes the focused one;
  // Enter is the focused button's own. Keys used here do not reach the reader's
  // shortcuts.
  els.shelf.addEventListener('keydown', (event) => {
    const opens = [...els.list.querySelectorAll('.shelf-open')];
    const li = event.target.closest && event.target.closest('li[data-key]');
    const at = li ? opens.indexOf(li.querySelector('.shelf-open')) : -1;
    let to = null;
    if (event.key === 'ArrowDown') to = at + 1;
    else if (event.key === 'ArrowUp') to = at < 0 ? opens.length - 1 : at - 1;
    else if (event.key === 'Home') to = 0;
    else if (event.key === 'End') to = opens.length - 1;
    if (to !== null) {
      event.preventDefault();
      opens[Math.max(0, Math.min(to, opens.length - 1))]?.focus();
    } else if (event.key === 'Delete' && li) {
      event.preventDefault();
      const next = li.nextElementSibling || li.previousElementSibling;
      const nextKey = next && next.dataset.key;
      remove(li.dataset.key).then(() => { if (nextKey) focusEntry(nextKey); else els.clear.focus(); });
    } else if (!(event.key === ' ' || event.key === 'Enter' || event.key === 'Tab')) {
      return;
    }
    event.stopPropagation();
  });

  // Escape or a click outside closes the overlay.
  doc.addEventListener('keydown', (event) => {
    if (overlay && event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      close();
      els.recent?.focus();
    }
  }, true);
  doc.addEventListener('click', (event) => {
    if (overlay && !els.shelf.contains(event.target) && !(els.recent && els.recent.contains(event.target))) close();
  });

  els.clear.addEventListener('click', () => clear());
  els.resume.addEventListener('click', () => { if (entries[0]) reopen(entries[0]); });
  els.recent?.addEventListener('click', () => { if (overlay) close(); else open(); });
  els.furthest?.addEventListener('click', () => {
    const i = Number(els.furthest.dataset.i);
    if (Number.isFinite(i)) RSVP.seek(i);
  });

  render();

  // In the desktop app the host owns the list of opened files and the kept texts: an
  // entry for a file or a text it has not kept (its state was lost or damaged) goes.
  // A document opened meanwhile (a file or text given at start-up) stays: it may not
  // have reached the host yet.
  if (host) {
    const known = (keys) => (Array.isArray(keys) ? new Set(keys) : null);
    openedSinceStart = new Set();
    Promise.all([
      host.core.invoke('recent_keys', {}).then(known, () => null),
      (kept ? kept.keys() : Promise.resolve(null)).then(known, () => null),
    ]).then(([files, texts]) => {
      const fresh = openedSinceStart;
      openedSinceStart = null;
      const keeps = (e) => fresh.has(e.key) || (e.text ? !texts || texts.has(e.key) : !files || files.has(e.key));
      const before = entries.length;
      entries = entries.filter(keeps);
      if (entries.length !== before) save();
    });
  }

  return {
    onChange,
    opened,
    flush,
    dropTexts,
    render,
    // At start-up with no file given: the most recent entry as one large button.
    offerContinue() {
      if (hasDocument() || entries.length === 0) return;
      startOffer = true;
      renderResume();
      els.resume.focus();
    },
    // What a file chosen in the picker continues, when the shelf asked for it.
    takePicked() {
      const key = picking;
      picking = null;
      return key ? { expectKey: key } : {};
    },
    forgetPicked() { picking = null; },
  };
}
