// Files that reach the page from outside its own file chooser: the one named on the
// desktop host's command line, and files dropped on the page. Both go through the
// same open flow as a chosen file, so they get the same document key (name and
// size), loaders, messages and resume question.

export const LAUNCH_UNREADABLE = 'No se pudo leer el archivo indicado al iniciar la aplicación.';

// Asks the host (once, at start-up) for the file named on its command line. The host
// answers with a one-time URL, the file's name and its modification time, with an
// error text when the file cannot be read, or with null. Outside the host there is
// nothing to ask.
export async function openLaunchFile({ host, fetch, openFile, showMessage }) {
  if (!host || !host.core || typeof host.core.launchFile !== 'function') return;
  const offer = await host.core.launchFile();
  if (!offer) return;
  if (offer.error) {
    await showMessage(offer.error);
    return;
  }
  let blob;
  try {
    const response = await fetch(offer.url);
    if (!response.ok) throw new Error(String(response.status));
    blob = await response.blob();
  } catch {
    await showMessage(LAUNCH_UNREADABLE);
    return;
  }
  // The file keeps its modification time, so the host can tell it is the very file
  // named on its command line and read a PDF where it lies.
  const options = Number.isFinite(offer.modified) ? { lastModified: offer.modified } : undefined;
  await openFile(new File([blob], offer.name, options));
}

const carriesFiles = (event) => Boolean(event.dataTransfer && Array.from(event.dataTransfer.types || []).includes('Files'));

// Drops anywhere on the page: the first dropped file is opened; anything else (text,
// links) is ignored. A drop never navigates away from the page.
export function wireFileDrop({ win, openFile }) {
  win.addEventListener('dragover', (event) => {
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = carriesFiles(event) ? 'copy' : 'none';
  });
  win.addEventListener('drop', (event) => {
    event.preventDefault();
    const files = event.dataTransfer && event.dataTransfer.files;
    if (files && files.length > 0) openFile(files[0]);
  });
}
