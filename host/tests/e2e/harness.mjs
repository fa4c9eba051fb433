// Desktop test harness: drives the real host (host/build/quorin-reader) under X
// (xvfb-run) through WebKitWebDriver, with its own data, cache and temporary folders.
//
//   const host = await startHost({ env, dirs, args, exe })
//       Starts WebKitWebDriver and, through a WebDriver session, the host (`exe`, the
//       build's by default, given the command-line `args`, none by default) with
//       QUORIN_READER_AUTOMATION=1, WEBKIT_DISABLE_COMPOSITING_MODE=1, NO_AT_BRIDGE=1 and
//       fresh XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and TMPDIR (or the `dirs` of an earlier run,
//       to restart on the same storage). `env` adds or overrides variables (undefined
//       removes one). Resolves once
//       the window is up and index.html has loaded.
//   host.dirs            { root, data, cache, tmp, run, state }; host.cacheDir is the app cache dir,
//                        host.tempDir the host's private temporary folder (under run,
//                        given as XDG_RUNTIME_DIR)
//   host.windowId        X window id of the window `main`
//   await host.execute(script, ...args)       WebDriver "execute sync" (a function body)
//   await host.executeAsync(script, ...args)  WebDriver "execute async" (body gets a callback last)
//   await host.evaluate(asyncFn, ...args)     runs an async function in the page; resolves
//                                             with its value or rejects with { rejection }
//   await host.waitFor(fnSource, timeoutMs)   polls `return (fnSource)` until truthy
//   await host.findElement(css)               element reference
//   await host.switchToFrame(css)             runs the next scripts in that iframe (css
//                                             null: back to the top frame)
//   await host.sendFile(css, filePath)        sends a file path to an <input type=file>
//                                             (default css "#fileInput")
//   await host.screenshot(file?)              the web view's PNG (Buffer; written to file if given);
//                                             WebKitGTK never answers it while the page fits
//                                             the window without scrolling
//   await host.screenshotScreen(file)         the whole X screen, native dialogs included
//   await host.waitForDialog(timeoutMs)       X window id of a native dialog now open
//   await host.answerDialog(key)              focuses the newest dialog, presses key
//                                             ("Return" = OK, "Escape" = cancel)
//   await host.closeWindow()                  closes the window as its close button would
//   host.pids()                               pids of the host and its WebKit children
//   peakMemory(pid), resetPeakMemory(pid)     peak resident memory (VmHWM) and its reset
//   freshDirs(), hostEnv(dirs, { automation }) the folders and environment startHost gives a
//                                             host, for a test that starts one without WebDriver
//   await windowsNamed(title)                 ids of the visible X windows titled like the regex
//   await until(what, fn, { timeout, every }) polls `fn` until it gives a truthy value, and
//                                             gives it; throws "timed out: <what>" after `timeout`
//   await freePort()                          a TCP port free on 127.0.0.1
//   watchPdfHandOver(pid, cacheDir)           what the PDF helper of host `pid` is given to
//                                             read, and the PDFs that pass through cacheDir
//   await host.close({ keepDirs })            ends the session, the driver and the host
import { spawn, execFile } from 'node:child_process';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const ROOT = fileURLToPath(new URL('../../../', import.meta.url));
export const EXE = join(ROOT, 'host/build/quorin-reader');
const SHOTS = join(ROOT, 'host/build/e2e-shots');
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.once('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function xdotool(...args) {
  try {
    // Bounded: `windowfocus --sync` waits forever for a window that never takes focus.
    const { stdout } = await run('xdotool', args, { timeout: 15000 });
    return stdout.trim();
  } catch (e) {
    if (e.code === 1) return ''; // nothing found
    throw e;
  }
}

async function visibleWindows() {
  const out = await xdotool('search', '--onlyvisible', '--name', '^Quorin Reader$');
  return out ? out.split('\n').map(Number) : [];
}

// Descendant processes of `pid`, read from /proc.
function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch { /* gone */ }
  }
  const out = [];
  const walk = (p) => { for (const c of children.get(p) || []) { out.push(c); walk(c); } };
  walk(pid);
  return out;
}

// The process's state letter and name from /proc (R, S, D, Z…), or '' once gone.
function stateOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[0];
  } catch { return ''; }
}

function commandOf(pid) {
  try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]; } catch { return ''; }
}

// Fresh data, cache, temporary and runtime folders for one host, under one root.
export async function freshDirs() {
  const root = await mkdtemp(join(tmpdir(), 'quorin-e2e-'));
  const dirs = {
    root, data: join(root, 'data'), cache: join(root, 'cache'), tmp: join(root, 'tmp'), run: join(root, 'run'),
    state: join(root, 'state'),
  };
  for (const d of [dirs.data, dirs.cache, dirs.tmp, dirs.state]) await mkdir(d, { recursive: true });
  await mkdir(dirs.run, { mode: 0o700 });
  return dirs;
}

