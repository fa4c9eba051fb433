// The bridge answers only the top frame of the app's page, the page runs under its
// Content-Security-Policy (nothing leaves the app, yet PDF.js and epub.js work), and
// file bytes cross the bridge in slices: a 200 MB round trip is measured.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, peakMemory, resetPeakMemory, ROOT } from './harness.mjs';

let host;
before(async () => { host = await startHost(); });
after(async () => { await host?.close(); });

test('a sandboxed frame reaches neither the message handler nor the file bytes', async () => {
  const target = join(host.cacheDir, 'from-frame.txt');
  await host.execute(`
    const f = document.createElement('iframe');
    f.id = 'intruder';
    f.setAttribute('sandbox', 'allow-scripts');
    f.srcdoc = '<p>marco</p>';
    document.body.appendChild(f);`);
  await host.waitFor('document.getElementById("intruder").contentWindow !== null');
  await host.switchToFrame('#intruder');
  let results;
  try {
    results = await host.evaluate(async (path) => {
      const attempt = (p) => Promise.resolve().then(() => p).then((v) => ['resolved', String(v)], (e) => ['rejected', String(e && e.message || e)]);
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorin;
      const out = { bridgeObject: typeof window.__QUORIN__ };
      if (handler) {
        out.oldForm = await attempt(handler.postMessage('{"op":"appCacheDir"}'));
        out.guessed = await attempt(handler.postMessage({ token: '0'.repeat(32), request: '{"op":"appCacheDir"}' }));
        out.write = await attempt(handler.postMessage({ token: '0'.repeat(32), bytes: 'write', path, offset: 0, data: 'AQID' }));
      }
      return out;
    }, target);
  } finally {
    await host.switchToFrame(null);
  }
  assert.equal(results.bridgeObject, 'undefined');
  for (const key of ['oldForm', 'guessed', 'write']) {
    if (results[key]) assert.deepEqual(results[key], ['rejected', "bridge refused: not the app's top frame"], key);
  }
  assert.equal(existsSync(target), false);
  // The top frame keeps its bridge.
  assert.equal(await host.evaluate(() => window.__QUORIN__.path.appCacheDir()), host.cacheDir);
});

test('the page cannot reach the network; PDF.js and epub.js still work', async () => {
  let hits = 0;
  const server = createServer((req, res) => { hits++; res.end('x'); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/`;
  try {
    const outcome = await host.evaluate(async (u) => {
      const out = {};
      out.fetch = await fetch(u).then(() => 'loaded', (e) => `blocked: ${e.message}`);
      out.image = await new Promise((resolve) => {
        const img = new Image();
        img.onload = () => resolve('loaded');
        img.onerror = () => resolve('blocked');
        img.src = `${u}pixel.png`;
      });
      out.socket = await new Promise((resolve) => {
        try {
          const ws = new WebSocket(u.replace('http', 'ws'));
          ws.onopen = () => resolve('open');
          ws.onerror = () => resolve('blocked');
        } catch (e) {
          resolve(`blocked: ${e.message}`);
        }
      });
      return out;
    }, url);
    assert.match(outcome.fetch, /^blocked/);
    assert.equal(outcome.image, 'blocked');
    assert.match(outcome.socket, /^blocked/);
    assert.equal(hits, 0);
  } finally {
    server.close();
  }

  // The real libraries under the policy: an EPUB and a PDF open through the file input.
  for (const [file, word] of [['epub/book.epub', 'Capítulo'], ['pdf/text.pdf', null]]) {
    const before = await host.execute('return document.getElementById("docName").textContent');
    await host.sendFile('#fileInput', join(ROOT, 'web/test/fixtures', file));
    await host.waitForDialog(60000);
    await host.answerDialog('Escape'); // the resume question
    const shown = await host.execute('return [document.getElementById("docName").textContent, document.getElementById("line").textContent]');
    assert.notEqual(shown[0], before, file);
    assert.equal(shown[0], file.split('/')[1]);
    if (word) assert.match(shown[1], new RegExp(word));
    else assert.ok(shown[1].trim().length > 0, file);
  }
});

test('200 MB cross the bridge both ways as exact bytes', async (t) => {
  const path = join(host.cacheDir, 'big.bin');
  const hostPid = host.hostPid();
  const rssBefore = peakMemory(hostPid);
  await resetPeakMemory(hostPid);
  const r = await host.evaluate(async (p) => {
    // Every byte value, in no simple order; a size that ends in a short slice and in
    // base64 padding.
    const size = 200 * 1024 * 1024 + 5;
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = Math.imul(i, 2654435761) >>> 24;
    const t0 = performance.now();
    await window.__QUORIN__.fs.writeBinaryFile({ path: p, contents: bytes });
    const t1 = performance.now();
    const back = await window.__QUORIN__.fs.readBinaryFile(p);
    const t2 = performance.now();
    let same = back instanceof Uint8Array && back.length === size;
    for (let i = 0; same && i < size; i++) same = back[i] === bytes[i];
    return { same, writeMs: t1 - t0, readMs: t2 - t1 };
  }, path);
  const peak = peakMemory(hostPid);
  t.diagnostic(`200 MB write ${r.writeMs.toFixed(0)} ms, read ${r.readMs.toFixed(0)} ms; host peak RSS ${(peak / 2 ** 20).toFixed(0)} MB (before ${(rssBefore / 2 ** 20).toFixed(0)} MB)`);
  assert.ok(r.same, 'the bytes came back changed');
  // An empty file too.
  assert.equal(await host.evaluate(async (p) => {
    await window.__QUORIN__.fs.writeBinaryFile({ path: p, contents: new Uint8Array(0) });
    return (await window.__QUORIN__.fs.readBinaryFile(p)).length;
  }, path), 0);
});

test('built-ins the page replaces never see the bridge secret', async () => {
  const seen = await host.evaluate(async () => {
    const leaks = [];
    const hasToken = (v) => v && typeof v === 'object' && Object.prototype.hasOwnProperty.call(v, 'token');
    const spy = (owner, name) => {
      const original = owner[name];
      owner[name] = function spied(...args) {
        if (args.some(hasToken) || hasToken(this)) leaks.push(name);
        return original.apply(this, args);
      };
    };
    for (const name of ['assign', 'keys', 'values', 'freeze', 'defineProperty']) spy(Object, name);
    for (const name of ['stringify', 'parse']) spy(JSON, name);
    spy(Promise, 'all');
    spy(Promise, 'reject');
    spy(Promise.prototype, 'then');
    spy(Promise.prototype, 'catch');
    spy(Function.prototype, 'bind');
    spy(Array, 'from');
    spy(Uint8Array.prototype, 'subarray');
    spy(Uint8Array.prototype, 'toBase64');
    const q = window.__QUORIN__;
    const path = await q.path.join(await q.path.appCacheDir(), 'secreto.bin');
    await q.fs.writeBinaryFile(path, new Uint8Array([1, 2, 3]));
    const back = Array.prototype.slice.call(await q.fs.readBinaryFile(path));
    await q.fs.removeFile(path);
    return { leaks, back };
  });
  assert.deepEqual(seen, { leaks: [], back: [1, 2, 3] });
});
