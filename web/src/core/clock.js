// Timers and a clock that a dialog can hold. While held, no timer callback runs:
// callbacks that fall due are kept and run, in the order they fell due, when the
// last hold is released; cancelling one that is kept drops it. The clock stands
// still while held, so a playback chain paced on it resumes where it stopped
// instead of racing to catch up. In a browser the blocking dialogs already stop
// everything; inside the desktop host the dialogs answer asynchronously and this
// is what keeps the engine's ticks and saves from running meanwhile.

export function createHoldableClock({ setTimeout, clearTimeout, now }) {
  let held = 0;
  let heldSince = 0;
  let heldTotal = 0;
  let nextId = 1;
  const armed = new Map(); // our id -> platform timer id
  const due = new Map(); // our id -> callback that fell due while held

  const timers = {
    setTimeout(fn, ms) {
      const id = nextId++;
      armed.set(id, setTimeout(() => {
        armed.delete(id);
        if (held > 0) due.set(id, fn);
        else fn();
      }, ms));
      return id;
    },
    clearTimeout(id) {
      if (armed.has(id)) {
        clearTimeout(armed.get(id));
        armed.delete(id);
      }
      due.delete(id);
    },
  };

  return {
    timers,
    now: () => (held > 0 ? heldSince : now()) - heldTotal,
    get held() { return held > 0; },
    hold() {
      if (held++ === 0) heldSince = now();
    },
    release() {
      if (held === 0 || --held > 0) return;
      heldTotal += now() - heldSince;
      for (const [id, fn] of due) {
        due.delete(id);
        fn();
        if (held > 0) return; // a callback took a new hold: the rest waits for it
      }
    },
  };
}
