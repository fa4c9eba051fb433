// Files from outside the page in the real window: a file named on the command line
// opens through the page's open flow (same document key as the file chooser, the
// resume question; a PDF is read where it lies, and a cancel stops that read), an
// unreadable one gives the message and leaves the window usable, a dropped file
// opens, and --help, --version and unknown options answer without a window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmod, copyFile, mkdir, mkdtemp, readFile, rename, rm, stat, symlink, utimes, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { isWebProcess, peakMemory, startHost, EXE } from './harness.mjs';
import { writeSparseFile } from '../../../web/test/fixtures/bombs.mjs';
import { writeBooks } from '../../../web/test/fixtures/sample-book.mjs';
import { makePDF } from '../../../web/test/fixtures/make-pdf.mjs';

const run = promisify(execFile);
let work;
let books;
let host;

before(async () => {
  work = await mkdtemp(join(tmpdir(), 'quorin-launch-'));
  books = await writeBooks(join(work, 'books'));
  books.pdf = join(work, 'books', 'Un informe breve.pdf');
  await writeFile(books.pdf, makePDF([[{ x: 72, y: 700, text: 'Informe anual de la sierra' }, { x: 72, y: 680, text: 'Segunda línea del informe' }]]));
});
after(async () => {
  await host?.close();
  await rm(work, { recursive: true, force: true });
});

const shown = (h) => h.execute(`return {
  name: document.getElementById('docName').textContent,
  word: ['left', 'pivotChar', 'right'].map((id) => document.getElementById(id).textContent).join(''),
  url: location.href,
}`);

test('a file on the command line opens through the open flow, with the chooser\'s document key', async () => {
  for (const [file, word] of [[books.epub, 'Capítulo'], [books.pdf, 'Informe'], [books.mobi, 'Capítulo']]) {
    host = await startHost({ args: [file, join(work, 'second-ignored.txt')] });
    // The resume question is the open flow's last step: the document is on screen.
    await host.waitForDialog(60000);
    assert.deepEqual(await shown(host), { name: basename(file), word, url: 'app://reader/index.html' }, file);
    await host.answerDialog('Escape');
    // A movement saves the position under the document key: the chooser's key.
    await host.execute("document.getElementById('forward').click()");
    // (extension, hash of the name, size: the page's browser test shows it is the very key).
    const ext = file.slice(file.lastIndexOf('.') + 1);
    const size = (await stat(file)).size;
    await host.waitFor(`Object.keys(localStorage).some((k) => k.startsWith('tessal-progress:${ext}:') && k.endsWith(':${size}'))`, 10000);
    // The one-time URL served its file once: asking again learns nothing.
    assert.equal(await host.evaluate(() => window.__QUORIN__.core.launchFile()), null);
    await host.close();
    host = null;
  }
});

test('a PDF named on the command line is read where it lies, without a copy', async () => {
  // A copy of the host whose PDF helper notes the path it is given, then reads it.
  const bin = join(work, 'bin');
  await mkdir(bin);
  await copyFile(EXE, join(bin, 'quorin-reader'));
  await chmod(join(bin, 'quorin-reader'), 0o755);
  const helper = join(dirname(EXE), 'quorin-pdf-text');
  await writeFile(join(bin, 'quorin-pdf-text'), `#!/bin/sh\nfor a; do f="$a"; done\nreadlink -f "$f" >> "$(dirname "$0")/read"\nexec '${helper}' "$@"\n`);
  await chmod(join(bin, 'quorin-pdf-text'), 0o755);
  host = await startHost({ args: [books.pdf], exe: join(bin, 'quorin-reader') });
  await host.waitForDialog(60000);
  assert.equal((await shown(host)).word, 'Informe');
  const readPaths = async () => (await readFile(join(bin, 'read'), 'utf8').catch(() => '')).split('\n').filter(Boolean);
  assert.deepEqual(await readPaths(), [books.pdf]);
  // A long one cancelled while it is read where it lies: see the desktop PDF tests.
  await host.close();
  host = null;
});

// The host reads a chosen file where it lies only while it is the very file chosen
// (its device and inode, opened without following a link): swapped for a link to
// another file of the same name, size and time, it is refused and the page is told
// so (false), while the open document stays.
test('a chosen PDF swapped for a link to a file of the same size and time is no longer read where it lies', async () => {
  const dir = join(work, 'cambio');
  await mkdir(dir);
  const chosen = join(dir, 'informe.pdf');
  const other = join(dir, 'impostor.pdf');
  await writeFile(chosen, makePDF([[{ x: 72, y: 700, text: 'Informe anual de la sierra' }]]));
  await writeFile(other, makePDF([[{ x: 72, y: 700, text: 'Informe anual de la tierra' }]]));
  const when = new Date('2024-05-01T10:00:00Z');
  await utimes(chosen, when, when);
  await utimes(other, when, when);
  host = await startHost({ args: [chosen] });
  await host.waitForDialog(60000);
  await host.answerDialog('Escape');
  const before = await shown(host);
  assert.equal(before.word, 'Informe');
  const size = (await stat(chosen)).size;
  const readPicked = () => host.evaluate((n, lastModified) => window.__QUORIN__.core.invoke('pdf_text',
    { picked: { name: 'informe.pdf', size: n, lastModified } }).then((out) => (typeof out === 'string' ? 'text' : out)),
  size, when.getTime());
  assert.equal(await readPicked(), 'text');
  await rename(chosen, join(dir, 'aparte.pdf'));
  await symlink(other, chosen);
  assert.equal((await stat(chosen)).size, (await stat(join(dir, 'aparte.pdf'))).size);
  assert.equal(await readPicked(), false);
  assert.deepEqual(await shown(host), before);
  await host.close();
  host = null;
});

