// The colour theme: chosen once at start (stored choice, else the system's
// preference), switched by the theme button, remembered under "tessal-theme".

const THEME_KEY = 'tessal-theme';

function readStored(storage) {
  try {
    return storage ? storage.getItem(THEME_KEY) : null;
  } catch {
    return null; // storage that cannot be read at all counts as nothing stored
  }
}

function prefersLight(matchMedia) {
  try {
    return Boolean(matchMedia && matchMedia('(prefers-color-scheme: light)').matches);
  } catch {
    return false;
  }
}

// Sets up the theme and wires the theme button. `doc` is the page's document.
export function ThemeInit({ doc = document, storage = globalThis.localStorage, matchMedia = globalThis.matchMedia?.bind(globalThis) } = {}) {
  const root = doc.documentElement;
  const meta = doc.querySelector('meta[name="theme-color"]');

  function apply(t) {
    root.setAttribute('data-theme', t);
    if (meta) meta.setAttribute('content', getComputedStyle(root).getPropertyValue('--bg').trim());
    try { storage.setItem(THEME_KEY, t); } catch { /* the theme on screen still changes */ }
  }

  const stored = readStored(storage);
  if (typeof stored === 'string' && stored !== '') apply(stored);
  else apply(prefersLight(matchMedia) ? 'light' : 'dark');

  doc.getElementById('btnTheme').addEventListener('click', () => {
    apply(root.getAttribute('data-theme') === 'light' ? 'dark' : 'light');
  });
  return { apply };
}
