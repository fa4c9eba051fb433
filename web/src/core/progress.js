// Progress store: the reading position and rate of each document, saved under
// "tessal-progress:" + document key as {"i":…,"wpm":…,"ts":…}, and read back on
// request. Storage failures never reach the reader.
//
// When a save is written: a movement or a playback tick arms a save that waits
// until the position has stopped changing for 300 ms, but no pending save waits
// longer than 2 s, so continuous playback writes at least every 2 s; a pause
// writes at once, and a load or a page that goes away writes the pending save.

const PROGRESS_PREFIX = 'tessal-progress:';
const SAVE_DELAY_MS = 300;
const SAVE_MAX_WAIT_MS = 2000;

// The saves of one reader. `read()` gives what a save records and when it may be
// written: { docKey, i, wpm, playing }. The saver owns its one timer.
// `env` = { storage, timers: { setTimeout, clearTimeout }, now, dateNow }: `now`
// is the monotonic clock the timers run on, `dateNow` the wall clock of `ts`.
export function createSaver(read, { storage, timers, now, dateNow }) {
  const { setTimeout: arm, clearTimeout: cancel } = timers;
  let timer = null; // the pending save's timer
  let firstArmed = 0; // now() when the pending save was first armed
  let lastWrite = -Infinity; // now() of the last write

  function write() {
    lastWrite = now();
    const { docKey, i, wpm } = read();
    if (!docKey) return;
    const record = JSON.stringify({ i, wpm, ts: Math.floor(dateNow()) });
    try {
      storage.setItem(PROGRESS_PREFIX + docKey, record);
    } catch {
      // Full or unavailable storage: the reading goes on without this save.
    }
  }

  function drop() {
    if (timer == null) return false;
    cancel(timer);
    timer = null;
    return true;
  }

  // Arms (or re-arms) the one pending save. The record is built when it is
  // written, from the position and rate at that moment.
  function schedule() {
    const t = now();
    if (timer == null) firstArmed = t;
    else cancel(timer);
    // While playing, the wait counts from the previous write (when that was
    // recent), so that the writes of continuous playback are at most 2 s apart.
    const anchor = read().playing && firstArmed - lastWrite < SAVE_MAX_WAIT_MS ? lastWrite : firstArmed;
    const delay = Math.min(SAVE_DELAY_MS, anchor + SAVE_MAX_WAIT_MS - t);
    timer = arm(() => {
      timer = null;
      write();
    }, Math.max(0, Math.ceil(delay)));
  }

  // Writes the pending save now, if there is one.
  function flush() {
    if (drop()) write();
  }

  // Writes now, replacing the pending save if there is one.
  function saveNow() {
    drop();
    write();
  }

  // The pending save's timer, or null.
  const pending = () => timer;

  return { schedule, flush, saveNow, pending };
}

// Reads the stored record of the document `docKey` and applies it through the
// engine's own `setWPM` (when the record holds a numeric rate) and `seek`.
// Gives false, changing nothing, when there is no usable record.
export function resumeIfAvailable(docKey, storage, { setWPM, seek }) {
  if (!docKey) return false;
  let record;
  try {
    const raw = storage.getItem(PROGRESS_PREFIX + docKey);
    if (raw == null || raw === '') return false;
    record = JSON.parse(raw);
  } catch {
    return false;
  }
  if (record === null) return false;
  // Anything but an object (a bare number, a text) has no members; arrays have
  // no member "i" or "wpm" of their own.
  const has = (name) => typeof record === 'object' && Object.hasOwn(record, name);
  const index = has('i') ? record.i : 0;
  if (has('wpm') && typeof record.wpm === 'number') setWPM(record.wpm);
  seek(index);
  return true;
}
