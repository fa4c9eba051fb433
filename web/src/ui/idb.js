// The little of IndexedDB that the page's stores share: a request as a promise, and
// a database opened once, on first use, with its stores made by `upgrade`.

export const requestDone = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});

// `idb` is the page's indexedDB (absent in some private modes). Gives open(), which
// answers the same database every time, or rejects when there is none.
export function lazyDatabase(idb, name, upgrade) {
  let opening = null;
  return function open() {
    if (!idb) return Promise.reject(new Error('IndexedDB no disponible'));
    opening ??= new Promise((resolve, reject) => {
      const req = idb.open(name, 1);
      req.onupgradeneeded = () => upgrade(req.result);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
    return opening;
  };
}
