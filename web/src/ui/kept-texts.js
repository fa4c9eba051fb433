// Pasted and piped texts kept so that their shelf entries can reopen them: the
// KEPT_MAX most recent, at most KEPT_MAX_BYTES together, in IndexedDB in a browser
// (in the desktop app the host keeps them: createHostKeptTexts below). The texts
// and their sizes live in two stores, so that choosing what to keep never reads
// the texts themselves.

import { LIMITS } from '../contract.js';
import { lazyDatabase, requestDone } from './idb.js';
import { cachePaths } from '../intake/host-cache.js';

const KEPT_MAX = LIMITS.keptTexts;
const KEPT_MAX_BYTES = LIMITS.keptTextBytes;
const DB_NAME = 'tessal-texts';
const TEXTS = 'texts';
const SIZES = 'sizes';

// Which texts stay, given { key, bytes, ts } of each: the most recent first, as
// long as there are fewer than `max` and their bytes stay within `maxBytes`.
// Gives the keys to drop.
export function keysToDrop(sizes, max = KEPT_MAX, maxBytes = KEPT_MAX_BYTES) {
  const order = [...sizes].sort((a, b) => b.ts - a.ts);
  const drop = [];
  let kept = 0;
  let bytes = 0;
  for (const s of order) {
    if (kept < max && bytes + s.bytes <= maxBytes) {
      kept += 1;
      bytes += s.bytes;
    } else {
      drop.push(s.key);
    }
  }
  return drop;
}

const finished = (tx) => new Promise((resolve, reject) => {
  tx.oncomplete = () => resolve();
  tx.onerror = () => reject(tx.error);
  tx.onabort = () => reject(tx.error);
});

// `idb` is the page's indexedDB (absent in some private modes: then nothing is kept).
export function createKeptTexts(idb) {
  const open = lazyDatabase(idb, DB_NAME, (db) => {
    db.createObjectStore(TEXTS);
    db.createObjectStore(SIZES, { keyPath: 'key' });
  });

  async function remove(keys) {
    if (keys.length === 0) return;
    const db = await open();
    const tx = db.transaction([TEXTS, SIZES], 'readwrite');
    for (const key of keys) {
      tx.objectStore(TEXTS).delete(key);
      tx.objectStore(SIZES).delete(key);
    }
    await finished(tx);
  }

  return {
    // Keeps `text` under `key`; gives the keys of the texts that no longer fit
    // (the new one among them when it alone is too large).
    async put(key, text, bytes, ts) {
      const db = await open();
      const tx = db.transaction([TEXTS, SIZES], 'readwrite');
      tx.objectStore(TEXTS).put(text, key);
      tx.objectStore(SIZES).put({ key, bytes, ts });
      const sizes = await requestDone(tx.objectStore(SIZES).getAll());
      await finished(tx);
      const drop = keysToDrop(sizes);
      await remove(drop);
      return drop;
    },
    async get(key) {
      const db = await open();
      const text = await requestDone(db.transaction(TEXTS).objectStore(TEXTS).get(key));
      return typeof text === 'string' ? text : null;
    },
    remove: (key) => remove([key]),
    async clear() {
      const db = await open();
      const tx = db.transaction([TEXTS, SIZES], 'readwrite');
      tx.objectStore(TEXTS).clear();
      tx.objectStore(SIZES).clear();
      await finished(tx);
    },
  };
}

// In the desktop app the host keeps the texts, in its own state folder. A text goes
// to it as a file of the page's in the cache directory (the bridge carries file bytes
// in slices, not in requests), and comes back through a one-time URL, as a file named
// on the command line does. `fetch` is the page's. The same interface as above; the
// host keeps the order itself.
export function createHostKeptTexts(host, fetch) {
  const invoke = (cmd, args) => host.core.invoke(cmd, args);
  let queue = Promise.resolve();
  // One put at a time: the shelf may tell of the same text twice while it loads, and
  // the second then finds it kept.
  const inTurn = (fn) => {
    const run = queue.then(fn);
    queue = run.catch(() => {});
    return run;
  };

  return {
    put: (key, text, bytes) => inTurn(async () => {
      if (bytes > KEPT_MAX_BYTES) return [key];
      const known = await invoke('kept_text_put', { key });
      if (known?.kept) return known.drop ?? [];
      const [file] = await cachePaths(host, ['kept-text', 'txt']);
      try {
        await host.fs.writeBinaryFile({ path: file, contents: new TextEncoder().encode(text) });
      } catch (e) {
        host.fs.removeFile(file).catch(() => {});
        throw e;
      }
      const answer = await invoke('kept_text_put', { key, file });
      return Array.isArray(answer?.drop) ? answer.drop : [];
    }),
    async get(key) {
      const offer = await invoke('kept_text_open', { key });
      if (!offer?.url) return null;
      const response = await fetch(offer.url);
      if (!response.ok) return null;
      // A byte-order mark at the start is part of the text (its hash and key).
      return new TextDecoder('utf-8', { ignoreBOM: true }).decode(await response.arrayBuffer());
    },
    keys: () => invoke('kept_text_keys', {}),
    remove: (key) => invoke('kept_text_forget', { key }),
    clear: () => invoke('kept_text_clear', {}),
  };
}
