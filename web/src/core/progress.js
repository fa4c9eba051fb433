// Progress store: the reading position and rate of each document, saved under
// "tessal-progress:" + document key as {"i":…,"wpm":…,"ts":…} after the position
// has stopped changing for 300 ms, and read back on request. Storage failures
// never reach the reader.

const PROGRESS_PREFIX = 'tessal-progress:';
const SAVE_DELAY_MS = 300;

// Arms (or re-arms) the one pending save of `state`. The record is built when
// the timer fires, from the position and rate at that moment.
// `env` = { storage, timers: { setTimeout, clearTimeout }, dateNow }.
export function scheduleSave(state, env) {
  const { setTimeout: arm, clearTimeout: cancel } = env.timers;
  if (state.saveTimer != null) cancel(state.saveTimer);
  state.saveTimer = arm(() => {
    state.saveTimer = null;
    saveNow(state, env);
  }, SAVE_DELAY_MS);
}

function saveNow(state, { storage, dateNow }) {
  if (!state.docKey) return;
  const record = JSON.stringify({ i: state.i, wpm: state.wpm, ts: Math.floor(dateNow()) });
  try {
    storage.setItem(PROGRESS_PREFIX + state.docKey, record);
  } catch {
    // Full or unavailable storage: the reading goes on without this save.
  }
}

// Reads the stored record of the loaded document and applies it through the
// engine's own `setWPM` (when the record holds a numeric rate) and `seek`.
// Gives false, changing nothing, when there is no usable record.
export function resumeIfAvailable(state, storage, { setWPM, seek }) {
  if (!state.docKey) return false;
  let record;
  try {
    const raw = storage.getItem(PROGRESS_PREFIX + state.docKey);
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
