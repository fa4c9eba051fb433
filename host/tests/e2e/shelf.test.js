// The shelf of recent documents in the real window: books opened from the command
// line and through the host's own file dialog are remembered by the host and listed
// after a restart, the start-up button continues the last one at its place, a file
// that has gone is said so and found again, a damaged state file is set aside, piped
// text opens, pasting reads the clipboard, the furthest point survives a declined
// question, and the host's dialogs speak Spanish on any system.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { chmod, copyFile, mkdir, readdir, readFile, rm, stat, unlink, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { EXE, ROOT, freshDirs, hostEnv, startHost, until, windowsNamed } from './harness.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => run('xdotool', args, { timeout: 15000 });
const CLOSE_WINDOW = join(ROOT, 'host/build/close-window');

const BOOK = Array.from({ length: 300 }, (_, k) => `w${k}${k % 10 === 9 ? '.' : ''}`).join(' ');
const roots = [];
after(async () => { for (const r of roots) await rm(r, { recursive: true, force: true }); });

// The host's window and its dialogs share the product's name; the dialog is the newer.
const windows = () => windowsNamed('^Quorin Reader$');
async function answerQuestion(key = 'Return') {
  const [main, dialog] = await until('the resume question', async () => {
    const w = await windows();
    return w.length >= 2 && w;
  });
  await xdotool('windowfocus', '--sync', String(dialog));
  await sleep(150);
  await xdotool('key', '--clearmodifiers', key);
  await until('the question closes', async () => !(await windows()).includes(dialog));
  return main;
}

async function keys(window, ...names) {
  await xdotool('windowfocus', '--sync', String(window));
  for (const k of names) await xdotool('key', '--clearmodifiers', k);
}

const label = (h) => h.execute("return document.getElementById('progressLabel').textContent");
const entries = (h) => h.execute(`return [...document.querySelectorAll('#shelfList li')].map((li) =>
  [li.querySelector('.shelf-title').textContent, li.querySelector('.shelf-percent').textContent,
   li.querySelector('.shelf-missing')?.textContent ?? null])`);

