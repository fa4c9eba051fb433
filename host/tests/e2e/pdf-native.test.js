// PDF files opened in the real window are read by the native helper through the
// host's pdf_text command: the same words as the page's own engine would give, a
// book's page furniture left out and its outline as chapters,
// PDF.js's messages for refused files, the window's requests answered while a long
// file is read, and nothing left in the cache directory.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readlinkSync, statSync } from 'node:fs';
import { mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHost, EXE } from './harness.mjs';
import { furnitureBook, makePDF } from '../../../web/test/fixtures/make-pdf.mjs';
import { shownWords } from '../../../web/test/browser/shown-words.js';

const HELPER = join(dirname(EXE), 'quorin-pdf-text');
const FIXTURES = fileURLToPath(new URL('../../../web/test/fixtures/pdf/', import.meta.url));

let work;
let host;
before(async () => {
  work = await mkdtemp(join(tmpdir(), 'quorin-pdf-native-'));
  host = await startHost();
  // Records the page's alerts, still shown by the host; the resume question is declined.
  await host.execute(`
    window.__dialogs = [];
    const native = window.alert;
    window.alert = (text) => { window.__dialogs.push(String(text)); return native(text); };
    window.confirm = () => Promise.resolve(false);`);
});
after(async () => {
  await host?.close();
  await rm(work, { recursive: true, force: true });
});

const shown = () => host.execute(`return ['docName', 'progressLabel', 'left', 'pivotChar', 'right']
  .map((id) => document.getElementById(id).textContent);`);

async function cacheEntries() {
  return existsSync(host.cacheDir) ? (await readdir(host.cacheDir)).filter((n) => n.endsWith('.pdf')) : [];
}

test('a PDF opens through the native helper and a refused one keeps the open document', { timeout: 120000 }, async () => {
  await host.sendFile('#fileInput', `${FIXTURES}text.pdf`);
  await host.waitFor("document.getElementById('docName').textContent === 'text.pdf'", 60000);
  const [name, progress, ...word] = await shown();
  assert.equal(name, 'text.pdf');
  // Capítulo 3 / Uno dos / tres / cuatro / Un example claro / una nota / 1 / al pie /
  // guion - suelto / ficha / continuación final: 20 words
  assert.equal(progress, '0 / 20');
  assert.equal(word.join(''), 'Capítulo');

  const before = await shown();
  for (const [file, message] of [['broken.pdf', 'Invalid PDF structure.']]) {
    const seen = await host.execute('return window.__dialogs.length');
    await host.sendFile('#fileInput', `${FIXTURES}${file}`);
    await host.waitFor(`window.__dialogs.length > ${seen}`, 60000);
    assert.equal((await host.execute('return window.__dialogs'))[seen], message, file);
    await host.answerDialog('Return');
    assert.deepEqual(await shown(), before, file);
  }
  assert.deepEqual(await cacheEntries(), []);
});

