// Start-up wiring of the page: theme first, then the engine with the page's
// display elements, the loaders, the shelf of recent documents, the controls, file
// and text drops, paste, the file named on the desktop host's command line, and
// (outside the desktop host) the offline cache worker.
import { createRSVP } from './core/engine.js';
import { toNFC } from './core/text.js';
import { Loaders } from './intake/loaders.js';
import { createPivot } from './display/pivot.js';
import { createWordDisplay } from './display/word.js';
import { ThemeInit } from './ui/theme.js';
import { createHoldableClock } from './core/clock.js';
import { createBusy, createChapterButtons, createHelp, createPlayState, showRate, wireControls } from './ui/controls.js';
import { createContext } from './ui/context.js';
import { createOpenFlow } from './ui/open-flow.js';
import { createLoadStatus } from './ui/load-status.js';
import { showMessage, askConfirm } from './ui/dialogs.js';
import { DEMO_TEXT, DEMO_KEY, DEMO_NAME } from './ui/demo.js';
import { registerOfflineWorker } from './ui/offline.js';
import { openDroppedFile, openLaunchFile, wireFileDrop } from './ui/outside-files.js';
import { createShelf } from './ui/shelf.js';
import { createHostKeptTexts, createKeptTexts } from './ui/kept-texts.js';
import { createFileHandles, createFilePicker, droppedHandle } from './ui/file-handles.js';
import { EVENTS, FORMATS } from './contract.js';
import { isBlank, textFile, wirePaste } from './ui/pasted-text.js';
import { NO_TEXT } from './ui/messages.js';
import { wireSettings } from './ui/settings-panel.js';
import { createToc } from './ui/toc.js';
import { createPasswordDialog } from './ui/password-dialog.js';
import { createSearchPanel } from './ui/search-panel.js';
import * as texts from './intake/text-service.js';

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
  stage: $('stage'), line: $('line'), left: $('left'), pivotChar: $('pivotChar'), right: $('right'),
  measure: $('measure'), sizeVal: $('sizeVal'), pivotVal: $('pivotVal'),
});

const RSVP = createRSVP({
  render: createWordDisplay({
    left: $('left'), pivotChar: $('pivotChar'), right: $('right'),
    progressLabel: $('progressLabel'), eta: $('eta'), seek: $('seek'),
    before: $('wordBefore'), after: $('wordAfter'),
  }, pivot.alignWord, pivot.measureAhead),
  storage,
  timers: clock.timers,
  now: clock.now,
  dateNow: () => Date.now(),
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

const host = window.__QUORIN__ || null;
// Pasted and piped texts are kept by the desktop host in its state folder, in a
// browser in IndexedDB.
const kept = host ? createHostKeptTexts(host, (url) => window.fetch(url)) : createKeptTexts(window.indexedDB);
// File handles serve the shelf in a browser; the desktop host remembers paths itself.
const handles = host ? null : createFileHandles(window.indexedDB);
let shelf = null;

const openFile = createOpenFlow({
  RSVP,
  Loaders,
  clock,
  dialogs: { showMessage, askConfirm },
  busy: createBusy(document),
  showName,
  shownName: () => $('docName').textContent,
  clearChoice: () => { $('fileInput').value = ''; },
  afterResume: () => showRate($, RSVP.state.wpm),
  texts,
  status: createLoadStatus({
    box: $('loadStatus'), bar: $('loadProgress'), requestFrame: (fn) => window.requestAnimationFrame(fn),
  }),
  askPassword: createPasswordDialog({
    dialog: $('passwordDialog'), form: $('passwordForm'), input: $('passwordInput'), error: $('passwordError'),
    cancel: $('passwordCancel'),
  }).ask,
  opened: (doc, file, how) => {
    shelf.opened(doc, file, how);
    if (how.text) kept.put(doc.docKey, how.text, file.size, Date.now()).then(shelf.dropTexts, () => {});
  },
});
$('loadCancel').addEventListener('click', () => openFile.cancel());

// A text without a file (pasted, dropped, piped): a .txt named after its hash.
async function openText(text, name, how = {}) {
  if (isBlank(text)) {
    await showMessage(NO_TEXT);
    return;
  }
  await openFile(textFile(text), { ...how, name, text });
}

// In a browser with the File System Access API the chosen file's handle is kept for
// the shelf; the desktop host remembers paths itself and shows its own dialog.
const pickFile = handles
  ? createFilePicker({
    win: window,
    fileInput: $('fileInput'),
    extensions: FORMATS.map((f) => f.ext),
    openPicked: (file, handle) => openFile(file, { ...shelf.takePicked(), handle }),
  })
  : () => $('fileInput').click();

shelf = createShelf({
  doc: document,
  els: {
    shelf: $('shelf'), list: $('shelfList'), empty: $('shelfEmpty'), clear: $('shelfClear'),
    recent: $('btnRecent'), resume: $('shelfContinue'), furthest: $('backToFurthest'),
  },
  storage,
  RSVP,
  now: () => Date.now(),
  openFile,
  openText,
  pickFile: () => pickFile(),
  checkBeforeReading: Loaders.checkBeforeReading,
  fileOfOffer: Loaders.fileOfOffer,
  dialogs: { showMessage, askConfirm },
  host,
  kept,
  handles,
});
RSVP.onChange(shelf.onChange);
window.addEventListener('pagehide', () => shelf.flush());

// The table of contents and the search, over the engine's words and chapters.
const panels = {
  toc: createToc({ overlay: $('toc'), list: $('tocList'), button: $('btnToc') }, RSVP),
  search: createSearchPanel({
    overlay: $('search'), input: $('searchInput'), count: $('searchCount'), list: $('searchResults'), button: $('btnSearch'),
  }, RSVP),
};

wireControls({
  $, win: window, doc: document, RSVP, pivot, help: createHelp($('shortcuts'), $('btnHelp')), panels,
  actions: {
    // A file chosen in the picker continues the shelf entry that asked for it.
    openFile: (file) => openFile(file, shelf.takePicked()),
    pickFile: () => { shelf.forgetPicked(); return pickFile(); },
    // Choosing the demo or clearing is a newer choice than a load under way.
    demo: () => { openFile.cancel(); RSVP.load(toNFC(DEMO_TEXT), DEMO_KEY); showName(DEMO_NAME); },
    clear: () => { openFile.cancel(); RSVP.load(''); showName('(sin documento)'); },
  },
});

wireSettings({
  els: {
    button: $('btnSettings'), dialog: $('settings'), stage: $('stage'), words: $('setWords'), rhythm: $('setRhythm'),
    warmup: $('setWarmup'), font: $('setFont'), neighbours: $('setNeighbours'), faces: $('fontFaces'),
  },
  RSVP, pivot, storage, fonts: document.fonts,
});

// A file offered by the host (at start-up, or kept from a drop) is fetched once and
// opened like a chosen one.
const offered = {
  host, fetch: (url) => window.fetch(url), openFile, openText, showMessage, checkBeforeReading: Loaders.checkBeforeReading,
  fileOfOffer: Loaders.fileOfOffer,
};
wireFileDrop({
  win: window, openFile, openText, droppedHandle: handles ? droppedHandle : null, showMessage,
  refusalEvent: EVENTS.dropRefused, openDropped: () => openDroppedFile(offered),
});
wirePaste({
  doc: document, button: $('btnPaste'), openText, showMessage,
  readClipboard: () => navigator.clipboard.readText(),
});
// With no file given at start-up, the shelf offers to continue the last document.
openLaunchFile(offered)
  .then((given) => { if (!given) shelf.offerContinue(); }, () => shelf.offerContinue());

registerOfflineWorker(window);
