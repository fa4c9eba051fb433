// Draws the engine's view: the word split around its pivot letter, the position
// slider, the "i / N" readout and the time left; then has the word aligned.
import { splitForDisplay } from '../core/text.js';
import { formatETA } from '../core/timing.js';

// Puts a text into a display element only when it differs from what the element
// shows: an equal text (the remaining time changes about once a second) would
// still replace the element's text node and call for a new layout.
function writeText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}

// `els` holds the elements left, pivotChar, right, progressLabel, eta and seek,
// and optionally before and after, the dimmed neighbouring words;
// `align` places the drawn word on the centre line (the pivot's alignWord), and
// `ahead(text)` (the pivot's measureAhead) is handed the words shown next.
// Returns render(view). A view is either a word: { word, index, count,
// remainingMs, next }, or the time left alone: { remainingMs } (a change of rate).
export function createWordDisplay(els, align = () => {}, ahead = null) {
  const { left, pivotChar, right, progressLabel, eta, seek, before, after } = els;

  return function render(view) {
    if (view.word !== undefined) {
      const parts = splitForDisplay(view.word);
      writeText(left, parts.left);
      writeText(pivotChar, parts.pivot);
      writeText(right, parts.right);
      // The range's end first: a value past the old end would be clamped.
      const max = Math.max(0, view.count - 1);
      if (String(seek.max) !== String(max)) seek.max = max;
      seek.value = view.index;
      writeText(progressLabel, `${view.index} / ${view.count}`);
      if (before) writeText(before, view.before ?? '');
      if (after) writeText(after, view.after ?? '');
    }
    writeText(eta, formatETA(view.remainingMs));
    if (view.word !== undefined) {
      align();
      if (ahead && view.next) ahead(view.next);
    }
  };
}
