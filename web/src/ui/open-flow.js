// The file-open flow: load the chosen file, show it or the failure, then ask
// whether to resume from the saved point. The dialogs hold the page's timers, so
// no playback tick and no progress save runs until the answer has been acted on.
//
// A loader that reads in pieces has its first piece shown at once, and the
// question asked then; the rest arrives while the reader reads, and a saved
// point beyond what has arrived is gone to when it arrives. Once the whole
// document is in, it is what a whole load gives.
//
// The latest choice wins: every load gets an AbortSignal, and a load that a newer
// choice (or the cancel button) has replaced ends silently: it loads nothing,
// shows nothing, asks nothing, and leaves the busy cursor and the progress line
// to the load that replaced it. A load replaced or failed after its first pieces
// were shown puts back the document that was open before it.
import { PASSWORD_CANCELLED } from '../intake/common.js';
import { prepareText } from '../core/prepare.js';
import { MAX_WORDS, TOO_MANY_WORDS } from '../intake/limits.js';

import { hostErrorText } from './messages.js';

export const RESUME_QUESTION = '¿Reanudar desde el último punto guardado?';

// The text a failure shows: a coded host failure in the page's words, else its
// message, or its text form when it has none (a plain-text rejection shows unchanged).
export function errorText(e) {
  const hostText = hostErrorText(e);
  if (hostText !== null) return hostText;
  if (e && typeof e === 'object' && typeof e.message === 'string' && e.message !== '') return e.message;
  return String(e);
}

const noStatus = { start() {}, update() {}, end() {} };

// A user-timing mark at the moment each load's first word is shown, so that a load
// the page started itself (a file named on the command line) can be timed from
// outside, as in the desktop benchmarks.
const markShown = () => globalThis.performance?.mark?.('document-shown');

