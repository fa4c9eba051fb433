// Files dragged onto the window from another program, through X's drag and drop, as
// a file manager offers them (a text/uri-list; WebKit gives the page no File for it):
// a book opens as one named on the command line does, with the question, and is on
// the shelf after a restart; a device, a FIFO or a link to a device is refused at
// once with the refusal the same file named on the command line gets, nothing is
// read, the open document stays and the window stays live.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtemp, readFile, rm, symlink, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { freshDirs, isWebProcess, peakMemory, recordDialogs, startHost, watchPdfHandOver, ROOT } from './harness.mjs';
import { bookEPUB } from '../../../web/test/fixtures/make-epub.mjs';
import { CHAPTERS } from '../../../web/test/fixtures/sample-book.mjs';
import { makePDF } from '../../../web/test/fixtures/make-pdf.mjs';

const run = promisify(execFile);
const DRAG_SOURCE = join(ROOT, 'host/build/drag-source');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 10000 })).stdout.trim();
const SPECIAL = 'no es un archivo normal (es un dispositivo, una tubería o un socket)';

let work;
let host;
before(async () => { work = await mkdtemp(join(tmpdir(), 'quorin-drop-')); });
after(async () => {
  await host?.close();
  await rm(work, { recursive: true, force: true });
});

async function geometry(id) {
  const out = await xdotool('getwindowgeometry', '--shell', String(id));
  return Object.fromEntries(out.split('\n').map((line) => line.split('=')).map(([k, v]) => [k, Number(v)]));
}

// Drags `paths` (one or more) from a window of the drag source into the middle of the
// reader's window and lets go there, in small steps as a hand would.
async function dragOnto(...paths) {
  const uris = paths.map((path) => `file://${encodeURI(path)}`);
  const source = spawn(DRAG_SOURCE, ['1300', '50', ...uris], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    let id = '';
    for (let i = 0; i < 100 && !id; i++) {
      await sleep(50);
      id = await xdotool('search', '--onlyvisible', '--name', '^drag-source$').catch(() => '');
    }
    assert.ok(id, 'the drag source has a window');
    const from = await geometry(id);
    const to = await geometry(host.windowId);
    const [sx, sy] = [from.X + 50, from.Y + 50];
    const [tx, ty] = [to.X + Math.round(to.WIDTH / 2), to.Y + Math.round(to.HEIGHT / 2)];
    await xdotool('mousemove', String(sx), String(sy));
    await sleep(100);
    await xdotool('mousedown', '1');
    for (let k = 1; k <= 5; k++) { await xdotool('mousemove', String(sx + 4 * k), String(sy + 4 * k)); await sleep(30); }
    for (let k = 1; k <= 10; k++) {
      await xdotool('mousemove', String(Math.round(sx + ((tx - sx) * k) / 10)), String(Math.round(sy + ((ty - sy) * k) / 10)));
      await sleep(50);
    }
    for (let k = 1; k <= 5; k++) { await xdotool('mousemove', String(tx + k), String(ty + k)); await sleep(80); }
    await xdotool('mouseup', '1');
  } finally {
    await sleep(200);
    source.kill();
  }
}

test('a device, a FIFO or a link to a device dropped on the window gets the command-line refusal', async () => {
  const fifo = join(work, 'tubería.txt');
  await run('mkfifo', [fifo]);
  const link = join(work, 'cero.txt');
  await symlink('/dev/zero', link);
  host = await startHost();
  await host.execute("document.getElementById('btnSample').click()");
  await host.waitFor("document.getElementById('docName').textContent !== '(sin documento)'");
  const open = await host.execute("return document.getElementById('docName').textContent");
  await recordDialogs(host);
  for (const path of ['/dev/zero', '/dev/urandom', fifo, link]) {
    await dragOnto(path);
    await host.waitForDialog(10000);
    await host.answerDialog('Return');
    const dialogs = await host.execute('return window.__dialogs.splice(0)');
    assert.deepEqual(dialogs, [['alert', `No se pudo abrir «${path}»: ${SPECIAL}.`]], path);
    assert.equal(await host.execute("return document.getElementById('docName').textContent"), open, path);
  }
  const web = host.pids().find(isWebProcess);
  assert.ok(peakMemory(web) < 400 * 1024 ** 2, `the web process grew to ${peakMemory(web)} bytes`);
  // The window is live: another document opens as usual.
  const other = join(work, 'otro.txt');
  await writeFile(other, 'uno dos tres cuatro');
  await host.sendFile('#fileInput', other);
  await host.waitFor("document.getElementById('docName').textContent === 'otro.txt'", 15000);
  await host.close();
  host = null;
});

const shown = (h) => h.execute(`return [document.getElementById('docName').textContent,
  ['left', 'pivotChar', 'right'].map((id) => document.getElementById(id).textContent).join('')]`);

test('books dropped on the window open with the question, a PDF is read where it lies, and all are on the shelf after a restart', { timeout: 120000 }, async () => {
  const epub = join(work, 'El pingüino rápido.epub');
  await writeFile(epub, await bookEPUB(CHAPTERS, { title: 'El pingüino' }));
  const txt = join(work, 'notas.txt');
  await writeFile(txt, 'Primera palabra de las notas y algunas más');
  const pdf = join(work, 'informe.pdf');
  await writeFile(pdf, makePDF([[{ x: 72, y: 700, text: 'Informe anual de la sierra' }]]));
  const dirs = await freshDirs();
  host = await startHost({ dirs });
  try {
    await host.waitFor("!document.getElementById('shelf').hidden");
    // The first of several files opens, as it would with a File from the drop.
    await dragOnto(epub, '/dev/zero');
    await host.waitForDialog(30000);
    assert.deepEqual(await shown(host), ['El pingüino rápido.epub', 'Capítulo']);
    await host.answerDialog('Escape');
    // The host offered it once: nothing is left to take.
    assert.equal(await host.evaluate(() => window.__QUORIN__.core.droppedFile()), null);
    // Another drop replaces the open book, through the same flow.
    await dragOnto(txt);
    await host.waitForDialog(30000);
    assert.deepEqual(await shown(host), ['notas.txt', 'Primera']);
    await host.answerDialog('Escape');
    // A dropped PDF is read where it lies, as a picked one: no copy through the cache.
    const watch = watchPdfHandOver(host.hostPid(), host.cacheDir);
    try {
      await dragOnto(pdf);
      await host.waitForDialog(30000);
      assert.deepEqual(await shown(host), ['informe.pdf', 'Informe']);
      await host.answerDialog('Escape');
    } finally {
      watch.stop();
    }
    assert.deepEqual([...watch.helperArgs], [pdf]);
    assert.deepEqual([...watch.handedOver], []);
    // The host remembers them for the shelf, the last first.
    const state = join(dirs.state, 'com.quorin.reader', 'recent.json');
    const remembered = async () => JSON.parse(await readFile(state, 'utf8').catch(() => '{"files":[]}')).files.map((f) => f.path);
    for (let k = 0; k < 100 && (await remembered()).length < 3; k++) await sleep(100);
    assert.deepEqual(await remembered(), [pdf, txt, epub]);
  } finally {
    await host.close({ keepDirs: true });
    host = null;
  }
  host = await startHost({ dirs });
  await host.waitFor("document.querySelectorAll('#shelfList li').length === 3", 15000);
  assert.deepEqual(await host.execute("return [...document.querySelectorAll('#shelfList .shelf-title')].map((e) => e.textContent)"),
    ['informe.pdf', 'notas.txt', 'El pingüino']);
  await host.close();
  host = null;
  await rm(dirs.root, { recursive: true, force: true });
});
