// The file-open flow: load the chosen file, show it or the failure, then ask
// whether to resume from the saved point. The dialogs hold the page's timers, so
// no playback tick and no progress save runs until the answer has been acted on.
//
// The latest choice wins: every load gets an AbortSignal, and a load that a newer
// choice (or the cancel button) has replaced ends silently: it loads nothing,
// shows nothing, asks nothing, and leaves the busy cursor and the progress line
// to the load that replaced it.
import { PASSWORD_CANCELLED } from '../intake/common.js';

export const RESUME_QUESTION = '¿Reanudar desde el último punto guardado?';

// The text a failure shows: its message, or its text form when it has none (a
// plain-text rejection shows unchanged).
export function errorText(e) {
  if (e && typeof e === 'object' && typeof e.message === 'string' && e.message !== '') return e.message;
  return String(e);
}

const noStatus = { start() {}, update() {}, end() {} };

// deps: { RSVP, Loaders, clock, dialogs: { showMessage, askConfirm }, busy,
//         showName(name), clearChoice(), afterResume(),
//         status: { start(name), update(done, total), end() } (the progress line),
//         opened(doc, file, how) (told of every document shown) }
// Gives openFile(file, how); openFile.cancel() abandons the load under way, if any.
// `how` (optional) = { name, text, expectKey }: `name` is shown instead of the
// file's name; `text` marks a pasted or piped text; when the loaded document's key
// is `expectKey`, the user has already chosen to continue it, so it resumes without
// the question.
export function createOpenFlow(deps) {
  const { RSVP, Loaders, clock, dialogs, busy, showName, clearChoice, afterResume } = deps;
  const opened = deps.opened || (() => {});
  // asks for a locked document's password: ({ wrong, signal }) => password or null
  const askPassword = deps.askPassword;
  const status = deps.status || noStatus;
  let current = null; // the AbortController of the load under way

  function cancel() {
    if (!current) return;
    current.abort();
    current = null;
    status.end();
    busy(false);
    clearChoice();
  }

  async function openFile(file, how = {}) {
    if (!file) return;
    current?.abort();
    const load = new AbortController();
    current = load;
    busy(true);
    status.start(how.name || file.name || '');
    let doc = null;
    let failure = null;
    let failed = false;
    try {
      doc = await Loaders.loadFile(file, {
        signal: load.signal,
        onProgress: (done, total) => { if (current === load) status.update(done, total); },
        askPassword: askPassword && ((question) => askPassword({ ...question, signal: load.signal })),
      });
    } catch (e) {
      failed = true;
      failure = e;
    }
    if (current !== load) return; // replaced or cancelled meanwhile
    // A password question answered "Cancelar" ends the load as the cancel button does.
    if (failed && failure?.name === PASSWORD_CANCELLED) {
      cancel();
      return;
    }
    current = null;
    status.end();
    if (!failed) {
      RSVP.load(doc.text, doc.docKey, { chapterStarts: doc.chapterStarts, chapterTitles: doc.chapterTitles });
      showName(how.name || doc.name);
      opened(doc, file, how);
    }
    // From here to the end nothing may yield to a timer before the hold is taken:
    // nothing that the answer decides may be saved before it is acted on.
    busy(false);
    clearChoice();
    clock.hold();
    try {
      if (failed) await dialogs.showMessage(errorText(failure));
      const chosen = !failed && how.expectKey != null && how.expectKey === doc.docKey;
      if (chosen || await dialogs.askConfirm(RESUME_QUESTION)) {
        if (RSVP.resumeIfAvailable()) afterResume();
      }
    } finally {
      clock.release();
    }
  }

  openFile.cancel = cancel;
  return openFile;
}
