// The offline cache worker in Debian's Chromium, with public/ served on 127.0.0.1:
// installation and precache, reading documents with the server gone, other
// origins, stored 404s, a VERSION change, registration inside the host, and MOBI
// books refused in the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { cp, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, openReader, recordDialogs, chooseFile, PUBLIC, until } from './harness.js';
import { startServer } from '../../serve.mjs';
import { VENDOR } from '../../build.mjs';
import { CHAPTERS, sampleEPUB } from '../fixtures/sample-book.mjs';
import { makePDF } from '../fixtures/make-pdf.mjs';
import { MOBI_REFUSED } from '../../src/intake/mobi.js';

const VERSION = readFileSync(new URL('../../sw.js', import.meta.url), 'utf8').match(/const VERSION = '([^']+)'/)[1];
const CORE = ['/index.html', '/manifest.webmanifest', ...VENDOR.map((v) => `/vendor/${v.name}`)];

// Waits until the worker is active and controls the page.
async function waitForControl(page) {
  await page.waitForFunction(() => navigator.serviceWorker.controller?.state === 'activated',
    null, { timeout: 15000 });
}

// Cache name → paths of the stored requests (other origins keep their host).
async function cacheContents(page) {
  return page.evaluate(async () => {
    const out = {};
    for (const name of await caches.keys()) {
      const reqs = await (await caches.open(name)).keys();
      out[name] = reqs.map((r) => {
        const u = new URL(r.url);
        return u.origin === location.origin ? u.pathname : u.href;
      }).sort();
    }
    return out;
  });
}

// Chooses a file and waits for the open flow to finish: the resume question
// has been asked (and declined) once more than before.
async function openAndSettle(page, dialogs, file) {
  const before = dialogs.filter((d) => d.type === 'confirm').length;
  const seen = dialogs.length;
  await chooseFile(page, file);
  await until(`the resume question after opening ${file.name}`,
    () => dialogs.filter((d) => d.type === 'confirm').length > before, 15000);
  // The question comes with the first piece; the rest of the book may still be arriving.
  await page.waitForFunction(() => document.getElementById('loadStatus').hidden, null, { timeout: 15000 });
  const alerts = dialogs.slice(seen).filter((d) => d.type === 'alert').map((d) => d.message);
  return page.evaluate((alerts) => ({
    alerts,
    name: document.getElementById('docName').textContent,
    progress: document.getElementById('progressLabel').textContent,
    word: ['left', 'pivotChar', 'right'].map((id) => document.getElementById(id).textContent).join(''),
    chapters: !document.getElementById('nextChapter').disabled,
  }), alerts);
}

const epubWords = CHAPTERS.flatMap((c) => [c.title, ...c.paragraphs].join(' ').split(' '));

test('first visit installs the app and precaches the page; with the server gone the reader still opens TXT, EPUB and PDF', async () => {
  const r = await launch();
  const other = await startServer({ root: PUBLIC, host: 'localhost' });
  try {
    const dialogs = recordDialogs(r.page, false);
    await openReader(r.page, r.url);
    await waitForControl(r.page);
    // Chromium's own check: manifest, icons and worker make the page installable.
    const cdp = await r.context.newCDPSession(r.page);
    assert.deepEqual((await cdp.send('Page.getInstallabilityErrors')).installabilityErrors, []);
    await cdp.detach();

    const first = await cacheContents(r.page);
    assert.deepEqual(Object.keys(first), [VERSION]);
    for (const path of CORE) assert.ok(first[VERSION].includes(path), `${path} precached`);
    assert.ok(!first[VERSION].includes('/sw.js'), 'the worker script is not among the stored files');
    const stored = await r.page.evaluate(async () => (await (await caches.match('./index.html')).text()).length);
    assert.equal(stored, (await readFile(join(PUBLIC, 'index.html'), 'utf8')).length);

    // Another origin (localhost instead of 127.0.0.1) reaches the network, is not
    // stored, and fails once that server is gone: the worker never answers it.
    const otherURL = `${other.url}manifest.webmanifest`;
    const fetchOther = () => r.page.evaluate((u) =>
      fetch(u, { mode: 'no-cors', cache: 'no-store' }).then(() => 'ok', () => 'failed'), otherURL);
    assert.equal(await fetchOther(), 'ok');
    await other.close();
    assert.equal(await fetchOther(), 'failed');

    // A same-origin 404 is stored like any other answer.
    const missing = await r.page.evaluate(() => fetch('./no-such-file.txt').then((res) => res.status));
    assert.equal(missing, 404);

    // Cut the network: the test server stops, and the browser is offline too.
    await r.server.close();
    await r.context.setOffline(true);
    await openReader(r.page, r.url);
    await waitForControl(r.page);

    const after = await cacheContents(r.page);
    assert.ok(after[VERSION].includes('/no-such-file.txt'));
    assert.ok(!after[VERSION].some((k) => k.startsWith('http')), 'nothing of another origin is stored');
    const again = await r.page.evaluate(() => fetch('./no-such-file.txt').then((res) => res.status, () => 'failed'));
    assert.equal(again, 404);

    const txt = await openAndSettle(r.page, dialogs, {
      name: 'notas.txt', mimeType: 'text/plain', buffer: Buffer.from('Hola mundo sin red\nCapítulo 2\nfin\n'),
    });
    assert.deepEqual(txt, { alerts: [], name: 'notas.txt', progress: '0 / 7', word: 'Hola', chapters: true });

    const epub = await openAndSettle(r.page, dialogs, {
      name: 'libro.epub', mimeType: 'application/epub+zip', buffer: await sampleEPUB(),
    });
    assert.deepEqual(epub, {
      alerts: [], name: 'libro.epub', progress: `0 / ${epubWords.length}`, word: epubWords[0], chapters: true,
    });

    const pdf = await openAndSettle(r.page, dialogs, {
      name: 'hoja.pdf', mimeType: 'application/pdf', buffer: makePDF([[{ x: 72, y: 720, text: 'Primera linea del PDF' }, { x: 72, y: 702, text: 'y la segunda' }]]),
    });
    assert.deepEqual(pdf, { alerts: [], name: 'hoja.pdf', progress: '0 / 7', word: 'Primera', chapters: false });
  } finally {
    await other.close().catch(() => {});
    await r.close();
  }
});

