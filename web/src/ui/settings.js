// The reader's settings ("⚙️ Ajustes"): their defaults, which are the reader's
// behaviour without settings, and their storage under "tessal-settings" as one
// JSON object. Like the theme, storage that cannot be read or written changes
// nothing on screen: reading falls back to the defaults, a failed write is
// ignored, and no message is shown. Pure functions, no DOM.

export const SETTINGS_KEY = 'tessal-settings';

// The faces of "Letra": the system list first (the page's own font list), then
// the bundled faces by their family names.
const FONTS = Object.freeze(['system', 'atkinson', 'opendyslexic', 'literata', 'mono']);

export const DEFAULT_SETTINGS = Object.freeze({
  wordsPerFlash: 1,
  naturalRhythm: false,
  warmup: false,
  font: 'system',
  neighbours: false,
});

// A stored or entered value made valid: every field that is missing or not one
// of its choices takes its default.
function normalizeSettings(value) {
  const v = value && typeof value === 'object' ? value : {};
  const flag = (x, d) => (typeof x === 'boolean' ? x : d);
  const d = DEFAULT_SETTINGS;
  return {
    wordsPerFlash: [1, 2, 3].includes(v.wordsPerFlash) ? v.wordsPerFlash : d.wordsPerFlash,
    naturalRhythm: flag(v.naturalRhythm, d.naturalRhythm),
    warmup: flag(v.warmup, d.warmup),
    font: FONTS.includes(v.font) ? v.font : d.font,
    neighbours: flag(v.neighbours, d.neighbours),
  };
}

export function readSettings(storage) {
  try {
    const raw = storage ? storage.getItem(SETTINGS_KEY) : null;
    return normalizeSettings(raw == null ? null : JSON.parse(raw));
  } catch {
    return { ...DEFAULT_SETTINGS }; // unreadable storage or a damaged value
  }
}

export function writeSettings(storage, settings) {
  try {
    storage.setItem(SETTINGS_KEY, JSON.stringify(normalizeSettings(settings)));
  } catch {
    // the settings still apply for this run
  }
}
