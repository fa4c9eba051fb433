// Files that reach the page from outside its own file chooser: the one named on the
// desktop host's command line, and files dropped on the page. Both go through the
// same open flow as a chosen file, so they get the same document key (name and
// size), loaders, messages and resume question.

import { STDIN_NAME, isBlank, pastedName } from './pasted-text.js';
import { NO_INPUT, hostErrorText } from './messages.js';

export const LAUNCH_UNREADABLE = 'No se pudo leer el archivo indicado al iniciar la aplicación.';
export const DROP_UNREADABLE = 'No se pudo leer el archivo que has soltado.';

// Asks the host (once, at start-up) for the file named on its command line. The host
// answers with a one-time URL, the file's name and its modification time, with its
// coded failure (worded here) when the file cannot be read, or with null. Outside the host there is
// nothing to ask. Gives whether a file (or a text) was given at start-up.
// A text piped into the host (`quorin-reader -`) comes the same way, marked `text`:
// it opens as a text named "Entrada estándar".
export async function openLaunchFile(deps) {
  const { host } = deps;
  if (!host || !host.core || typeof host.core.launchFile !== 'function') return false;
  const offer = await host.core.launchFile();
  if (!offer) return false;
  await openOffered(offer, deps, LAUNCH_UNREADABLE);
  return true;
}

// The file the host kept from a drop on its window (WebKit hands the page no File for
// a drop from another program): offered once, like the command line's file, and
// opened the same way.
export async function openDroppedFile(deps) {
  const { host } = deps;
  if (!host || !host.core || typeof host.core.droppedFile !== 'function') return;
  let offer;
  try {
    offer = await host.core.droppedFile();
  } catch {
    await deps.showMessage(DROP_UNREADABLE);
    return;
  }
  if (offer) await openOffered(offer, deps, DROP_UNREADABLE);
}

// A text is fetched and opened as a text; a file goes to the open flow as
// `offeredFile` makes it, a huge one refused at once instead of being read whole first.
async function openOffered(offer, { fetch, openFile, openText, showMessage, checkBeforeReading, fileOfOffer }, unreadable) {
  if (offer.error) {
    await showMessage(hostErrorText(offer.error) ?? String(offer.error));
    return;
  }
  if (offer.text) {
    let text;
    try {
      const response = await fetch(offer.url);
      if (!response.ok) throw new Error(String(response.status));
      text = await response.text();
    } catch {
      await showMessage(unreadable);
      return;
    }
    if (isBlank(text)) await showMessage(NO_INPUT);
    else await openText(text, STDIN_NAME);
    return;
  }
  const file = await offeredFile(offer, { fetch, showMessage, checkBeforeReading, fileOfOffer }, unreadable);
  if (file) await openFile(file);
}

// An offered file (not a text) as the open flow takes it, or null once the refusal
// or `failure` has been shown. Its format and size (the host tells them) are judged by
// `checkBeforeReading` before a byte is fetched; `fileOfOffer` makes it of the offer and
// its bytes under way. It keeps its modification time, so the host can tell it is the
// very file it offered and read a PDF where it lies.
export async function offeredFile(offer, { fetch, showMessage, checkBeforeReading, fileOfOffer }, failure) {
  if (checkBeforeReading && Number.isFinite(offer.size)) {
    try {
      checkBeforeReading(offer.name, offer.size);
    } catch (e) {
      await showMessage(e.message);
      return null;
    }
  }
  try {
    return await fileOfOffer(offer, fetchOffered(fetch, offer, failure));
  } catch {
    await showMessage(failure);
    return null;
  }
}

// The bytes of an offered file from its one-time URL: rejects with `failure` (the
// message to show) when the fetch fails or brings other than the size the host told.
async function fetchOffered(fetch, offer, failure) {
  try {
    const response = await fetch(offer.url);
    if (!response.ok) throw new Error(String(response.status));
    const bytes = await response.arrayBuffer();
    if (Number.isFinite(offer.size) && bytes.byteLength !== offer.size) throw new Error('size');
    return bytes;
  } catch (e) {
    throw new Error(failure, { cause: e });
  }
}

const carries = (event, type) => Boolean(event.dataTransfer && Array.from(event.dataTransfer.types || []).includes(type));

// Drops anywhere on the page: the first dropped file is opened (with its file handle,
// where the browser gives one); dropped text (not a file) opens as a pasted text;
// anything else is ignored. A drop never navigates away from the page.
// The desktop host checks the files of a drag as it reaches the window and reports, by
// the `refusalEvent`, those that are not regular files (a device, a FIFO): such a file
// gets the host's refusal (a coded failure, worded here) instead of being read. The
// report also says whether the host keeps the drag's first file for the page: WebKit
// gives a drop from another program no File, so `openDropped` has the host offer it.
// Each drag's report replaces the last.
export function wireFileDrop({ win, openFile, openText, droppedHandle, showMessage, refusalEvent, openDropped }) {
  let refused = new Map();
  let hostFile = false;
  if (refusalEvent) {
    win.addEventListener(refusalEvent, (event) => {
      const list = Array.isArray(event.detail?.refusals) ? event.detail.refusals : [];
      refused = new Map(list.map((r) => [String(r.name), hostErrorText(r.error) ?? String(r.error)]));
      hostFile = event.detail?.file === true && Boolean(openDropped);
    });
  }
  // A drop of files the host holds or refused is taken too, to open them or show why not.
  const hostOpens = (event) => hostFile && carries(event, 'text/uri-list');
  const refusing = (event) => refused.size > 0 && carries(event, 'text/uri-list');
  win.addEventListener('dragover', (event) => {
    event.preventDefault();
    const accepted = carries(event, 'Files') || carries(event, 'text/plain') || hostOpens(event) || refusing(event);
    if (event.dataTransfer) event.dataTransfer.dropEffect = accepted ? 'copy' : 'none';
  });
  win.addEventListener('drop', (event) => {
    event.preventDefault();
    const files = event.dataTransfer && event.dataTransfer.files;
    if (files && files.length > 0) {
      const refusal = refused.get(files[0].name);
      if (refusal !== undefined && showMessage) {
        showMessage(refusal);
        return;
      }
      const handle = droppedHandle ? droppedHandle(event) : null;
      openFile(files[0], handle ? { handle } : {});
      return;
    }
    if (hostOpens(event)) {
      hostFile = false;
      openDropped();
      return;
    }
    if (refusing(event) && showMessage) {
      showMessage(refused.values().next().value);
      return;
    }
    const text = event.dataTransfer && carries(event, 'text/plain') ? event.dataTransfer.getData('text/plain') : '';
    if (!isBlank(text)) openText(text, pastedName(text));
  });
}
