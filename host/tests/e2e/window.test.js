// The real window under X: the page from the embedded assets, its scripts and the PDF
// worker, the bridge, the window's size and title, and the page kept on its origin.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startHost, freshDirs, ROOT, EXE } from './harness.mjs';
import { makePDF } from '../../../web/test/fixtures/make-pdf.mjs';

const run = promisify(execFile);
let host;
// GTK's interface font here is a serif, which none of the page's own families is.
const GTK_FONT = 'Serif 11';
before(async () => {
  const dirs = await freshDirs();
  const config = join(dirs.root, 'config');
  await mkdir(join(config, 'gtk-3.0'), { recursive: true });
  await writeFile(join(config, 'gtk-3.0/settings.ini'), `[Settings]\ngtk-font-name=${GTK_FONT}\n`);
  host = await startHost({ dirs, env: { XDG_CONFIG_HOME: config } });
});
after(async () => { await host?.close(); });

test('the page loads from the embedded assets with the bridge', async () => {
  await host.waitFor('document.readyState === "complete"');
  const state = await host.execute(`return {
    href: location.href, title: document.title, secure: isSecureContext,
    bridge: typeof __QUORIN__ === 'object' && typeof __QUORIN__.core.invoke === 'function'
      && typeof __QUORIN__.fs.writeBinaryFile === 'function' && typeof __QUORIN__.fs.readBinaryFile === 'function'
      && typeof __QUORIN__.fs.removeFile === 'function' && typeof __QUORIN__.path.appCacheDir === 'function'
      && typeof __QUORIN__.path.join === 'function',
    width: innerWidth, height: innerHeight };`);
  assert.equal(state.href, 'app://reader/index.html');
  assert.equal(state.bridge, true);
  assert.equal(state.secure, true);
  assert.deepEqual([state.width, state.height], [1100, 700]);

  // The title bar keeps the product name whatever the page's own title is.
  assert.notEqual(state.title, 'Quorin Reader');
  const { stdout: name } = await run('xdotool', ['getwindowname', String(host.windowId)]);
  assert.equal(name.trim(), 'Quorin Reader');
  const { stdout: geometry } = await run('xdotool', ['getwindowgeometry', String(host.windowId)]);
  assert.match(geometry, /Geometry: 1100x700/);
  await host.screenshotScreen('window.png');
});

// The page is drawn in software: the host process never loads a GL driver (Mesa's
// and its shader compiler are about 17 MB of memory), while the page still paints.
test('the host process maps no GL driver', async () => {
  await host.waitFor('document.readyState === "complete"');
  const maps = await readFile(`/proc/${host.hostPid()}/maps`, 'utf8');
  const gl = [...new Set(maps.split('\n').map((l) => l.split(/\s+/)[5] || '').filter((f) => /_dri\.so|libLLVM|libgallium/.test(f)))];
  assert.deepEqual(gl, []);
});

// The engine does not resolve system-ui: the host names GTK's interface font, as
// fontconfig resolves it, and the page's text is drawn in that face.
test("the page's interface face is GTK's own, as fontconfig resolves it", async () => {
  const { stdout: family } = await run('fc-match', ['-f', '%{family[0]}', GTK_FONT.replace(/ \d+$/, '')]);
  const faces = await host.execute(`
    const width = (family) => {
      const probe = document.createElement('span');
      probe.textContent = 'Quorin Reader: Ññ 0123456789 wwwmmm';
      probe.style.fontFamily = family;
      document.body.append(probe);
      const w = probe.getBoundingClientRect().width;
      probe.remove();
      return w;
    };
    return { property: getComputedStyle(document.documentElement).getPropertyValue('--system-font').trim(),
      body: width(''), resolved: width(arguments[0]), list: width('system-ui, "Segoe UI", Roboto, Ubuntu, Cantarell, Arial') };`,
  `"${family}"`);
  assert.equal(faces.property, `"${family}"`);
  assert.equal(faces.body, faces.resolved);
  assert.notEqual(faces.body, faces.list, 'the page\'s list alone draws another face');
});

