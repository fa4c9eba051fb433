// Start-up wiring of the page: theme first, then the engine with the page's
// display elements, the loaders, the controls, and (outside the desktop host)
// the offline cache worker.
import { createRSVP } from './core/engine.js';
import { toNFC } from './core/text.js';
import { Loaders } from './intake/loaders.js';
import { createPivot } from './display/pivot.js';
import { ThemeInit } from './ui/theme.js';
import { createHoldableClock } from './ui/hold.js';
import { createBusy, createChapterButtons, createHelp, createPlayState, showRate, wireControls } from './ui/controls.js';
import { createContext } from './ui/context.js';
import { createOpenFlow } from './ui/open-flow.js';
import { createLoadStatus } from './ui/load-status.js';
import { showMessage, askConfirm } from './ui/dialogs.js';
import { DEMO_TEXT, DEMO_KEY, DEMO_NAME } from './ui/demo.js';
import { registerOfflineWorker } from './ui/offline.js';

const $ = (id) => document.getElementById(id);

// localStorage itself may be missing or refuse access; every caller ignores the throw.
const storage = {
  getItem: (k) => window.localStorage.getItem(k),
  setItem: (k, v) => window.localStorage.setItem(k, v),
};

ThemeInit({ doc: document, storage });

const clock = createHoldableClock({
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (id) => window.clearTimeout(id),
  now: () => performance.now(),
});

const pivot = createPivot({
  stage: $('stage'), line: $('line'), left: $('left'), pivotChar: $('pivotChar'),
  measure: $('measure'), sizeVal: $('sizeVal'), pivotVal: $('pivotVal'),
});

const RSVP = createRSVP({
  display: {
    left: $('left'), pivotChar: $('pivotChar'), right: $('right'),
    progressLabel: $('progressLabel'), eta: $('eta'), seek: $('seek'),
  },
  storage,
  timers: clock.timers,
  now: clock.now,
  dateNow: () => Date.now(),
  alignPivot: pivot.alignWord,
  updateChapterButtons: createChapterButtons($('prevChapter'), $('nextChapter')),
});

// Features that follow the engine through its notifications.
const context = createContext({
  els: { stage: $('stage'), box: $('context'), text: $('contextText'), session: $('session') },
  seek: (i) => RSVP.seek(i),
  now: () => performance.now(),
});
RSVP.onChange(context.onChange);
RSVP.onChange(createPlayState($('play'), $('pause')));

const showName = (name) => { $('docName').textContent = name; };

// A loaded document without words (an empty text, a scanned PDF) says so in the stage.
RSVP.onChange(({ words, docKey }) => { $('emptyNote').hidden = !(docKey && words.length === 0); });

// The position is written before the page goes away or out of sight.
window.addEventListener('pagehide', () => RSVP.flushSave());
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') RSVP.flushSave();
});

const openFile = createOpenFlow({
  RSVP,
  Loaders,
  clock,
  dialogs: { showMessage, askConfirm },
  busy: createBusy(document),
  showName,
  clearChoice: () => { $('fileInput').value = ''; },
  afterResume: () => showRate($, RSVP.state.wpm),
  status: createLoadStatus({
    box: $('loadStatus'), bar: $('loadProgress'), requestFrame: (fn) => window.requestAnimationFrame(fn),
  }),
});
$('loadCancel').addEventListener('click', () => openFile.cancel());

wireControls({
  $, win: window, doc: document, RSVP, pivot, help: createHelp($('shortcuts'), $('btnHelp')),
  actions: {
    openFile,
    // Choosing the demo or clearing is a newer choice than a load under way.
    demo: () => { openFile.cancel(); RSVP.load(toNFC(DEMO_TEXT), DEMO_KEY); showName(DEMO_NAME); },
    clear: () => { openFile.cancel(); RSVP.load(''); showName('(sin documento)'); },
  },
});

registerOfflineWorker(window);
