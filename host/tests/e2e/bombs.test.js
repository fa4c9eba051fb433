// Hostile books opened through the page's file input in the real window: each is
// refused with its message while the open document stays, and the peak memory of
// the host and of the web process while refusing is logged and kept under 1 GB.
// The books are generated here, never committed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { isWebProcess, startHost, peakMemory, resetPeakMemory, recordDialogs } from './harness.mjs';
import { createServer } from 'node:http';
import { writeEPUBBomb, writeSparseFile } from '../../../web/test/fixtures/bombs.mjs';
import { entityEPUB, externalDtdEPUB, laughs } from '../../../web/test/fixtures/hostile-xml.mjs';
import { xmlEntities } from '../../../web/src/ui/messages.js';
import {
  entryTooLarge, FILE_TOO_LARGE, TOO_MANY_WORDS, TXT_TOO_LARGE,
} from '../../../web/src/intake/limits.js';

const MB = 1024 * 1024;
const GB = 1024 * MB;
let work;
let host;

before(async () => {
  work = await mkdtemp(join(tmpdir(), 'quorin-bombs-'));
  host = await startHost();
  await recordDialogs(host);
  // A document is open before the bombs arrive.
  await host.execute('document.getElementById("btnSample").click()');
  await host.waitFor('document.getElementById("docName").textContent !== ""');
});
after(async () => {
  await host?.close();
  await rm(work, { recursive: true, force: true });
});


// Opens `path`, answers the message with OK and the resume question with Cancel, and
// returns the message with the time taken and the peak memory of host and web process.
async function refuse(path) {
  const hostPid = host.hostPid();
  const webPid = host.pids().find(isWebProcess);
  await resetPeakMemory(hostPid);
  await resetPeakMemory(webPid);
  const seen = await host.execute('return window.__dialogs.length');
  const start = Date.now();
  await host.sendFile('#fileInput', path);
  await host.waitFor(`window.__dialogs.length > ${seen}`, 120000);
  const ms = Date.now() - start;
  const [kind, message] = (await host.execute('return window.__dialogs'))[seen];
  const peaks = { host: peakMemory(hostPid), web: peakMemory(webPid) };
  await host.answerDialog('Return');
  await host.waitFor(`window.__dialogs.length > ${seen + 1}`, 20000);
  await host.answerDialog('Escape');
  return { kind, message, ms, peaks };
}

const cases = [
  ['EPUB of 1.5 MB whose chapter inflates to 1 GB', 'bomba.epub',
    (p) => writeEPUBBomb(p, { chapterBytes: GB }), entryTooLarge('OEBPS/c1.xhtml')],
  ['TXT of 1 GB', 'enorme.txt', (p) => writeSparseFile(p, GB), TXT_TOO_LARGE],
  ['PDF of more than 1 GB', 'enorme.pdf', (p) => writeSparseFile(p, GB + 1), FILE_TOO_LARGE],
  ['TXT of 30,000,001 words', 'palabras.txt', (p) => writeFile(p, 'a '.repeat(30_000_001)), TOO_MANY_WORDS],
];

for (const [name, file, make, expected] of cases) {
  test(`${name}: refused, the open document stays`, async (t) => {
    const path = join(work, file);
    await make(path);
    const shownBefore = await host.execute('return document.getElementById("docName").textContent');
    const r = await refuse(path);
    t.diagnostic(`${name}: ${r.ms} ms; peak RSS host ${(r.peaks.host / MB).toFixed(0)} MB, web process ${(r.peaks.web / MB).toFixed(0)} MB`);
    assert.equal(r.kind, 'alert');
    assert.equal(r.message, expected);
    assert.equal(await host.execute('return document.getElementById("docName").textContent'), shownBefore);
    assert.ok(r.peaks.host < GB && r.peaks.web < GB, 'a process passed 1 GB');
  });
}

// EPUBs of about 1 KB whose XML declares entities: expanded, they would hold the web
// process above 3 GB. Each is refused before any parser sees it, the web process
// stays small, and the external entity's URL (a listener here) is never fetched.
test('entity EPUBs (billion laughs in the container and in the NCX, an external entity): refused, nothing fetched', async (t) => {
  const requests = [];
  const server = createServer((req, res) => { requests.push(req.url); res.end('x'); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}`;
  // A host of its own, so that the web process's memory is this test's alone.
  const outer = host;
  host = await startHost();
  await recordDialogs(host);
  await host.execute('document.getElementById("btnSample").click()');
  await host.waitFor('document.getElementById("docName").textContent !== ""');
  const cases = [
    ['risas-contenedor.epub', entityEPUB('container', laughs('container')), '/META-INF/container.xml'],
    ['risas-ncx.epub', entityEPUB('ncx', laughs('ncx')), '/OEBPS/toc.ncx'],
    ['externa.epub', entityEPUB('chapter', `<!DOCTYPE html [<!ENTITY x SYSTEM "${url}/x">]>`, '&x;'), '/OEBPS/c1.xhtml'],
  ];
  try {
    for (const [file, bytes, entry] of cases) {
      const path = join(work, file);
      await writeFile(path, await bytes);
      const shownBefore = await host.execute('return document.getElementById("docName").textContent');
      const r = await refuse(path);
      t.diagnostic(`${file}: ${r.ms} ms; peak RSS web process ${(r.peaks.web / MB).toFixed(0)} MB`);
      assert.equal(r.message, xmlEntities(entry), file);
      assert.equal(await host.execute('return document.getElementById("docName").textContent'), shownBefore);
      assert.ok(r.peaks.web < 300 * MB, `${file}: the web process reached ${(r.peaks.web / MB).toFixed(0)} MB`);
    }
    // An external DTD alone is no entity declaration: the book opens, the DTD unread.
    const dtd = join(work, 'dtd-externa.epub');
    await writeFile(dtd, await externalDtdEPUB(url));
    const seen = await host.execute('return window.__dialogs.length');
    await host.sendFile('#fileInput', dtd);
    await host.waitFor(`window.__dialogs.length > ${seen}`, 30000);
    assert.equal((await host.execute('return window.__dialogs'))[seen][0], 'confirm');
    await host.answerDialog('Escape');
    assert.equal(await host.execute('return document.getElementById("docName").textContent'), 'dtd-externa.epub');
  } finally {
    server.close();
    await host.close();
    host = outer;
  }
  assert.deepEqual(requests, []);
});
