// File handles of the File System Access API (Chromium), kept in IndexedDB by
// document key, so that a shelf entry can read its file again without the picker.
// Where the API or IndexedDB is missing, nothing is kept and the picker asks.

import { lazyDatabase, requestDone } from './idb.js';

const DB_NAME = 'tessal-handles';
const STORE = 'handles';

export function createFileHandles(idb) {
  const open = lazyDatabase(idb, DB_NAME, (db) => db.createObjectStore(STORE));
  const store = async (mode) => (await open()).transaction(STORE, mode).objectStore(STORE);
  return {
    put: async (key, handle) => { await requestDone((await store('readwrite')).put(handle, key)); },
    get: async (key) => (await requestDone((await store('readonly')).get(key))) ?? null,
    remove: async (key) => { await requestDone((await store('readwrite')).delete(key)); },
    clear: async () => { await requestDone((await store('readwrite')).clear()); },
  };
}

// The handle of a dropped file, asked for while the drop event lasts (later the
// data is gone); a promise of the handle or null.
export function droppedHandle(event) {
  const item = event.dataTransfer && event.dataTransfer.items && event.dataTransfer.items[0];
  if (!item || item.kind !== 'file' || typeof item.getAsFileSystemHandle !== 'function') return Promise.resolve(null);
  return item.getAsFileSystemHandle().then((h) => (h && h.kind === 'file' ? h : null), () => null);
}

// The file dialog of the File System Access API, where the browser has one, so that the
// chosen file comes with a handle the shelf can keep; elsewhere (or when the browser
// refuses it) the page's file input. `openPicked(file, handle)` opens the choice.
export function createFilePicker({ win, fileInput, extensions, openPicked }) {
  const accept = { 'application/octet-stream': [...new Set(extensions.map((e) => `.${e.split('.').pop()}`))] };
  return async function pick() {
    if (typeof win.showOpenFilePicker !== 'function') {
      fileInput.click();
      return;
    }
    let handle;
    try {
      [handle] = await win.showOpenFilePicker({ types: [{ description: 'Documentos', accept }] });
    } catch (e) {
      if (e && e.name === 'AbortError') return; // the user closed the dialog
      fileInput.click();
      return;
    }
    let file;
    try {
      file = await handle.getFile();
    } catch {
      return; // gone between the choice and the read
    }
    await openPicked(file, handle);
  };
}
