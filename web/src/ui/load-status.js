// The progress line shown while a document loads: what is being read, how far it
// has got, and the button that abandons the load. Progress reports can come once
// per page; the line is redrawn at most once per animation frame.
import { lowerCaseAfterLastDot } from '../intake/loaders.js';
import { FORMATS } from '../contract.js';
import { groupDigits } from './messages.js';

// The part a format is read in ("página"), for the formats that count their parts,
// and the formats the host converts first.
const UNITS = new Map(FORMATS.filter((f) => f.unit).map((f) => [f.ext, f.unit]));
const CONVERTING = new Set(FORMATS.filter((f) => f.convert).map((f) => f.ext));

// The line's text for a file of extension `ext`, with `done` of `total` parts
// read (total 0 while the count is not known yet).
export function loadText(ext, done, total) {
  const unit = UNITS.get(ext);
  if (unit && total > 0) {
    return `Leyendo ${unit} ${groupDigits(Math.min(done + 1, total))} de ${groupDigits(total)}…`;
  }
  return CONVERTING.has(ext) ? 'Convirtiendo con ebook-convert…' : 'Leyendo archivo…';
}

// box: the element shown while loading; bar: the progressbar element inside it;
// requestFrame: window.requestAnimationFrame (or a stand-in).
export function createLoadStatus({ box, bar, requestFrame }) {
  let ext = '';
  let latest = null; // [done, total] not drawn yet
  let frame = false;
  let active = false;

  function draw(done, total) {
    bar.textContent = loadText(ext, done, total);
    if (total > 0) {
      bar.setAttribute('aria-valuenow', String(done));
      bar.setAttribute('aria-valuemax', String(total));
      bar.style.setProperty('--done', `${(100 * done) / total}%`);
    } else {
      bar.removeAttribute('aria-valuenow');
      bar.removeAttribute('aria-valuemax');
      bar.style.setProperty('--done', '0%');
    }
  }

  function onFrame() {
    frame = false;
    if (!active || !latest) return;
    const [done, total] = latest;
    latest = null;
    draw(done, total);
  }

  return {
    start(name) {
      ext = lowerCaseAfterLastDot(name);
      active = true;
      latest = null;
      draw(0, 0);
      box.hidden = false;
    },
    update(done, total) {
      if (!active) return;
      latest = [done, total];
      if (!frame) {
        frame = true;
        requestFrame(onFrame);
      }
    },
    end() {
      active = false;
      latest = null;
      box.hidden = true;
    },
  };
}