test('assets are served with their content types, and unknown paths with index.html', async () => {
  const served = await host.evaluate(async () => {
    const get = async (p) => { const r = await fetch(p); return { status: r.status, type: r.headers.get('content-type'), body: await r.text() }; };
    return { index: await get('/index.html'), empty: await get('/'), lib: await get('/vendor/pdf.min.mjs'),
      worker: await get('/vendor/pdf.worker.min.mjs'), missing: await get('/no/such/file.js'),
      png: (await fetch('/icons/icon-192.png')).headers.get('content-type') };
  });
  // (The embedded bytes are compared with public/ by the unit tests; public/ may have
  // been rebuilt since the host was.)
  const index = served.index.body;
  assert.match(index, /^<!doctype html>/i);
  assert.equal(served.index.type, 'text/html');
  assert.equal(served.empty.body, index);
  assert.equal(served.lib.type, 'text/javascript');
  assert.equal(served.lib.body, await readFile(join(ROOT, 'node_modules/pdfjs-dist/build/pdf.min.mjs'), 'utf8'));
  assert.equal(served.worker.type, 'text/javascript');
  assert.equal(served.missing.type, 'text/html');
  assert.equal(served.missing.body, index);
  assert.equal(served.png, 'image/png');
});

// The page's policy lets fonts come from its own origin only, and the host serves
// that origin from the embedded assets: a face that loads came from them.
test('the reading faces load from the embedded assets, served as font/woff2', async () => {
  const faces = await host.evaluate(async () => {
    const out = {};
    // Choosing a face in "Letra" switches the bundled faces on.
    const choice = document.getElementById('setFont');
    choice.value = 'literata';
    choice.dispatchEvent(new Event('change'));
    for (const family of ['Atkinson Hyperlegible', 'OpenDyslexic', 'Literata', 'JetBrains Mono']) {
      const loaded = await document.fonts.load(`700 32px "${family}"`, 'Ññ');
      out[family] = { faces: loaded.map((f) => f.status), ready: document.fonts.check(`700 32px "${family}"`, 'Ññ') };
    }
    const r = await fetch('/fonts/literata-latin-700-normal.woff2');
    return { out, type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength };
  });
  for (const [family, { faces: f, ready }] of Object.entries(faces.out)) {
    assert.ok(f.length > 0 && f.every((s) => s === 'loaded'), `${family}: ${f}`);
    assert.equal(ready, true, family);
  }
  assert.equal(faces.type, 'font/woff2');
  const file = await readFile(join(ROOT, 'node_modules/@fontsource/literata/files/literata-latin-700-normal.woff2'));
  assert.equal(faces.size, file.length);
});

test('PDF.js parses in its own worker loaded from the embedded assets', async () => {
  const result = await host.evaluate(async (pdf) => {
    const module = './vendor/pdf.min.mjs';
    const lib = await import(module);
    lib.GlobalWorkerOptions.workerSrc = './vendor/pdf.worker.min.mjs';
    const task = lib.getDocument({ data: new Uint8Array(pdf) });
    const doc = await task.promise;
    const content = await (await doc.getPage(1)).getTextContent();
    const realWorker = task._worker && task._worker._webWorker instanceof Worker;
    await doc.destroy();
    return { pages: doc.numPages, text: content.items.map((i) => i.str).join(''), realWorker };
  }, [...makePDF([[{ x: 20, y: 80, text: 'Hola desde el PDF', size: 18 }]])]);
  assert.deepEqual(result, { pages: 1, text: 'Hola desde el PDF', realWorker: true });
});

test('the page cannot navigate away from its origin, in any frame', async () => {
  const outcome = await host.evaluate(async () => {
    const frame = document.createElement('iframe');
    frame.src = 'data:text/html,<p>foreign</p>';
    document.body.append(frame);
    const link = document.createElement('a');
    link.href = 'https://example.invalid/';
    document.body.append(link);
    link.click();
    window.open('https://example.invalid/popup');
    await new Promise((r) => setTimeout(r, 1500));
    let frameHref;
    try { frameHref = frame.contentWindow.location.href; } catch { frameHref = 'cross-origin document loaded'; }
    frame.remove(); link.remove();
    return { frameHref, href: location.href };
  });
  assert.equal(outcome.href, 'app://reader/index.html');
  assert.equal(outcome.frameHref, 'about:blank');
  assert.equal(await host.execute('return location.href'), 'app://reader/index.html');
});

test('a host that cannot start stops with a fatal message and a failure status', async () => {
  const env = { ...process.env, XDG_CACHE_HOME: host.dirs.cache, XDG_DATA_HOME: host.dirs.data };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const failure = await run(EXE, [], { env, timeout: 20000 }).then(() => null, (e) => e);
  assert.ok(failure, 'the host started without a display');
  assert.equal(failure.code, 1);
  assert.match(failure.stderr, /^Error fatal: no se pudo ejecutar la aplicación Quorin Reader: .+/);
});