test('a PDF with running headers, footers, page numbers, a dot-leader contents and an outline', { timeout: 120000 }, async () => {
  const book = furnitureBook();
  const file = join(work, 'manual.pdf');
  await writeFile(file, book.pdf);
  await host.sendFile('#fileInput', file);
  await host.waitFor("document.getElementById('docName').textContent === 'manual.pdf'", 60000);
  assert.deepEqual(await host.evaluate(shownWords), book.words);
  // PageDown walks the outline's entries, each at its chapter's first word.
  for (const start of book.chapters) {
    await host.execute(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'PageDown', code: 'PageDown', bubbles: true }));`);
    assert.equal((await shown())[1], `${start} / ${book.words.length}`);
  }
});

// The title calibre's ebook-meta writes into the Info dictionary, with a tab and a
// line break in it: the shelf shows it cleaned, not the file name.
test('a PDF\'s Info Title names its shelf entry', { timeout: 120000 }, async () => {
  const file = join(work, 'titulado.pdf');
  await writeFile(file, readFileSync(`${FIXTURES}text.pdf`));
  execFileSync('ebook-meta', [file, '--title', 'Crónica\tde una\nmuerte  anunciada'], { stdio: 'ignore' });
  await host.sendFile('#fileInput', file);
  await host.waitFor("document.getElementById('docName').textContent === 'titulado.pdf' && loadStatus.hidden", 60000);
  // 📚 Recientes shows the shelf over the open document.
  await host.execute("document.getElementById('btnRecent').click();");
  await host.waitFor("document.querySelector('#shelfList .shelf-title')", 10000);
  const first = await host.execute("return document.querySelector('#shelfList .shelf-title').textContent");
  await host.execute("document.getElementById('btnRecent').click();");
  assert.equal(first, 'Crónica de una muerte anunciada');
});

// Whether one of the host's child processes runs the PDF helper.
function helperRunning() {
  return host.pids().some((p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0] === HELPER;
    } catch {
      return false;
    }
  });
}

test('a long PDF is read by the helper while the host answers the page', { timeout: 180000 }, async () => {
  // Every line lies between the page's top and bottom bands, where lines repeated
  // from page to page would be read as running headers and footers.
  const pages = Array.from({ length: 1500 }, (_, k) => Array.from({ length: 40 }, (__, l) => (
    { x: 56, y: 700 - l * 15, text: `línea ${l + 1} de la página ${k + 1} con algunas palabras más` })));
  const long = join(work, 'largo.pdf');
  await writeFile(long, makePDF(pages));

  // Through the file input: the file is handed over, reporting its bytes, then the
  // helper runs as the host's child while the file is read, and the host reports the
  // pages read to the page.
  await host.execute(`window.__progress = []; window.__bytes = [];
    window.addEventListener('quorin-progress', (e) => {
      if (e.detail.lines === undefined) window.__bytes.push([e.detail.done, e.detail.total]);
    });
    window.addEventListener('quorin-progress', (e) => {
      // The helper's reports of pages read (the hand-over's byte counts carry no lines).
      if (typeof e.detail.lines === 'string') window.__progress.push([e.detail.done, e.detail.total]);
    });`);
  await host.sendFile('#fileInput', long);
  let seen = false;
  const end = Date.now() + 60000;
  while (!seen && Date.now() < end && (await shown())[0] !== 'largo.pdf') seen = helperRunning();
  assert.ok(seen, 'the helper ran');
  // The first pages show while the helper reads on; the count is the whole once it is all in.
  await host.waitFor("document.getElementById('docName').textContent === 'largo.pdf'", 120000);
  await host.waitFor("document.getElementById('loadStatus').hidden", 120000);
  assert.equal((await shown())[1], `0 / ${1500 * 40 * 10}`);
  const progress = await host.execute('return window.__progress');
  assert.ok(progress.length >= 2, JSON.stringify(progress));
  assert.deepEqual(progress.at(-1), [1500, 1500]);
  assert.ok(progress.every(([done, total], k) => total === 1500 && done > (progress[k - 1]?.[0] ?? 0)));
  const bytes = await host.execute('return window.__bytes');
  assert.deepEqual(bytes.at(-1), [statSync(long).size, statSync(long).size], JSON.stringify(bytes));

  // Through the page's services: a main-thread request (the cache directory) is
  // answered while the helper reads.
  const order = await host.evaluate(async (bytes) => {
    const q = window.__QUORIN__;
    const dir = await q.path.appCacheDir();
    const path = await q.path.join(dir, 'pdf-largo.pdf');
    await q.fs.writeBinaryFile({ path, contents: Uint8Array.fromBase64(bytes) });
    const events = [];
    const reading = q.core.invoke('pdf_text', { path }).then((out) => events.push(`text ${out.split('\n').length}`));
    await q.path.appCacheDir();
    events.push('service');
    await reading;
    await q.fs.removeFile(path);
    return events;
  }, readFileSync(long).toString('base64'));
  assert.deepEqual(order, ['service', 'text 1502']);
  assert.deepEqual(await cacheEntries(), []);
});

// A 6,000-page PDF whose load is cancelled while the helper reads it: one chosen in
// the file input (handed over through the cache directory) and one named on the
// command line (read where it lies). Either way the cancel reaches the read's task
// and the helper ends at once, leaving what was open before.
test('cancelling a long PDF\'s load stops the helper, whether handed over or read where it lies', { timeout: 240000 }, async () => {
  const long = join(work, 'muy-largo.pdf');
  await writeFile(long, makePDF(Array.from({ length: 6000 }, (_, k) => Array.from({ length: 40 }, (__, l) => (
    { x: 56, y: 760 - l * 15, text: `línea ${l + 1} de la página ${k + 1}` })))));
  // The file the running helper of `h` reads, or null.
  const helperFile = (h) => {
    for (const p of h.pids()) {
      try {
        const args = readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0').filter(Boolean);
        if (args[0] === HELPER) return args.at(-1);
      } catch {
        // gone meanwhile
      }
    }
    return null;
  };
  const docName = (h) => h.execute("return document.getElementById('docName').textContent");
  const cases = [
    { how: 'chosen in the file input', inPlace: false,
      open: async () => { const before = await docName(host); await host.sendFile('#fileInput', long); return [host, before]; } },
    { how: 'named on the command line', inPlace: true,
      open: async () => [await startHost({ args: [long] }), '(sin documento)'] },
  ];
  for (const { how, inPlace, open } of cases) {
    const [h, before] = await open();
    try {
      const end = Date.now() + 60000;
      while (!helperFile(h) && Date.now() < end) await new Promise((r) => setTimeout(r, 20));
      const read = helperFile(h);
      assert.ok(read, `${how}: the helper ran`);
      // A file read where it lies is given as the host's own descriptor of it.
      if (inPlace) assert.equal(read.startsWith('/proc/') ? readlinkSync(read) : read, long, how);
      else assert.ok(read.startsWith(h.cacheDir), `${how}: ${read}`);
      await h.execute("document.getElementById('loadCancel').click();");
      // Left alone, the helper would read for seconds more.
      const gone = Date.now() + 1500;
      while (helperFile(h) && Date.now() < gone) await new Promise((r) => setTimeout(r, 20));
      assert.equal(helperFile(h), null, `${how}: the helper still runs after the load was cancelled`);
      assert.equal(await docName(h), before, how);
      if (!inPlace) assert.deepEqual(await cacheEntries(), [], how);
    } finally {
      if (h !== host) await h.close();
    }
  }
});

// The command lines and environments of the helper processes running now.
function helperProcesses() {
  const found = [];
  for (const p of host.pids()) {
    try {
      const cmdline = readFileSync(`/proc/${p}/cmdline`, 'utf8');
      if (cmdline.split('\0')[0] === HELPER) found.push({ cmdline, environ: readFileSync(`/proc/${p}/environ`, 'utf8') });
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

test('a locked PDF: the password reaches the helper on its standard input, never in its command line or environment', { timeout: 180000 }, async () => {
  const PASSWORD = 'clave secreta 77';
  // Lines between the bands where repeated lines are running headers and footers.
  const pages = Array.from({ length: 1500 }, (_, k) => Array.from({ length: 40 }, (__, l) => (
    { x: 56, y: 700 - l * 15, text: `línea ${l + 1} de la página ${k + 1}` })));
  const plain = join(work, 'abierto.pdf');
  const locked = join(work, 'cerrado.pdf');
  await writeFile(plain, makePDF(pages));
  execFileSync('qpdf', ['--encrypt', PASSWORD, 'propietario', '256', '--', plain, locked]);
  const before = await shown();
  const passwordAsked = "!document.getElementById('passwordDialog').hidden";
  const answer = (text) => host.execute(`document.getElementById('passwordInput').value = ${JSON.stringify(text)};
    document.getElementById('passwordOpen').click();`);

  await host.sendFile('#fileInput', locked);
  await host.waitFor(passwordAsked, 60000);
  await answer('no es esta');
  await host.waitFor("!document.getElementById('passwordError').hidden", 60000);
  // The helpers run while the right password opens the document; each one is looked at.
  await answer(PASSWORD);
  const seen = [];
  const end = Date.now() + 120000;
  const loaded = "return document.getElementById('docName').textContent === 'cerrado.pdf' && document.getElementById('loadStatus').hidden";
  while (Date.now() < end && !(await host.execute(loaded))) seen.push(...helperProcesses());
  assert.equal((await shown())[0], 'cerrado.pdf');
  assert.equal((await shown())[1], `0 / ${1500 * 40 * 6}`);
  assert.ok(seen.length > 0, 'the helper was seen running');
  for (const { cmdline, environ } of seen) {
    assert.deepEqual(cmdline.split('\0').slice(1, -1), ['--password-stdin', cmdline.split('\0').at(-2)]);
    assert.ok(!cmdline.includes('secreta') && !environ.includes('secreta'), cmdline);
  }
  assert.equal(await host.execute("return document.getElementById('passwordInput').value"), '');

  // Cancelar: the document open stays.
  const opened = await shown();
  await host.sendFile('#fileInput', locked);
  await host.waitFor(passwordAsked, 60000);
  await host.execute("document.getElementById('passwordCancel').click();");
  await host.waitFor("document.getElementById('loadStatus').hidden", 60000);
  assert.deepEqual(await shown(), opened);
  assert.notDeepEqual(opened, before);
});

// Ten reads started at once from page script: the helpers run one at a time (each
// new read replaces the one under way), so memory stays within one helper's share,
// and only the last read answers with text.
test('ten parallel pdf_text calls run one helper at a time and only the last answers', { timeout: 120000 }, async () => {
  const pages = Array.from({ length: 300 }, (_, k) => [{ x: 56, y: 700, text: `página ${k + 1} del informe paralelo` }]);
  const bytes = makePDF(pages).toString('base64');
  let most = 0;
  let peak = 0;
  const timer = setInterval(() => {
    const helpers = host.pids().filter((p) => {
      try { return readFileSync(`/proc/${p}/cmdline`, 'utf8').split('\0')[0] === HELPER; } catch { return false; }
    });
    most = Math.max(most, helpers.length);
    let rss = 0;
    for (const p of helpers) {
      try { rss += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p}/status`, 'utf8'))[1]) * 1024; } catch { /* ended */ }
    }
    peak = Math.max(peak, rss);
  }, 10);
  let answers;
  try {
    answers = await host.evaluate(async (b64) => {
      const q = window.__QUORIN__;
      const dir = await q.path.appCacheDir();
      const paths = [];
      for (let k = 0; k < 10; k++) {
        paths.push(await q.path.join(dir, `pdf-paralelo-${k}.pdf`));
        await q.fs.writeBinaryFile({ path: paths[k], contents: Uint8Array.fromBase64(b64) });
      }
      const outcomes = await Promise.all(paths.map((path) => q.core.invoke('pdf_text', { path })
        .then((out) => `text ${JSON.parse(out.split('\n')[0]).pages}`, (e) => `refused ${e.code ?? e}`)));
      for (const path of paths) await q.fs.removeFile(path);
      return outcomes;
    }, bytes);
  } finally {
    clearInterval(timer);
  }
  assert.deepEqual(answers, [...Array(9).fill('refused pdf_cancelled'), 'text 300']);
  assert.ok(most <= 1, `${most} helpers ran at once`);
  assert.ok(peak < 512 * 1024 * 1024, `helpers' resident memory reached ${peak} bytes`);
  assert.deepEqual(await cacheEntries(), []);
});