test('books from the command line and the file dialog come back on the shelf; a gone file is found again', { timeout: 180000 }, async () => {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run the desktop tests under xvfb-run');
  const dirs = await freshDirs();
  roots.push(dirs.root);
  const books = join(dirs.root, 'libros');
  await mkdir(books);
  const a = join(books, 'primero.txt');
  const b = join(books, 'segundo.txt');
  await writeFile(a, BOOK);
  await writeFile(b, BOOK.replace('w0', 'W0'));

  // A first run as a user meets it (no WebDriver, which would answer the file dialog
  // itself): A from the command line, B through the dialog, a little of each read.
  const child = spawn(EXE, [a], { stdio: 'ignore', env: hostEnv(dirs, { automation: false }) });
  const exited = new Promise((r) => child.once('exit', r));
  try {
    const main = await answerQuestion();
    await keys(main, 'period', 'period', 'period');
    await sleep(500);
    const end = Date.now() + 30000;
    let dialog;
    for (;;) {
      await keys(main, 'Tab', 'Return'); // the open button is the page's first control
      await sleep(500);
      [dialog] = await windowsNamed('^Abrir documento$');
      if (dialog) break;
      assert.ok(Date.now() < end, 'the file dialog did not open');
      await keys(main, 'Escape');
    }
    await keys(dialog, 'ctrl+l');
    await xdotool('type', '--delay', '5', b);
    await sleep(300);
    await xdotool('key', '--clearmodifiers', 'Return');
    await answerQuestion();
    await keys(main, ...Array(8).fill('period'));
    await sleep(600);
    // The desktop's own recent list has both.
    const xbel = join(dirs.data, 'recently-used.xbel');
    await until('recently-used.xbel lists both books', async () => {
      const text = existsSync(xbel) ? await readFile(xbel, 'utf8') : '';
      return text.includes(`file://${a}`) && text.includes(`file://${b}`);
    });
    await run(CLOSE_WINDOW, [String(main)], { timeout: 10000 });
    await Promise.race([exited, sleep(30000).then(() => assert.fail('the host did not end'))]);
  } finally {
    child.kill('SIGKILL');
  }
  const state = join(dirs.state, 'com.quorin.reader', 'recent.json');
  assert.equal((await stat(state)).mode & 0o777, 0o600);
  const saved = JSON.parse(await readFile(state, 'utf8'));
  assert.deepEqual(saved.files.map((f) => f.path), [b, a]);

  // Started again: both on the shelf, B first; Enter on the start-up button continues
  // B at its place, without the question.
  let host = await startHost({ dirs });
  try {
    await host.waitFor("!document.getElementById('shelfContinue').hidden");
    assert.equal(await host.execute("return document.getElementById('shelfContinue').textContent"),
      'Seguir leyendo «segundo.txt» · 2 %');
    assert.deepEqual(await entries(host), [['segundo.txt', '2 %', null], ['primero.txt', '1 %', null]]);
    await keys(host.windowId, 'Return');
    await host.waitFor("document.getElementById('progressLabel').textContent === '8 / 300'");
    await sleep(300);
    assert.deepEqual(await windows(), [host.windowId], 'no question');
    assert.equal(await host.execute("return document.getElementById('docName').textContent"), 'segundo.txt');

    // A moved away: its entry says so, with its folder; Buscar… finds it again.
    const moved = join(dirs.root, 'otra');
    await mkdir(moved);
    await copyFile(a, join(moved, 'primero.txt'));
    await unlink(a);
    await host.execute("document.getElementById('btnRecent').click()");
    await host.execute("document.querySelectorAll('#shelfList .shelf-open')[1].click()");
    await host.waitFor("document.querySelector('#shelfList .shelf-missing')");
    assert.deepEqual((await entries(host))[1], ['primero.txt', '1 %', 'No se encuentra el archivo · libros']);
    assert.equal(await host.execute("return document.activeElement.textContent"), 'Buscar…');
    await host.execute('document.activeElement.click()');
    await host.sendFile('#fileInput', join(moved, 'primero.txt')); // what the dialog would give
    await host.waitFor("document.getElementById('docName').textContent === 'primero.txt'");
    await host.waitFor("document.getElementById('progressLabel').textContent === '3 / 300'");
    assert.deepEqual(await windows(), [host.windowId], 'no question for the file found again');
  } finally {
    await host.close({ keepDirs: true });
  }

  // A damaged state file: one line on standard error, kept aside, an empty shelf.
  await writeFile(state, '{"format":1,"files":[{"key":');
  const broken = spawn(EXE, [], { stdio: ['ignore', 'ignore', 'pipe'], env: hostEnv(dirs, { automation: false }) });
  let stderr = '';
  broken.stderr.on('data', (d) => { stderr += d; });
  const gone = new Promise((r) => broken.once('exit', r));
  await until('the window', async () => (await windows()).length > 0);
  broken.kill('SIGTERM');
  await gone;
  const lines = stderr.split('\n').filter((l) => l.includes('recent'));
  assert.equal(lines.length, 1, stderr);
  assert.match(lines[0], /recent\.json\.bad/);
  assert.equal(await readFile(`${state}.bad`, 'utf8'), '{"format":1,"files":[{"key":');
  host = await startHost({ dirs });
  try {
    await host.waitFor("document.querySelectorAll('#shelfList li').length === 0 && !document.getElementById('shelf').hidden");
  } finally {
    await host.close();
  }
});

