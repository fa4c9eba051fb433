// The file-open flow: load the chosen file, show it or the failure, then ask
// whether to resume from the saved point. The dialogs hold the page's timers, so
// no playback tick and no progress save runs until the answer has been acted on.

export const RESUME_QUESTION = '¿Reanudar desde el último punto guardado?';

// The text a failure shows: its message, or its text form when it has none (a
// plain-text rejection shows unchanged).
export function errorText(e) {
  if (e && typeof e === 'object' && typeof e.message === 'string' && e.message !== '') return e.message;
  return String(e);
}

// deps: { RSVP, Loaders, clock, dialogs: { showMessage, askConfirm }, busy,
//         showName(name), clearChoice(), afterResume() }
export function createOpenFlow(deps) {
  const { RSVP, Loaders, clock, dialogs, busy, showName, clearChoice, afterResume } = deps;

  return async function openFile(file) {
    if (!file) return;
    busy(true);
    let failure = null;
    let failed = false;
    try {
      const doc = await Loaders.loadFile(file);
      RSVP.load(doc.text, doc.docKey, { chapterStarts: doc.chapterStarts });
      showName(doc.name);
    } catch (e) {
      failed = true;
      failure = e;
    }
    // From here to the end nothing may yield to a timer before the hold is taken:
    // the save that the load armed must not run before the answer is acted on.
    busy(false);
    clearChoice();
    clock.hold();
    try {
      if (failed) await dialogs.showMessage(errorText(failure));
      if (await dialogs.askConfirm(RESUME_QUESTION)) {
        if (RSVP.resumeIfAvailable()) afterResume();
      }
    } finally {
      clock.release();
    }
  };
}