// The environment of a host over those folders, driven by WebDriver or not.
export function hostEnv(dirs, { automation = true } = {}) {
  return {
    ...process.env,
    QUORIN_READER_AUTOMATION: automation ? '1' : '0',
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    NO_AT_BRIDGE: '1',
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_STATE_HOME: dirs.state,
    TMPDIR: dirs.tmp,
    XDG_RUNTIME_DIR: dirs.run,
  };
}

export async function startHost({ env = {}, dirs, args = [], exe = EXE } = {}) {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run the desktop tests under xvfb-run');
  if (!dirs) dirs = await freshDirs();
  const port = await freePort();
  const driverEnv = { ...hostEnv(dirs), ...env };
  for (const [k, v] of Object.entries(driverEnv)) if (v === undefined) delete driverEnv[k];
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: driverEnv, stdio: ['ignore', 'ignore', 'pipe'] });
  let driverLog = '';
  driver.stderr.on('data', (d) => { driverLog += d; });
  const base = `http://127.0.0.1:${port}`;

  async function call(method, path, body, timeout = 200000) {
    const res = await fetch(base + path, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : {},
      body: body ? JSON.stringify(body) : undefined,
      // Every WebDriver call ends: a host that stops answering fails the test instead
      // of hanging the suite (the longest script timeout below is 180 s).
      signal: AbortSignal.timeout(timeout),
    });
    const json = await res.json().catch(() => ({}));
    if (!res.ok) {
      const v = json.value || {};
      throw new Error(`WebDriver ${method} ${path}: ${v.error || res.status} ${v.message || ''}`);
    }
    return json.value;
  }

  // A start that fails ends the driver and whatever it started, so that no child
  // keeps the test process alive, and says what was running.
  const giveUp = (what, cause) => {
    const running = descendants(driver.pid).map((p) => `${p} ${commandOf(p)} (${stateOf(p)})`);
    for (const p of [...running.map((r) => Number.parseInt(r, 10)), driver.pid]) {
      try { process.kill(p, 'SIGKILL'); } catch { /* gone already */ }
    }
    return new Error(`${what}\nrunning: ${running.join('; ') || 'nothing'}\ndriver log: ${driverLog.slice(-2000)}`, { cause });
  };
  for (let i = 0; ; i++) {
    try { await call('GET', '/status'); break; } catch (e) {
      if (i > 100 || driver.exitCode !== null) throw giveUp('WebKitWebDriver did not start', e);
      await sleep(50);
    }
  }
  const started = Date.now();
  let session;
  try {
    session = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: exe, args } } },
    }, 60000);
  } catch (e) {
    throw giveUp(`no WebDriver session with ${exe}: ${e.message}`, e);
  }
  const sid = session.sessionId;
  const s = (path) => `/session/${sid}${path}`;
  await call('POST', s('/timeouts'), { script: 180000, pageLoad: 60000, implicit: 0 });

  const host = {
    dirs,
    cacheDir: join(dirs.cache, 'com.quorin.reader'),
    tempDir: join(dirs.run, 'com.quorin.reader'),
    sessionStarted: started,
    driverPid: driver.pid,
    // What the driver and the host it started wrote on standard error so far.
    stderr: () => driverLog,
    windowId: 0,
    execute: (script, ...args) => call('POST', s('/execute/sync'), { script, args }),
    executeAsync: (script, ...args) => call('POST', s('/execute/async'), { script, args }),
    async evaluate(fn, ...args) {
      const r = await host.executeAsync(
        `const done = arguments[arguments.length - 1];
         Promise.resolve().then(() => (${fn.toString()})(...Array.from(arguments).slice(0, -1)))
           .then((value) => done({ ok: true, value: value === undefined ? null : value }),
                 (error) => done({ ok: false, rejection: typeof error === 'string' ? error : String(error && error.message || error), type: typeof error }));`,
        ...args);
      if (!r.ok) throw Object.assign(new Error(`page rejected: ${r.rejection}`), r);
      return r.value;
    },
    async waitFor(source, timeout = 20000) {
      const end = Date.now() + timeout;
      for (;;) {
        const v = await host.execute(`return (${source});`);
        if (v) return v;
        if (Date.now() > end) throw new Error(`timed out waiting for ${source}`);
        await sleep(100);
      }
    },
    async findElement(css) {
      const el = await call('POST', s('/element'), { using: 'css selector', value: css });
      return el[ELEMENT];
    },
    async switchToFrame(css) {
      const id = css === null ? null : { [ELEMENT]: await host.findElement(css) };
      await call('POST', s('/frame'), { id });
    },
    async sendFile(css = '#fileInput', file) {
      const id = await host.findElement(css);
      await call('POST', s(`/element/${id}/value`), { text: file });
    },
    async screenshot(file) {
      const png = Buffer.from(await call('GET', s('/screenshot')), 'base64');
      if (file) { await mkdir(SHOTS, { recursive: true }); await writeFile(join(SHOTS, file), png); }
      return png;
    },
    async screenshotScreen(file) {
      await mkdir(SHOTS, { recursive: true });
      await run('import', ['-window', 'root', join(SHOTS, file)]);
      return join(SHOTS, file);
    },
    async waitForDialog(timeout = 10000) {
      const end = Date.now() + timeout;
      for (;;) {
        const dialogs = (await visibleWindows()).filter((w) => w !== host.windowId);
        if (dialogs.length) return dialogs[dialogs.length - 1];
        if (Date.now() > end) throw new Error('no native dialog appeared');
        await sleep(100);
      }
    },
    // Presses `key` in the newest dialog until it closes: a dialog that has just been
    // mapped may not take keys yet, so the key is pressed again while it stays open.
    async answerDialog(key = 'Return') {
      const id = await host.waitForDialog();
      const end = Date.now() + 5000;
      for (;;) {
        await xdotool('windowfocus', '--sync', String(id));
        await xdotool('key', '--clearmodifiers', key);
        const retry = Date.now() + 1000;
        while ((await visibleWindows()).includes(id) && Date.now() < retry) await sleep(25);
        if (!(await visibleWindows()).includes(id)) return;
        if (Date.now() > end) throw new Error(`dialog ${id} did not close after ${key}`);
      }
    },
    closeWindow: () => call('DELETE', s('/window')).catch(() => {}),
    hostPid() {
      return descendants(driver.pid).find((p) => commandOf(p) === exe) || 0;
    },
    pids() {
      const h = host.hostPid();
      return h ? [h, ...descendants(h)] : [];
    },
    async close({ keepDirs = false } = {}) {
      const pids = host.pids();
      await call('DELETE', s('')).catch(() => {});
      if (driver.exitCode === null) {
        const exited = new Promise((r) => driver.once('exit', r));
        driver.kill('SIGTERM');
        await exited;
      }
      // The host and its web processes must be gone before their folders are removed.
      const end = Date.now() + 5000;
      for (let alive = pids; alive.length; alive = alive.filter((p) => commandOf(p) !== '')) {
        if (Date.now() > end) { for (const p of alive) { try { process.kill(p, 'SIGKILL'); } catch { /* gone already */ } } await sleep(200); break; }
        await sleep(50);
      }
      if (!keepDirs) await rm(dirs.root, { recursive: true, force: true });
    },
  };

  try {
    await host.waitFor('document.readyState === "complete"', 30000);
    const end = Date.now() + 10000;
    while (!host.windowId) {
      const wins = await visibleWindows();
      if (wins.length) host.windowId = wins[0];
      else if (Date.now() > end) throw new Error('the window did not appear');
      else await sleep(50);
    }
  } catch (e) {
    await host.close();
    throw e;
  }
  return host;
}

