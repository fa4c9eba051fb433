// The offline worker's cache handling under an update race that a browser cannot
// time on demand: a network answer for the old worker arrives after the worker of
// the next version has deleted the old cache. The worker script runs in a VM
// context with an in-memory cache store that follows the browser's rules (a deleted
// name can be opened again and then exists anew).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { offlineWorkerSource } from '../../build.mjs';

const SOURCE = offlineWorkerSource(readFileSync(new URL('../../sw.js', import.meta.url), 'utf8'));
const VERSION = SOURCE.match(/const VERSION = '([^']+)'/)[1];
const ORIGIN = 'https://lector.example';

class MemoryCache {
  constructor() { this.entries = new Map(); }
  async put(request, response) { this.entries.set(request.url, response); }
  async addAll(paths) { for (const p of paths) this.entries.set(new URL(p, `${ORIGIN}/`).href, { ok: true }); }
}

class MemoryCacheStorage {
  constructor() { this.byName = new Map(); }
  async has(name) { return this.byName.has(name); }
  async open(name) {
    if (!this.byName.has(name)) this.byName.set(name, new MemoryCache());
    return this.byName.get(name);
  }
  async delete(name) { return this.byName.delete(name); }
  async keys() { return [...this.byName.keys()]; }
  async match(request) {
    for (const cache of this.byName.values()) if (cache.entries.has(request.url)) return cache.entries.get(request.url);
    return undefined;
  }
}

// Starts a worker of the given version over the shared store; `fetch` answers its
// network requests. Returns a function that fires one of its events and resolves
// when the event's work is done.
function startWorker(version, caches, fetch) {
  const handlers = {};
  const self = {
    location: { origin: ORIGIN },
    addEventListener: (type, fn) => { handlers[type] = fn; },
    skipWaiting: async () => {},
    clients: { claim: async () => {} },
  };
  vm.runInNewContext(SOURCE.replace(`'${VERSION}'`, `'${version}'`), { self, caches, fetch, URL, Promise });
  return async (type, fields = {}) => {
    const pending = [];
    const event = { ...fields, waitUntil: (p) => pending.push(p), respondWith: (p) => pending.push(p) };
    handlers[type](event);
    return Promise.all(pending);
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

test('an answer reaching the old worker after an update does not bring its cache back', async () => {
  const caches = new MemoryCacheStorage();
  let answer;
  const network = new Promise((resolve) => { answer = resolve; });
  const old = startWorker('v-old', caches, () => network);
  await old('install');
  await old('activate');

  // The page asks the old worker for something not cached; the network is slow.
  const request = { url: `${ORIGIN}/favicon.ico` };
  const served = old('fetch', { request });

  const next = startWorker('v-new', caches, async () => ({ ok: true, clone() { return this; } }));
  await next('install');
  await next('activate');
  assert.deepEqual(await caches.keys(), ['v-new']);

  answer({ status: 404, clone() { return this; } });
  await served;
  await settle();
  assert.deepEqual(await caches.keys(), ['v-new']);
});

test('an answer reaching the current worker is stored in its cache', async () => {
  const caches = new MemoryCacheStorage();
  const worker = startWorker('v-one', caches, async () => ({ status: 200, clone() { return this; } }));
  await worker('install');
  await worker('activate');
  await worker('fetch', { request: { url: `${ORIGIN}/notas.txt` } });
  await settle();
  assert.ok((await caches.open('v-one')).entries.has(`${ORIGIN}/notas.txt`));
});
