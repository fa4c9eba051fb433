// Wiring of the page's buttons, sliders and keyboard shortcuts to the engine.

// Which engine operation a key press asks for, or null. Space and the page keys
// are matched by physical key (so the keypad's page keys do not jump chapters),
// the arrows by key value (so the keypad's arrows step too). `prevent` tells
// whether the key's default action is suppressed.
export function shortcutFor(e) {
  if (e.code === 'Space') return { action: 'toggle', prevent: true };
  if (e.key === 'ArrowLeft') return { action: 'back', prevent: false };
  if (e.key === 'ArrowRight') return { action: 'forward', prevent: false };
  if (e.code === 'PageUp') return { action: 'prevChapter', prevent: true };
  if (e.code === 'PageDown') return { action: 'nextChapter', prevent: true };
  if (e.key === 'ArrowUp') return { action: 'prevSentence', prevent: true };
  if (e.key === 'ArrowDown') return { action: 'nextSentence', prevent: true };
  if (e.key === ',') return { action: 'wordBack', prevent: true };
  if (e.key === '.') return { action: 'wordForward', prevent: true };
  if (e.key === 'Escape') return { action: 'escape', prevent: true };
  if (e.key === '?') return { action: 'help', prevent: true };
  const plain = !e.ctrlKey && !e.metaKey && !e.altKey;
  if (e.key === 't' && plain) return { action: 'toc', prevent: true };
  if ((e.ctrlKey || e.metaKey) && !e.altKey && (e.key === 'f' || e.key === 'F')) return { action: 'search', prevent: true };
  if (e.key === 'F3') return { action: e.shiftKey ? 'searchPrev' : 'searchNext', prevent: true };
  return null;
}

// `help` is the shortcuts overlay ({ isOpen, open, close }): Escape closes it
// when it is open and pauses otherwise. `panels` holds the table of contents
// ({ open }) and the search ({ open, step(backward) }).
export function runShortcut(RSVP, action, help, panels = {}) {
  switch (action) {
    case 'toggle': if (RSVP.state.playing) RSVP.pause(); else RSVP.play(); break;
    case 'back': RSVP.back(10); break;
    case 'forward': RSVP.forward(10); break;
    case 'prevChapter': RSVP.prevChapter(); break;
    case 'nextChapter': RSVP.nextChapter(); break;
    case 'prevSentence': RSVP.prevSentence(); break;
    case 'nextSentence': RSVP.nextSentence(); break;
    // One word either side of the word on screen.
    case 'wordBack': RSVP.seek(RSVP.state.shown - 1); break;
    case 'wordForward': RSVP.seek(RSVP.state.shown + 1); break;
    case 'escape': if (help && help.isOpen()) help.close(); else RSVP.pause(); break;
    case 'help': if (help) { if (help.isOpen()) help.close(); else help.open(); } break;
    case 'toc': panels.toc?.open(); break;
    case 'search': panels.search?.open(); break;
    case 'searchNext': panels.search?.step(false); break;
    case 'searchPrev': panels.search?.step(true); break;
    default: break;
  }
}

// Busy cursor over the page; buttons keep their own pointer cursor.
export function createBusy(doc = document) {
  return (on) => { doc.body.style.cursor = on ? 'progress' : 'default'; };
}

// Both chapter buttons are enabled exactly when there is more than one chapter start.
export function createChapterButtons(prev, next) {
  return (starts) => {
    const off = !(Array.isArray(starts) && starts.length > 1);
    prev.disabled = off;
    next.disabled = off;
  };
}

// The overlay listing every shortcut; a click anywhere on it closes it.
export function createHelp(overlay, button) {
  const help = {
    isOpen: () => !overlay.hidden,
    open: () => { overlay.hidden = false; },
    close: () => { overlay.hidden = true; },
  };
  overlay.addEventListener('click', help.close);
  if (button) button.addEventListener('click', help.open);
  return help;
}

// `play` and `pause` show the state in force: the primary style and
// aria-pressed on `play` while playing, on `pause` while a document is paused.
// With nothing loaded neither is pressed and `play` keeps its primary style.
export function createPlayState(play, pause) {
  return (s) => {
    const playing = Boolean(s.playing);
    const paused = !playing && s.words.length > 0;
    play.classList.toggle('primary', !paused);
    pause.classList.toggle('primary', paused);
    play.setAttribute('aria-pressed', String(playing));
    pause.setAttribute('aria-pressed', String(paused));
  };
}

// $ maps an id to its element. `actions` holds demo(), clear(), openFile(file),
// pivot ({ alignPivot, setSize, applyPivotContrast }), help (the shortcuts overlay),
// panels (the table of contents and the search, see runShortcut).
export function wireControls({ $, win = window, doc = document, RSVP, actions, pivot, help, panels }) {
  const fileInput = $('fileInput');
  const on = (id, type, fn) => $(id).addEventListener(type, fn);

  // 1. file and document buttons, then reading and chapter buttons
  // The open button's picker: the page's own (`actions.pickFile`) or the file input.
  on('btnOpen', 'click', () => (actions.pickFile ? actions.pickFile() : fileInput.click()));
  on('btnSample', 'click', () => actions.demo());
  on('btnClear', 'click', () => actions.clear());
  fileInput.addEventListener('change', () => actions.openFile(fileInput.files && fileInput.files[0]));
  on('play', 'click', () => RSVP.play());
  on('pause', 'click', () => RSVP.pause());
  on('back', 'click', () => RSVP.back(10));
  on('forward', 'click', () => RSVP.forward(10));
  on('prevChapter', 'click', () => RSVP.prevChapter());
  on('nextChapter', 'click', () => RSVP.nextChapter());

  // 2. rate slider, with its initial value applied once (the readout keeps "400")
  const wpm = $('wpm');
  on('wpm', 'input', () => {
    RSVP.setWPM(Number(wpm.value));
    $('wpmVal').textContent = wpm.value;
  });
  RSVP.setWPM(Number(wpm.value));

  // 3. size and contrast sliders; the contrast's initial value is applied once
  const size = $('size');
  on('size', 'input', () => pivot.setSize(Number(size.value)));
  const contrast = $('pivotContrast');
  on('pivotContrast', 'input', () => pivot.applyPivotContrast(contrast.value));
  pivot.applyPivotContrast(contrast.value);

  // 4. seek slider, keyboard, resize and the size watch on the display box
  const seek = $('seek');
  on('seek', 'input', () => RSVP.seek(Number(seek.value)));
  doc.addEventListener('keydown', (e) => {
    // Keys typed into an open dialog (the settings panel) work its own controls.
    if (e.target && typeof e.target.closest === 'function' && e.target.closest('dialog[open]')) return;
    const s = shortcutFor(e);
    if (!s) return;
    if (s.prevent) e.preventDefault();
    runShortcut(RSVP, s.action, help, panels);
  });
  win.addEventListener('resize', () => pivot.alignPivot());
  if (typeof win.ResizeObserver === 'function') {
    new win.ResizeObserver(() => pivot.alignPivot()).observe($('stage'));
  }
}

// After a resumed point the rate slider shows the nearest value it can and the
// readout the rate now in force.
export function showRate($, wpm) {
  $('wpm').value = String(wpm);
  $('wpmVal').textContent = String(wpm);
}
