// Files that the page hands to the desktop host through the application cache
// directory. Names are unique per page and per call: a random tag per page, a
// counter, and the clock reading keep two calls apart even when both read the
// clock in the same millisecond, also across two windows of the application.

const PAGE_TAG = randomTag();
let calls = 0;

function randomTag() {
  const b = new Uint8Array(4);
  globalThis.crypto.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

// The host bridge object, absent when the page runs in a browser.
export function hostBridge() {
  return globalThis.__QUORIN__;
}

const nextTag = () => `${PAGE_TAG}-${(++calls).toString(36)}`;

// A name unique to this page and call: `${stem}-${clock}-${tag}`.
function uniqueName(stem) {
  return `${stem}-${Date.now()}-${nextTag()}`;
}

// Unique paths in the cache directory for one call, one per [stem, extension]
// pair, in that order, sharing one tag: `${stem}-${clock}-${tag}.${extension}`.
export async function cachePaths(host, ...names) {
  const tag = nextTag();
  const dir = await host.path.appCacheDir();
  return Promise.all(names.map(([stem, ext]) => host.path.join(dir, `${stem}-${Date.now()}-${tag}.${ext}`)));
}

// A new task id for a long host task (a conversion, a PDF read, a byte transfer):
// its progress events carry the id, and host.core.cancel(id) stops it.
export const newTaskId = (kind) => uniqueName(kind);

// Cancels the host task `task` when `signal` aborts; gives the function that stops
// watching. A cancel that fails (the task has ended) changes nothing.
export function cancelOnAbort(host, task, signal) {
  if (!signal || typeof host?.core?.cancel !== 'function') return () => {};
  const cancel = () => { host.core.cancel(task).catch?.(() => {}); };
  if (signal.aborted) {
    cancel();
    return () => {};
  }
  signal.addEventListener('abort', cancel, { once: true });
  return () => signal.removeEventListener('abort', cancel);
}

// Settles with the promise, or rejects with the signal's reason once it aborts.
export function unlessAborted(promise, signal) {
  if (!signal) return promise;
  signal.throwIfAborted();
  return new Promise((resolve, reject) => {
    const stop = () => reject(signal.reason);
    signal.addEventListener('abort', stop, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', stop));
  });
}