// The ids of the visible X windows whose title matches `name`, oldest first.
export async function windowsNamed(name) {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', name], { timeout: 15000 });
    return stdout.trim().split('\n').filter(Boolean).map(Number).sort((a, b) => a - b);
  } catch {
    return [];
  }
}

// The first truthy value of `fn`, asked every `every` ms; an error once `timeout` ms
// have passed without one.
export async function until(what, fn, { timeout = 30000, every = 100 } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(every);
  }
}

// Whether `pid` is a WebKit web process itself (not the bubblewrap that started it,
// whose command line names it too).
export function isWebProcess(pid) {
  try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0].endsWith('WebKitWebProcess'); } catch { return false; }
}

// Peak resident memory of a process since the last resetPeakMemory, in bytes
// (VmHWM), and the reset itself (writing 5 to clear_refs, Linux).
export function peakMemory(pid) {
  const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) * 1024 : 0;
}
export async function resetPeakMemory(pid) {
  await writeFile(`/proc/${pid}/clear_refs`, '5');
}

// Records every alert and confirm text the page of `h` shows, still through the native
// dialogs of the host.
export async function recordDialogs(h) {
  await h.execute(`
    window.__dialogs = [];
    for (const kind of ['alert', 'confirm']) {
      const native = window[kind];
      window[kind] = (text) => { window.__dialogs.push([kind, String(text)]); return native(text); };
    }`);
}

// Watches, every few milliseconds until stop(), the path each PDF helper started by
// the host `pid` is given (`helperArgs`) and the PDF files that pass through the
// host's cache directory (`handedOver`).
export function watchPdfHandOver(pid, cacheDir) {
  const helper = join(dirname(EXE), 'quorin-pdf-text');
  const helperArgs = new Set();
  const handedOver = new Set();
  const timer = setInterval(() => {
    let tasks = [];
    try { tasks = readdirSync(`/proc/${pid}/task`); } catch { /* the host ended */ }
    for (const task of tasks) {
      let kids = [];
      try {
        kids = readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean);
      } catch { /* the thread ended */ }
      for (const kid of kids) {
        try {
          const argv = readFileSync(`/proc/${kid}/cmdline`, 'utf8').split('\0').filter(Boolean);
          // A picked file is given as the host's open descriptor of it: the file it leads to.
          const file = argv.at(-1);
          if (argv[0] === helper) helperArgs.add(file.startsWith('/proc/') ? readlinkSync(file) : file);
        } catch { /* ended */ }
      }
    }
    try {
      for (const name of readdirSync(cacheDir)) if (name.endsWith('.pdf')) handedOver.add(name);
    } catch { /* not made yet */ }
  }, 5);
  return { helperArgs, handedOver, stop: () => clearInterval(timer) };
}