// deps: { RSVP, Loaders, clock, dialogs: { showMessage, askConfirm }, busy,
//         showName(name), shownName() (the name shown now), clearChoice(), afterResume(),
//         status: { start(name), update(done, total), end() } (the progress line),
//         texts: { prepare(text, before, words) } (the text worker; `words` is a Map
//         kept over the pieces of one document; without it texts are prepared on
//         the page),
//         opened(doc, file, how) (told of every document shown; a document read in
//         pieces is told of at its first piece, with its name and key, and again
//         once it is all in) }
// Gives openFile(file, how); openFile.cancel() abandons the load under way, if any.
// `how` (optional) = { name, text, expectKey }: `name` is shown instead of the
// file's name; `text` marks a pasted or piped text; when the loaded document's key
// is `expectKey`, the user has already chosen to continue it, so it resumes without
// the question.
export function createOpenFlow(deps) {
  const { RSVP, Loaders, clock, dialogs, busy, showName, clearChoice, afterResume, shownName } = deps;
  const opened = deps.opened || (() => {});
  // asks for a locked document's password: ({ wrong, signal }) => password or null
  const askPassword = deps.askPassword;
  const status = deps.status || noStatus;
  const texts = deps.texts || null;
  const prepare = (text, before, words) => (texts ? texts.prepare(text, before, words) : prepareText(text, before));
  let current = null; // the load under way: { controller, pieces (the engine's handle) }

  function cancel() {
    if (!current) return;
    abandon(current);
    current = null;
    status.end();
    busy(false);
    clearChoice();
  }

  // Stops a load; what it showed gives way to the document open before it.
  function abandon(load) {
    load.controller.abort();
    if (!load.pieces) return;
    load.pieces.abandon();
    if (load.nameBefore !== null) showName(load.nameBefore);
  }

  // Asks the resume question with the page's timers held (or resumes without
  // it when the reader has already chosen to continue this document).
  async function askResume(failure, chosen = false) {
    clock.hold();
    try {
      if (failure !== undefined) await dialogs.showMessage(errorText(failure));
      if (chosen || await dialogs.askConfirm(RESUME_QUESTION)) {
        if (RSVP.resumeIfAvailable()) afterResume();
      }
    } finally {
      clock.release();
    }
  }

  // Reads the file and shows the document, or the failure; gives what is left to
  // wait for (the question, a failure's message), or nothing when the load ended
  // silently. Nothing of the load outlives it: the loaded document (a whole text,
  // for some formats) and the file (its bytes) are let go before the reader is
  // waited for, as the engine holds the words.
  async function readAndShow(file, how) {
    if (current) abandon(current);
    // The pieces' distinct words, each kept as one string for the whole document.
    const load = { controller: new AbortController(), pieces: null, nameBefore: null, words: new Map() };
    current = load;
    busy(true);
    status.start(how.name || file.name || '');

    // Pieces are prepared and shown in order; the first brings the question.
    let queue = Promise.resolve();
    let question = null;
    let pieceFailure = null;
    const onPiece = (piece, docKey, name) => {
      queue = queue.then(async () => {
        if (current !== load || pieceFailure) return;
        const before = load.pieces ? load.pieces.count() : 0;
        const prepared = piece.prepared ?? await prepare(piece.text, before, load.words);
        if (current !== load) return;
        if (!load.pieces) load.pieces = RSVP.begin(docKey);
        load.pieces.append({ ...prepared, chapterStarts: piece.chapterStarts, chapterTitles: piece.chapterTitles });
        if (load.pieces.count() > MAX_WORDS) throw new Error(TOO_MANY_WORDS);
        if (!question) {
          load.nameBefore = shownName ? shownName() : null;
          showName(how.name || name);
          markShown();
          busy(false);
          clearChoice();
          // The shelf hears of the document at once, and again once it is all in.
          opened({ name, docKey }, file, how);
          question = askResume(undefined, how.expectKey != null && how.expectKey === docKey);
        }
      }).catch((e) => {
        pieceFailure ??= e;
        load.controller.abort(e);
      });
    };

    let doc = null;
    let failure;
    try {
      doc = await Loaders.loadFile(file, {
        signal: load.controller.signal,
        onProgress: (done, total) => { if (current === load) status.update(done, total); },
        onPiece,
        askPassword: askPassword && ((question) => askPassword({ ...question, signal: load.controller.signal })),
      });
      await queue;
      if (pieceFailure) throw pieceFailure;
      if (current === load && !load.pieces && texts) {
        // A whole load: its text is prepared off the main thread, then shown.
        const prepared = await prepare(doc.text, 0);
        if (current === load) {
          load.pieces = RSVP.begin(doc.docKey);
          load.pieces.finish(prepared, doc);
        }
      } else if (current === load && load.pieces) {
        const final = doc.final === 'pieces' ? null : await prepare(doc.text, 0);
        if (current === load) load.pieces.finish(final, doc);
      }
    } catch (e) {
      failure = pieceFailure ?? e;
    }
    load.words = null;
    if (current !== load) return; // replaced or cancelled meanwhile
    // A password question answered "Cancelar" ends the load as the cancel button does.
    if (failure?.name === PASSWORD_CANCELLED) {
      cancel();
      return;
    }
    current = null;
    status.end();
    if (failure === undefined) {
      // A document read in pieces was shown from its first piece, and the question
      // asked then.
      if (!question) {
        if (!load.pieces) RSVP.load(doc.text, doc.docKey, { chapterStarts: doc.chapterStarts, chapterTitles: doc.chapterTitles });
        showName(how.name || doc.name);
        markShown();
      }
      opened(doc, file, how);
    } else if (question) abandon(load);
    return { question, failure, chosen: failure === undefined && how.expectKey != null && how.expectKey === doc.docKey };
  }

  async function waitForReader({ question, failure, chosen }) {
    if (question) {
      await question;
      if (failure === undefined) return;
      clock.hold();
      try {
        await dialogs.showMessage(errorText(failure));
      } finally {
        clock.release();
      }
      return;
    }
    // From here to the end nothing may yield to a timer before the hold is taken:
    // nothing that the answer decides may be saved before it is acted on.
    busy(false);
    clearChoice();
    await askResume(failure, chosen);
  }

  function openFile(file, how = {}) {
    if (!file) return Promise.resolve();
    return readAndShow(file, how).then((left) => left && waitForReader(left));
  }

  openFile.cancel = cancel;
  return openFile;
}