test('piped text opens as "Entrada estándar" and reopens from the shelf after a restart', { timeout: 90000 }, async () => {
  const dirs = await freshDirs();
  roots.push(dirs.root);
  const wrapper = join(dirs.root, 'piped.sh');
  await writeFile(wrapper, `#!/bin/sh\nprintf 'uno dos tres' | exec '${EXE}' - "$@"\n`);
  await chmod(wrapper, 0o755);
  let host = await startHost({ dirs, exe: wrapper });
  try {
    await answerQuestion('Escape');
    await host.waitFor("document.getElementById('docName').textContent === 'Entrada estándar'");
    assert.equal(await label(host), '0 / 3');
    assert.deepEqual((await entries(host)).length, 0, 'the shelf hides while the text is open');
    await host.execute("document.getElementById('btnRecent').click()");
    assert.deepEqual(await entries(host), [['Entrada estándar', '0 %', null]]);
    await until('the piped text kept', async () => {
      const folder = join(dirs.state, 'com.quorin.reader', 'texts');
      return existsSync(folder) && (await readdir(folder)).length === 1;
    });
  } finally {
    await host.close({ keepDirs: true });
  }
  // The host's temporary copy of standard input is gone; the shelf's is not.
  host = await startHost({ dirs });
  try {
    await host.waitFor("!document.getElementById('shelfContinue').hidden");
    await keys(host.windowId, 'Return');
    await host.waitFor("document.getElementById('docName').textContent === 'Entrada estándar'");
    assert.equal(await label(host), '0 / 3');
  } finally {
    await host.close();
  }
});

test('declining the question and moving keeps the way back to the furthest point', { timeout: 60000 }, async () => {
  const host = await startHost();
  try {
    const book = join(host.dirs.root, 'largo.txt');
    await writeFile(book, BOOK);
    await host.sendFile('#fileInput', book);
    await answerQuestion('Return');
    await host.execute("const s = document.getElementById('seek'); s.value = '250'; s.dispatchEvent(new Event('input'));");
    await sleep(700);
    await host.sendFile('#fileInput', book);
    await answerQuestion('Escape');
    await host.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: '.', bubbles: true }))");
    await host.waitFor("!document.getElementById('backToFurthest').hidden");
    assert.equal(await host.execute("return document.getElementById('backToFurthest').textContent"),
      'Volver a donde lo dejaste · 83 %');
    assert.equal(await label(host), '1 / 300');
    await host.execute("document.getElementById('backToFurthest').click()");
    assert.equal(await label(host), '250 / 300');
  } finally {
    await host.close();
  }
});

test('under LANG=C the dialogs answer to Aceptar and Cancelar', { timeout: 60000 }, async () => {
  const host = await startHost({ env: { LANG: 'C', LC_ALL: 'C', LANGUAGE: undefined } });
  try {
    // Alt+A is the mnemonic of "_Aceptar" (GTK's English "_OK" would be Alt+O).
    for (const [call, key, want] of [
      ['confirm', 'alt+a', true], ['confirm', 'alt+c', false], ['alert', 'alt+a', null]]) {
      await host.execute(`window.__answer = 'pending'; Promise.resolve(window.${call}('¿Seguro?')).then((v) => { window.__answer = v ?? null; });`);
      const dialog = await host.waitForDialog();
      await xdotool('windowfocus', '--sync', String(dialog));
      await sleep(150);
      await xdotool('key', '--clearmodifiers', key);
      await host.waitFor("window.__answer !== 'pending'", 10000);
      assert.equal(await host.execute('return window.__answer'), want, `${call} ${key}`);
    }
  } finally {
    await host.close();
  }
});

test('Ctrl+V outside a text field and the 📋 Pegar button read the clipboard as a text', { timeout: 60000 }, async () => {
  const host = await startHost();
  try {
    // The page's own copy command puts the text on the clipboard.
    assert.equal(await host.execute(`const t = document.createElement('textarea');
      t.value = 'uno dos tres cuatro'; document.body.append(t); t.select();
      const ok = document.execCommand('copy'); t.remove(); document.activeElement.blur(); return ok;`), true);
    await keys(host.windowId, 'ctrl+v');
    await answerQuestion('Escape');
    assert.equal(await host.execute("return document.getElementById('docName').textContent"), 'Texto pegado: uno dos tres cuatro');
    assert.equal(await label(host), '0 / 4');
    await host.execute("document.getElementById('btnClear').click()");
    await host.execute("document.getElementById('btnPaste').click()");
    await answerQuestion('Escape');
    assert.equal(await host.execute("return document.getElementById('docName').textContent"), 'Texto pegado: uno dos tres cuatro');
  } finally {
    await host.close();
  }
});