test('a missing file gives the message and the window stays usable', async () => {
  const missing = join(work, 'no está.epub');
  host = await startHost({ args: [missing] });
  await host.waitForDialog(30000);
  assert.equal((await shown(host)).name, '(sin documento)');
  await host.answerDialog('Return');
  await host.execute("document.getElementById('btnSample').click()");
  await host.waitFor("document.getElementById('docName').textContent !== '(sin documento)'");
  await host.close();
  host = null;
});

// Devices and FIFOs have no end, and a 2.1 GB text would be read whole before any
// limit: each is refused at once (the host checks what it offers, the page the size
// it is told before fetching a byte), nothing is read, and the window stays live.
test('/dev/zero, /dev/urandom, a FIFO and a 2.1 GB sparse text on the command line are refused at once', async () => {
  const fifo = join(work, 'tubería.txt');
  await run('mkfifo', [fifo]);
  const sparse = join(work, 'enorme.txt');
  await writeSparseFile(sparse, Math.round(2.1 * 1024 ** 3));
  for (const file of ['/dev/zero', '/dev/urandom', fifo, sparse]) {
    host = await startHost({ args: [file] });
    const start = Date.now();
    await host.waitForDialog(15000);
    const web = host.pids().find(isWebProcess);
    assert.equal((await shown(host)).name, '(sin documento)', file);
    assert.ok(peakMemory(web) < 400 * 1024 ** 2, `${file}: the web process grew to ${peakMemory(web)} bytes`);
    assert.ok(peakMemory(host.hostPid()) < 400 * 1024 ** 2, `${file}: the host grew to ${peakMemory(host.hostPid())} bytes`);
    await host.answerDialog('Return');
    await host.execute("document.getElementById('btnSample').click()");
    await host.waitFor("document.getElementById('docName').textContent !== '(sin documento)'");
    assert.ok(Date.now() - start < 15000, file);
    await host.close();
    host = null;
  }
});

test('a file dropped on the page opens; other drops are ignored and nothing navigates', async () => {
  host = await startHost();
  const dropped = await host.evaluate(async () => {
    const drop = (data) => {
      const event = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data });
      document.getElementById('stage').dispatchEvent(event);
      return event.defaultPrevented;
    };
    const text = new DataTransfer();
    text.setData('text/uri-list', 'https://example.com/');
    const ignored = drop(text);
    const files = new DataTransfer();
    files.items.add(new File(['uno dos tres cuatro'], 'soltado.txt', { type: 'text/plain' }));
    files.items.add(new File(['otro'], 'segundo.txt', { type: 'text/plain' }));
    return { ignored, opened: drop(files) };
  });
  assert.deepEqual(dropped, { ignored: true, opened: true });
  await host.waitForDialog(30000);
  assert.deepEqual(await shown(host), { name: 'soltado.txt', word: 'uno', url: 'app://reader/index.html' });
  await host.answerDialog('Escape');
  // A drop the page leaves alone would navigate to the file: the host refuses it.
  await host.execute("location.href = 'file:///etc/hostname'");
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal((await shown(host)).url, 'app://reader/index.html');
});

test('--help and --version print and exit 0; an unknown option prints the usage and exits 2', async () => {
  const env = { ...process.env, DISPLAY: '' };
  const help = await run(EXE, ['--help'], { env, timeout: 30000 });
  assert.match(help.stdout, /quorin-reader \[OPCIÓN…\] \[ARCHIVO\]|quorin-reader \[OPTION…\] \[ARCHIVO\]/);
  assert.match(help.stdout, /--version/);
  const version = await run(EXE, ['--version'], { env, timeout: 30000 });
  assert.equal(version.stdout, 'Quorin Reader 1.0.0\n');
  const wrong = await run(EXE, ['--no-such-option'], { env, timeout: 30000 }).then(
    () => assert.fail('accepted an unknown option'), (e) => e);
  assert.equal(wrong.code, 2);
  assert.match(wrong.stderr, /--no-such-option/);
  assert.match(wrong.stderr, /\[ARCHIVO\]/);
});
