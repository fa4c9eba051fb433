// Test doubles for the engine's surroundings: a manual clock with one-shot timers,
// a localStorage-like store, and display elements that keep the last value written.
import { createRSVP } from '../../src/core/engine.js';
import { createWordDisplay } from '../../src/display/word.js';

// Timers on a manual clock. Like a browser, a timer's delay is cut to whole
// milliseconds. `lateness(delay)` adds extra ms to a timer's due time, to play a
// browser whose timers fire late. Timers due together fire in arming order.
export function fakeClock({ lateness = () => 0 } = {}) {
  let t = 0;
  let seq = 0;
  const pending = new Map();
  const clock = {
    now: () => t,
    setTimeout(fn, ms) {
      const delay = Math.max(0, Math.trunc(Number(ms) || 0));
      const id = ++seq;
      pending.set(id, { fn, due: t + delay + lateness(delay) });
      return id;
    },
    clearTimeout(id) {
      pending.delete(id);
    },
    pendingCount: () => pending.size,
    // Moves the clock forward by `ms`, running every timer that falls due on the way.
    advance(ms) {
      const target = t + ms;
      for (;;) {
        let nextId = null;
        let next = null;
        for (const [id, timer] of pending) {
          if (timer.due <= target && (next === null || timer.due < next.due)) {
            nextId = id;
            next = timer;
          }
        }
        if (next === null) break;
        pending.delete(nextId);
        t = Math.max(t, next.due);
        next.fn();
      }
      t = target;
    },
  };
  return clock;
}

export function fakeStorage(initial = {}) {
  const data = new Map(Object.entries(initial));
  const store = {
    data,
    writes: [],
    failWrites: false,
    failReads: false,
    getItem(key) {
      if (store.failReads) throw new Error('SecurityError');
      return data.has(key) ? data.get(key) : null;
    },
    setItem(key, value) {
      if (store.failWrites) throw new Error('QuotaExceededError');
      store.writes.push([key, value]);
      data.set(key, String(value));
    },
  };
  return store;
}

const element = () => ({ textContent: '' });

// An engine drawing into fake elements through the page's word display. Counts
// renders (the alignment runs at the end of each), notifications and
// chapter-button refreshes, and records what each render showed.
export function makeEngine({ lateness, storage = fakeStorage(), epoch = 1_700_000_000_000 } = {}) {
  const clock = fakeClock({ lateness });
  const display = {
    left: element(), pivotChar: element(), right: element(), progressLabel: element(), eta: element(),
    seek: { max: 0, value: 0 },
  };
  const log = { renders: [], emits: [], chapterButtons: [] };
  const word = () => display.left.textContent + display.pivotChar.textContent + display.right.textContent;
  const R = createRSVP({
    render: createWordDisplay(display, () => log.renders.push({ at: clock.now(), word: word(), label: display.progressLabel.textContent })),
    storage,
    timers: { setTimeout: clock.setTimeout, clearTimeout: clock.clearTimeout },
    now: clock.now,
    dateNow: () => epoch + clock.now(),
    updateChapterButtons: (starts) => log.chapterButtons.push([...starts]),
  });
  R.onChange((s) => log.emits.push(s));
  return { R, clock, display, storage, log, word, epoch };
}

// A text of n words "w0 w1 …" on one line.
export const wordsText = (n) => Array.from({ length: n }, (_, k) => `w${k}`).join(' ');

// The built-in demonstration text the page ships.
export { DEMO_TEXT as DEMO } from '../../src/ui/demo.js';
