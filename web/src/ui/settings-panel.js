// The "⚙️ Ajustes" panel: a modal dialog with the reader's settings, each applied
// the moment it changes and stored at once. Opened by its button, closed by
// Escape or "Cerrar"; keyboard focus stays inside it while it is open.
import { readSettings, writeSettings } from './settings.js';

// The page's own list, as the body's: the system face first (named by the desktop
// host in --system-font where the engine does not resolve system-ui).
const SYSTEM_FONTS = 'var(--system-font, system-ui), "Segoe UI", Roboto, Ubuntu, Cantarell, Arial';
// Each face of "Letra" and the families after it for any letter it lacks. The
// system face has none: the stage keeps the page's list.
const FACES = Object.freeze({
  system: null,
  atkinson: { face: '"Atkinson Hyperlegible"', rest: SYSTEM_FONTS },
  opendyslexic: { face: '"OpenDyslexic"', rest: SYSTEM_FONTS },
  literata: { face: '"Literata"', rest: SYSTEM_FONTS },
  mono: { face: '"JetBrains Mono"', rest: 'ui-monospace, monospace' },
});

// els = { button, dialog, words, rhythm, warmup, font, neighbours, stage, faces };
// `faces` (optional) is the style element with the bundled faces' rules, switched
// on when a bundled face is first chosen.
// RSVP is the engine, pivot the alignment (alignPivot), fonts the document's
// FontFaceSet (optional).
export function wireSettings({ els, RSVP, pivot, storage, fonts }) {
  const { button, dialog, words, rhythm, warmup, font, neighbours, stage, faces } = els;
  let settings = readSettings(storage);

  // A bundled face is fetched the first time it is chosen; the stage takes it once
  // it is in, so that the words are measured in the face they are drawn in. A
  // later choice wins over one still loading.
  let wanted = '';
  function useFamily(family) {
    if (wanted !== family || stage.style.fontFamily === family) return;
    stage.style.fontFamily = family;
    pivot.alignPivot();
  }
  function applyFont(name) {
    const choice = FACES[name];
    const family = choice ? `${choice.face}, ${choice.rest}` : '';
    wanted = family;
    if (family && faces) faces.media = 'all';
    // Only the chosen face is loaded: a font list with var() in it is no font to load.
    if (!family || !fonts || typeof fonts.load !== 'function') useFamily(family);
    else fonts.load(`700 32px ${choice.face}`).then(() => useFamily(family), () => useFamily(family));
  }

  function apply(s) {
    RSVP.setPacing({ wordsPerFlash: s.wordsPerFlash, naturalRhythm: s.naturalRhythm, warmup: s.warmup });
    applyFont(s.font);
    stage.classList.toggle('neighbours', s.neighbours);
  }

  function show(s) {
    words.value = String(s.wordsPerFlash);
    rhythm.checked = s.naturalRhythm;
    warmup.checked = s.warmup;
    font.value = s.font;
    neighbours.checked = s.neighbours;
  }

  function changed() {
    settings = {
      wordsPerFlash: Number(words.value),
      naturalRhythm: rhythm.checked,
      warmup: warmup.checked,
      font: font.value,
      neighbours: neighbours.checked,
    };
    apply(settings);
    writeSettings(storage, settings);
  }

  show(settings);
  apply(settings);
  for (const el of [words, rhythm, warmup, font, neighbours]) el.addEventListener('change', changed);
  button.addEventListener('click', () => {
    show(settings);
    if (!dialog.open) dialog.showModal();
  });
  // The neighbouring words show only while playing.
  RSVP.onChange((s) => stage.classList.toggle('playing', Boolean(s.playing)));
  return { get settings() { return settings; } };
}
