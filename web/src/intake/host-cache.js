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
export function uniqueName(stem) {
  return `${stem}-${Date.now()}-${nextTag()}`;
}

// Unique paths in the cache directory for one call, one per [stem, extension]
// pair, in that order, sharing one tag: `${stem}-${clock}-${tag}.${extension}`.
export async function cachePaths(host, ...names) {
  const tag = nextTag();
  const dir = await host.path.appCacheDir();
  return Promise.all(names.map(([stem, ext]) => host.path.join(dir, `${stem}-${Date.now()}-${tag}.${ext}`)));
}
