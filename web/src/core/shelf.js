// The shelf of recent documents, as data: one entry per document the reader
// opened, the most recently read first, at most SHELF_MAX of them. An entry keeps
// only what the progress record lacks: the title, the format, the word count, the
// time left when the entry was last updated, the furthest point reached, and when
// it was last read. Position and rate come from the progress record.
//
// Entry: { key, title, format, count, at: { i, wpm, ms }, furthest, ts, text? }
//   `at` is the position, rate and time left (ms) when the entry was last updated;
//   `text` is true for a pasted or piped text, whose words the page keeps itself.

import { LIMITS } from '../contract.js';

export const SHELF_MAX = LIMITS.shelfEntries;
// A position more than this many words behind the furthest point offers the way back.
const FURTHEST_GAP = 100;

const MONTHS = ['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sept', 'oct', 'nov', 'dic'];
const DAY_MS = 24 * 60 * 60 * 1000;

const localDay = (ms) => {
  const d = new Date(ms);
  return Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / DAY_MS;
};

// When a document was last read, counted in the reader's calendar days: "hoy",
// "ayer", "hace 3 días" up to six days, then the date ("4 mar 2026").
export function lastReadText(ts, now) {
  const days = localDay(now) - localDay(ts);
  if (days <= 0) return 'hoy';
  if (days === 1) return 'ayer';
  if (days < 7) return `hace ${days} días`;
  const d = new Date(ts);
  return `${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}

// The format shown for a document key: its extension in capitals; "Texto" for a
// pasted or piped text.
export function formatOf(entry) {
  if (entry.text) return 'Texto';
  const ext = String(entry.key).split(':')[0];
  return ext ? ext.toUpperCase() : '?';
}

const isEntry = (e) => e && typeof e === 'object' && typeof e.key === 'string' && e.key !== ''
  && Number.isFinite(e.ts);

// A stored list read back: anything that is not an entry is dropped, a key is kept
// once (its first, most recent, place), and the list is cut to SHELF_MAX.
export function cleanEntries(list) {
  if (!Array.isArray(list)) return [];
  const seen = new Set();
  const out = [];
  for (const e of list) {
    if (!isEntry(e) || seen.has(e.key)) continue;
    seen.add(e.key);
    out.push(e);
  }
  return out.sort((a, b) => b.ts - a.ts).slice(0, SHELF_MAX);
}

// The list with `update` merged into the entry of its key (a new entry when there
// is none), that entry first. The furthest point only ever grows. Entries beyond
// SHELF_MAX (the least recently read) drop off.
export function touchEntry(entries, update) {
  const old = entries.find((e) => e.key === update.key);
  const merged = { ...old, ...update };
  merged.furthest = Math.max(old?.furthest ?? 0, update.furthest ?? 0, update.at?.i ?? 0);
  return [merged, ...entries.filter((e) => e.key !== update.key)].slice(0, SHELF_MAX);
}

export function removeEntry(entries, key) {
  return entries.filter((e) => e.key !== key);
}

// Position and rate of the progress record (its text), when it holds them.
export function parseRecord(raw) {
  if (typeof raw !== 'string' || raw === '') return null;
  try {
    const r = JSON.parse(raw);
    if (!r || typeof r !== 'object' || !Number.isFinite(r.i)) return null;
    return { i: r.i, wpm: Number.isFinite(r.wpm) ? r.wpm : null };
  } catch {
    return null;
  }
}

const percentOf = (i, count) => (count > 0 ? Math.floor((Math.min(Math.max(i, 0), count) * 100) / count) : 0);

// What an entry shows, from the entry and its progress record ({ i, wpm } or null):
// { i, percent, leftMs }. The time left is the one noted with the entry, moved to the
// record's position and rate in proportion when the record is newer than the entry.
export function entryView(entry, record) {
  const count = entry.count || 0;
  const at = entry.at || { i: 0, wpm: 400, ms: 0 };
  const i = record ? Math.min(Math.max(Math.trunc(record.i), 0), count) : at.i;
  const wpm = record?.wpm || at.wpm;
  let leftMs = at.ms;
  if (i !== at.i || wpm !== at.wpm) {
    const wordsLeft = count - at.i;
    const perWord = wordsLeft > 0 ? at.ms / wordsLeft : 60000 / wpm;
    leftMs = perWord * (count - i) * (at.wpm / wpm);
  }
  return { i, percent: percentOf(i, count), leftMs: Math.max(0, leftMs) };
}

// The furthest point as { i, percent } when position `i` lies more than
// FURTHEST_GAP words behind it; otherwise null.
export function furthestOffer(entry, i) {
  const far = entry?.furthest ?? 0;
  if (!(far - i > FURTHEST_GAP)) return null;
  return { i: far, percent: percentOf(far, entry.count || 0) };
}