test('a worker with a new VERSION leaves only its own cache', async () => {
  const root = await mkdtemp(join(tmpdir(), 'quorin-public-'));
  await cp(PUBLIC, root, { recursive: true });
  const r = await launch({ root });
  try {
    await openReader(r.page, r.url);
    await waitForControl(r.page);
    assert.deepEqual(Object.keys(await cacheContents(r.page)), [VERSION]);

    const sw = await readFile(join(root, 'sw.js'), 'utf8');
    assert.ok(sw.includes(`'${VERSION}'`));
    await writeFile(join(root, 'sw.js'), sw.replace(`'${VERSION}'`, "'v1.0.12'"));
    await openReader(r.page, r.url);
    let now = {};
    for (const end = Date.now() + 15000; Date.now() < end; await r.page.waitForTimeout(100)) {
      now = await cacheContents(r.page);
      if (Object.keys(now).join() === 'v1.0.12') break;
    }
    assert.deepEqual(Object.keys(now), ['v1.0.12']);
    for (const path of CORE) assert.ok(now['v1.0.12'].includes(path), `${path} precached again`);
  } finally {
    await r.close();
    await rm(root, { recursive: true, force: true });
  }
});

test('a worker that cannot be registered is ignored without a message', async () => {
  const root = await mkdtemp(join(tmpdir(), 'quorin-public-'));
  await cp(PUBLIC, root, { recursive: true });
  await rm(join(root, 'sw.js'));
  const r = await launch({ root });
  try {
    const errors = [];
    r.page.on('pageerror', (e) => errors.push(e.message));
    const dialogs = recordDialogs(r.page, false);
    // Chromium reports the failed script fetch on the console; a rejection that the
    // page left unhandled would follow as a page error.
    const refused = r.page.waitForEvent('console', (m) => /fetching the script/.test(m.text()));
    await openReader(r.page, r.url);
    await refused;
    await r.page.waitForTimeout(300);
    assert.deepEqual(await r.page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).length), 0);
    // The reader works as before.
    await r.page.click('#btnSample');
    assert.equal(await r.page.textContent('#progressLabel'), '0 / 31');
    await r.page.waitForTimeout(200);
    assert.deepEqual({ errors, dialogs }, { errors: [], dialogs: [] });
  } finally {
    await r.close();
    await rm(root, { recursive: true, force: true });
  }
});

test('inside the host no worker is registered and no cache is made', async () => {
  const r = await launch();
  try {
    await r.context.addInitScript(() => {
      window.__QUORIN__ = { core: { invoke: async () => null }, fs: {}, path: {} };
      window.__registered = [];
      const register = navigator.serviceWorker.register.bind(navigator.serviceWorker);
      navigator.serviceWorker.register = (...a) => { window.__registered.push(a[0]); return register(...a); };
    });
    await openReader(r.page, r.url);
    await r.page.waitForFunction(() => document.readyState === 'complete');
    const seen = await r.page.evaluate(async () => ({
      registered: window.__registered,
      registrations: (await navigator.serviceWorker.getRegistrations()).length,
      caches: await caches.keys(),
    }));
    assert.deepEqual(seen, { registered: [], registrations: 0, caches: [] });
  } finally {
    await r.close();
  }
});

test('in the browser MOBI and AZW3 books are refused, nothing is written and the open document stays', async () => {
  const r = await launch();
  try {
    const dialogs = recordDialogs(r.page, false);
    await openReader(r.page, r.url);
    await waitForControl(r.page);
    await r.page.click('#btnSample');
    await r.page.click('#forward');
    const snapshot = () => r.page.evaluate(async () => ({
      storage: Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)])),
      caches: await Promise.all((await caches.keys()).map(async (n) => [n, (await (await caches.open(n)).keys()).length])),
    }));
    // Let the pending progress save land before taking the snapshot.
    await r.page.waitForTimeout(400);
    const before = await snapshot();

    for (const name of ['libro.mobi', 'libro.azw3']) {
      const shown = await openAndSettle(r.page, dialogs, {
        name, mimeType: 'application/octet-stream', buffer: Buffer.from('BOOKMOBI fake book bytes'),
      });
      assert.deepEqual(shown, { alerts: [MOBI_REFUSED], name: 'Demo interna', progress: '10 / 31', word: 'con', chapters: true }, name);
    }
    assert.deepEqual(await snapshot(), before);
  } finally {
    await r.close();
  }
});
