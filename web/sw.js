// Offline cache worker for the page served to a browser. It keeps the page, its
// libraries and its reading faces in one cache named after VERSION, answers same-origin requests
// from the caches first and stores every network answer it passes on, so that the
// reader opens and works without a network after the first visit.
const VERSION = 'v1.0.12';
// The build fills in the vendor libraries and the reading faces from its lists.
const CORE = ['./index.html', './manifest.webmanifest', /* vendor files */];

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.open(VERSION)
      .then((cache) => cache.addAll(CORE))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys().then((names) =>
      Promise.all(names.filter((name) => name !== VERSION).map((name) => caches.delete(name)))),
  );
  // Take over the pages that are already open, without waiting for the clean-up.
  self.clients.claim().catch(() => {});
});

// Stores an answer in this worker's cache, but only while that cache exists: once a
// worker of a newer version has deleted it, an answer still arriving for the old
// worker must not bring the dead version's cache back for good.
function store(request, response) {
  caches.has(VERSION)
    .then((kept) => kept && caches.open(VERSION).then((cache) => cache.put(request, response)))
    .catch(() => {});
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  // Other origins are left to the browser: not answered and not stored.
  if (new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    caches.match(request).then((hit) => hit || fetch(request).then((response) => {
      // Every answer is offered to the cache, whatever its status; what the cache
      // refuses (a request other than GET, a partial answer) is dropped.
      store(request, response.clone());
      return response;
    })),
  );
});
