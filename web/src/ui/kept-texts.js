// Pasted and piped texts kept so that their shelf entries can reopen them: the
// KEPT_MAX most recent, at most KEPT_MAX_BYTES together, in IndexedDB. The texts
// and their sizes live in two stores, so that choosing what to keep never reads
// the texts themselves.

import { LIMITS } from '../contract.js';
import { lazyDatabase, requestDone } from './idb.js';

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
