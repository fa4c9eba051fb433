// EPUB XML in Chromium with the real epub.js: entity declarations are refused in
// every document the loader parses, before any parser expands or fetches them;
// ordinary DOCTYPEs, named entities and HTML items still read.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { launchIntake, inPage } from './intake-support.js';
import { entityCases, entityEPUB, externalDtdEPUB, ordinaryEPUB } from '../fixtures/hostile-xml.mjs';

let h;
let server;
let url;
const requests = [];
before(async () => {
  server = createServer((req, res) => { requests.push(req.url); res.end('<!ENTITY x "y">'); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  url = `http://127.0.0.1:${server.address().port}`;
  h = await launchIntake();
});
after(async () => {
  await h?.close();
  server?.close();
});

const parse = async (bytes) => inPage(h.page, async (b64) => {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  return intake.parseEPUBArrayBuffer(bytes);
}, Buffer.from(bytes).toString('base64'));

test('entity declarations are refused wherever the book declares them, and nothing is fetched', async () => {
  for (const [name, where, doctype, path, use] of entityCases(url)) {
    const r = await parse(await entityEPUB(where, doctype, use));
    assert.equal(r.error,
      `El EPUB no se puede abrir: su archivo interno ${path} declara entidades XML, que no se admiten por seguridad.`, name);
  }
  assert.deepEqual((await parse(await externalDtdEPUB(url))).value.text, 'Uno dos tres');
  assert.deepEqual(requests, []);
});

test('ordinary DOCTYPEs and named entities read, and an HTML item is read as HTML whatever its name', async () => {
  const r = await parse(await ordinaryEPUB());
  assert.equal(r.error, undefined);
  assert.deepEqual(r.value, { text: 'Café\u00a0solo\nTexto en HTML\nsin cerrar', chapterStarts: [0, 2], title: 'Prueba' });
});