test('a pasted text is kept in the host\'s state folder and reopens from the shelf after a restart', { timeout: 120000 }, async () => {
  const dirs = await freshDirs();
  roots.push(dirs.root);
  const text = '«Uno» dos tres cuatro cinco seis siete ñandú';
  const title = 'Texto pegado: «Uno» dos tres cuatro cinco seis';
  const folder = join(dirs.state, 'com.quorin.reader', 'texts');
  let host = await startHost({ dirs });
  try {
    assert.equal(await host.execute(`const t = document.createElement('textarea');
      t.value = arguments[0]; document.body.append(t); t.select();
      const ok = document.execCommand('copy'); t.remove(); document.activeElement.blur(); return ok;`, text), true);
    await keys(host.windowId, 'ctrl+v');
    await answerQuestion('Escape');
    await keys(host.windowId, 'period', 'period', 'period');
    await host.waitFor("document.getElementById('progressLabel').textContent === '3 / 8'");
    // The text is a private file of the host's, not the web view's storage.
    const names = await until('the kept text', async () => {
      const list = existsSync(folder) ? await readdir(folder) : [];
      return list.length > 0 && list;
    });
    assert.equal(names.length, 1);
    assert.equal(await readFile(join(folder, names[0]), 'utf8'), text);
    assert.equal((await stat(join(folder, names[0]))).mode & 0o777, 0o600);
    assert.equal((await stat(folder)).mode & 0o777, 0o700);
    assert.deepEqual(await host.evaluate(async () => (await indexedDB.databases()).map((d) => d.name)
      .filter((n) => n === 'tessal-texts')), []);
    await host.execute("document.getElementById('btnClear').click()");
  } finally {
    await host.close({ keepDirs: true });
  }

  // Started again: the entry reads its text back from the host and continues at its place.
  host = await startHost({ dirs });
  try {
    await host.waitFor("!document.getElementById('shelfContinue').hidden");
    assert.deepEqual(await entries(host), [[title, '37 %', null]]);
    await keys(host.windowId, 'Return');
    await host.waitFor("document.getElementById('progressLabel').textContent === '3 / 8'");
    await sleep(300);
    assert.deepEqual(await windows(), [host.windowId], 'no question');
    assert.equal(await host.execute("return document.getElementById('docName').textContent"), title);
  } finally {
    await host.close({ keepDirs: true });
  }

  // A text the host no longer keeps takes its entry with it.
  await rm(folder, { recursive: true });
  host = await startHost({ dirs });
  try {
    await host.waitFor("document.querySelectorAll('#shelfList li').length === 0 && !document.getElementById('shelf').hidden");
  } finally {
    await host.close();
  }
});

test('a file changed since it was read opens from the shelf as a new document, with the question', { timeout: 120000 }, async () => {
  const dirs = await freshDirs();
  roots.push(dirs.root);
  const book = join(dirs.root, 'cambia.txt');
  await writeFile(book, BOOK);
  let host = await startHost({ dirs, args: [book] });
  try {
    await answerQuestion('Return');
    await keys(host.windowId, ...Array(6).fill('period'));
    await host.waitFor("document.getElementById('progressLabel').textContent === '6 / 300'");
    await sleep(600);
  } finally {
    await host.close({ keepDirs: true });
  }
  await writeFile(book, `${BOOK} más palabras al final`);

  host = await startHost({ dirs });
  try {
    await host.waitFor("!document.getElementById('shelfContinue').hidden");
    assert.deepEqual(await entries(host), [['cambia.txt', '2 %', null]]);
    await keys(host.windowId, 'Return');
    await answerQuestion('Return');
    await host.waitFor("document.getElementById('docName').textContent === 'cambia.txt'");
    assert.equal(await label(host), '0 / 304', 'another document: nothing to resume');
    await host.execute("document.getElementById('btnRecent').click()");
    assert.deepEqual(await entries(host), [['cambia.txt', '0 %', null]]);
  } finally {
    await host.close();
  }
});
