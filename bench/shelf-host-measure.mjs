// The shelf of recent documents in the desktop host (through the desktop test harness):
//  - start-up with a 200-entry shelf (the page's record and the host's recent.json)
//    against an empty shelf, in the same run: process start to the first paint and
//    to the load event, median of several starts each, taken in turns;
//  - reopening the generated 500,000-word EPUB from the shelf (the host re-offers the
//    file it remembers) against opening it through the host's file dialog, side by side,
//    in turns, as a user meets them: real X keys (xdotool) on a host run without
//    WebDriver, from the user's last key (Enter on "Seguir leyendo"; Return in the GTK
//    dialog after typing the path) to the first word and to the whole book in, medians
//    of several; and the same two ways timed inside the page under WebDriver (from the
//    click on the entry; from the file input's change event), the dialog's hand-over
//    left out;
//  - the shelf's render in WebKit with 200 entries (the click to the end of the forced
//    layout: the first entries are drawn at once, the rest in batches after it), and the
//    time until all 200 are drawn.
// Targets: start-up within the 1 s budget with 200 entries; the shelf's reopen no
// slower than the dialog's.
import { execFile, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { mkdir, writeFile } from 'node:fs/promises';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { EXE, ROOT, startHost, freshDirs, freePort, hostEnv, until, windowsNamed } from '../host/tests/e2e/harness.mjs';
import { makeEPUBInput } from './intake-inputs.mjs';
import { connectPage } from './remote-page.mjs';
import { settle } from './settle.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const STARTS = Number(process.env.STARTS || 5);
const OPENS = Number(process.env.OPENS || 8);
const ENTRIES = 200;
const SETTLE = Number(process.env.SETTLE || 300);
const lines = [];
const say = (line) => { console.log(line); lines.push(line); };
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return (s[(s.length - 1) >> 1] + s[s.length >> 1]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const CLK_TCK = 100;
const AS_USER = { WEBKIT_DISABLE_COMPOSITING_MODE: undefined };

function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startedAfterBoot = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) / CLK_TCK;
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - startedAfterBoot) * 1000;
}

// Folders whose page storage and state file hold `count` entries.
async function shelfDirs(count) {
  const dirs = await freshDirs();
  const files = Array.from({ length: count }, (_, k) => ({
    key: `epub:${(k * 2654435761 >>> 0).toString(16)}:${1000 + k}`, path: `/libros/libro-${k}.epub`,
    size: 1000 + k, mtimeNs: 1_700_000_000_000_000_000 + k, device: 1, inode: k + 1,
  }));
  await mkdir(join(dirs.state, 'com.quorin.reader'), { recursive: true });
  await writeFile(join(dirs.state, 'com.quorin.reader', 'recent.json'), JSON.stringify({ format: 1, files }));
  const host = await startHost({ dirs, env: AS_USER });
  try {
    await host.execute(`
      const keys = arguments[0];
      const now = Date.now();
      const entries = keys.map((key, k) => ({ key, title: 'Libro número ' + k + ' con un título de longitud corriente',
        ts: now - k * 25_200_000, count: 100000 + k, at: { i: k * 300, wpm: 400, ms: 5000000 }, furthest: k * 500 }));
      for (const e of entries) localStorage.setItem('tessal-progress:' + e.key, JSON.stringify({ i: e.at.i, wpm: 400, ts: now }));
      localStorage.setItem('tessal-shelf', JSON.stringify(entries));`, files.map((f) => f.key));
  } finally {
    await host.close({ keepDirs: true });
  }
  return dirs;
}

async function startOnce(dirs) {
  const host = await startHost({ dirs, env: AS_USER });
  try {
    await host.waitFor('performance.getEntriesByType("navigation")[0]?.loadEventStart > 0');
    await sleep(300);
    const nav = await host.execute(`const n = performance.getEntriesByType("navigation")[0];
      const p = performance.getEntriesByName("first-contentful-paint")[0] || performance.getEntriesByName("first-paint")[0];
      return { origin: performance.timeOrigin, load: n.loadEventStart, paint: p ? p.startTime : null,
               shown: document.querySelectorAll('#shelfList li').length };`);
    const started = processStartMs(host.hostPid());
    return {
      load: nav.origin + nav.load - started,
      paint: nav.paint == null ? NaN : nav.origin + nav.paint - started,
      shown: nav.shown,
    };
  } finally {
    await host.close({ keepDirs: true });
  }
}

const wordCount = (h) => h.execute("return document.getElementById('progressLabel').textContent.split(' / ')[1]");

say(`(load average at start: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}; a shared, loaded machine)`);
const empty = await shelfDirs(0);
const full = await shelfDirs(ENTRIES);
const samples = { empty: [], full: [] };
for (let k = 0; k < STARTS; k++) {
  samples.empty.push(await startOnce(empty));
  samples.full.push(await startOnce(full));
}
// The render in WebKit: over an open document each click on "📚 Recientes" builds the
// whole list, timed to the end of the layout it forces.
{
  const host = await startHost({ dirs: full, env: AS_USER });
  try {
    await host.execute("document.getElementById('btnSample').click()");
    const r = await host.executeAsync(`const done = arguments[arguments.length - 1];
      (async () => {
      const times = [];
      const button = document.getElementById('btnRecent');
      const shelf = document.getElementById('shelf');
      const all = [];
      const count = JSON.parse(localStorage.getItem('tessal-shelf')).length;
      const list = document.getElementById('shelfList');
      for (let k = 0; k < 20; k++) {
        const t0 = performance.now();
        button.click();
        void shelf.offsetHeight;
        times.push(performance.now() - t0);
        while (list.children.length < count) await new Promise((r) => setTimeout(r, 0));
        all.push(performance.now() - t0);
        button.click();
      }
      done({ times, all, shown: list.children.length });
      })();`);
    samples.render = r;
  } finally {
    await host.close({ keepDirs: true });
  }
}
say(`shelf render in the host with ${samples.render.shown} entries: median ${median(samples.render.times).toFixed(1)} ms, ` +
  `max ${Math.max(...samples.render.times).toFixed(1)} ms over 20 (target < 50 ms); all drawn after ` +
  `median ${median(samples.render.all).toFixed(1)} ms`);
for (const [name, s] of [['empty shelf', samples.empty], [`${ENTRIES}-entry shelf`, samples.full]]) {
  const paint = median(s.map((x) => x.paint));
  say(`host start, ${name}: to first paint median ${Number.isFinite(paint) ? paint.toFixed(0) : 'n/a'} ms, ` +
    `to load event median ${median(s.map((x) => x.load)).toFixed(0)} ms over ${STARTS} starts ` +
    `(${s[0].shown} entries shown; budget 1000 ms)`);
}

// The EPUB: remembered by the host once it is opened from the command line.
const epub = await makeEPUBInput();
const dirs = await freshDirs();
let words;
{
  const host = await startHost({ dirs, env: AS_USER, args: [epub] });
  try {
    await host.answerDialog('Return');
    await host.waitFor("document.getElementById('loadStatus').hidden", 120000);
    words = await wordCount(host);
    await sleep(500);
  } finally {
    await host.close({ keepDirs: true });
  }
}
// The two ways as a user meets them, in a host run without WebDriver (under WebDriver
// the host never shows its file dialog), each opening in a fresh window, in turns:
// real X keys, timed from just before the last key is sent (node's clock) to the
// page's first word and whole book (the page's clock: performance.timeOrigin + now,
// both epoch milliseconds). Shelf: Enter on the focused "Seguir leyendo" (it
// continues at the saved place, no question). Dialog: Return on the focused
// "📂 Abrir", the GTK dialog's location bar (ctrl+l), the path typed, then the final
// Return; the resume question then comes up and is answered (Escape) only after the
// whole book is in, so the time the user takes to answer it is not counted (the page
// reads on behind it, as it does under WebDriver).
const run = promisify(execFile);
const xdotool = (...args) => run('xdotool', args, { timeout: 15000 });
const CLOSE_WINDOW = join(ROOT, 'host/build/close-window');
// Polled often: the bench times what follows.
const soon = (what, fn, timeout = 30000) => until(what, fn, { timeout, every: 25 });
// Page script: once `t[start]` is set, records in `t` (through `at`) the first word
// on screen and the whole book in (the load line gone, the readout counting every word).
const endsAfter = (start) => `
  const pivot = document.getElementById('pivotChar');
  const label = document.getElementById('progressLabel');
  const status = document.getElementById('loadStatus');
  const seen = new MutationObserver(() => {
    if (t.${start} === undefined) return;
    if (pivot.textContent) at('firstWord');
    if (status.hidden && label.textContent.endsWith(' / ' + words)) { at('whole'); seen.disconnect(); }
  });
  seen.observe(document.getElementById('line'), { subtree: true, childList: true, characterData: true });
  seen.observe(label, { subtree: true, childList: true, characterData: true });
  seen.observe(status, { attributes: true });`;
const USER_TIMER = `(() => {
  const words = ${JSON.stringify(String(words))};
  const t = {};
  window.__reopen = t;
  const at = (k) => { if (t[k] === undefined) t[k] = performance.timeOrigin + performance.now(); };
  document.getElementById('fileInput').addEventListener('change', () => at('event'), { capture: true, once: true });
  document.addEventListener('click', (e) => { if (e.target.closest?.('#shelfContinue')) at('event'); }, true);
  ${endsAfter('event')}
  return true;
})()`;
async function openAsUser(way) {
  const port = await freePort();
  const env = { ...hostEnv(dirs, { automation: false }), WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` };
  delete env.WEBKIT_DISABLE_COMPOSITING_MODE;
  const child = spawn(EXE, [], { stdio: 'ignore', env });
  const exited = new Promise((r) => child.once('exit', r));
  let page;
  try {
    page = await connectPage(port);
    await page.waitFor("document.readyState === 'complete' && document.querySelectorAll('#shelfList .shelf-open').length === 1" +
      " && !document.getElementById('shelfContinue').hidden");
    const [main] = await soon('the window', () => windowsNamed('^Quorin Reader$').then((w) => w.length === 1 && w));
    await sleep(SETTLE);
    await settle({ maxMs: 3000 });
    await page.evaluate(USER_TIMER);
    // The page's clock against node's, read halfway through a round trip.
    const before = Date.now();
    const [pageNow, pageDate] = await page.evaluate('[performance.timeOrigin + performance.now(), Date.now()]');
    const after = Date.now();
    await xdotool('windowfocus', '--sync', String(main));
    let t0;
    if (way === 'shelf') {
      await page.evaluate("document.activeElement.id === 'shelfContinue' || document.getElementById('shelfContinue').focus()");
      t0 = Date.now();
      await xdotool('key', '--clearmodifiers', 'Return');
    } else {
      await page.evaluate("document.getElementById('btnOpen').focus()");
      await xdotool('key', '--clearmodifiers', 'Return');
      const [dialog] = await soon('the file dialog', () => windowsNamed('^Abrir documento$').then((w) => w.length && w));
      await xdotool('windowfocus', '--sync', String(dialog));
      await xdotool('key', '--clearmodifiers', 'ctrl+l');
      await xdotool('type', '--delay', '5', epub);
      await sleep(300);
      t0 = Date.now();
      await xdotool('key', '--clearmodifiers', 'Return');
    }
    await page.waitFor('window.__reopen.whole', 120000);
    const t = await page.evaluate('window.__reopen');
    if (way === 'dialog') {
      // The resume question, answered now that the book is in.
      const question = await soon('the resume question', () => windowsNamed('^Quorin Reader$').then((w) => w.length >= 2 && w.at(-1)), 10000);
      await soon('the question closes', async () => {
        await xdotool('windowfocus', '--sync', String(question));
        await xdotool('key', '--clearmodifiers', 'Escape');
        await sleep(200);
        return !(await windowsNamed('^Quorin Reader$')).includes(question);
      }, 10000);
    }
    await sleep(300);
    await run(CLOSE_WINDOW, [String(main)], { timeout: 10000 });
    return { firstWord: t.firstWord - t0, whole: t.whole - t0, handOver: t.event - t0,
      clock: pageNow - (before + after) / 2, trip: after - before, skew: pageNow - pageDate };
  } finally {
    page?.close();
    await Promise.race([exited, sleep(15000)]);
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await exited;
    }
  }
}
const user = { shelf: [], dialog: [], clock: [], trip: [], skew: [] };
for (let k = 0; k < 2 * OPENS; k++) {
  const way = (k % 4 === 0 || k % 4 === 3) ? 'shelf' : 'dialog';
  const r = await openAsUser(way);
  user[way].push(r);
  user.clock.push(r.clock);
  user.trip.push(r.trip);
  user.skew.push(r.skew);
}

// Each opening in a window of its own, fresh from start-up (a window that has read a
// book once reads the next faster), the two ways in turns (shelf, file input, file
// input, shelf, ...). Timed in the page from the user's act (the click on the entry;
// the file input's change event, when the page has the file the dialog gave) to the
// first word on screen and to the whole book in (the load line gone and the readout
// counting every word).
const TIMER = `
  const words = arguments[0];
  const t = {};
  window.__reopen = t;
  const at = (k) => { if (t[k] === undefined) t[k] = performance.now(); };
  document.getElementById('fileInput').addEventListener('change', () => at('start'), { capture: true, once: true });
  ${endsAfter('start')}
  window.__reopenStart = () => at('start');`;
const reopenTimes = (h) => h.execute('const t = window.__reopen; return { firstWord: t.firstWord - t.start, whole: t.whole - t.start };');
const ways = { shelf: [], dialog: [] };
for (let k = 0; k < 2 * OPENS; k++) {
  const way = (k % 4 === 0 || k % 4 === 3) ? 'shelf' : 'dialog';
  const host = await startHost({ dirs, env: AS_USER });
  try {
    await host.waitFor("document.querySelectorAll('#shelfList .shelf-open').length === 1");
    await sleep(SETTLE);
    await host.execute(TIMER, words);
    if (way === 'shelf') {
      await host.execute("window.__reopenStart(); document.querySelector('#shelfList .shelf-open').click()");
      await host.waitFor('window.__reopen.whole', 120000);
    } else {
      await host.sendFile('#fileInput', epub);
      await host.waitForDialog(120000); // the resume question is up
      await host.waitFor('window.__reopen.whole', 120000);
      await host.answerDialog('Escape');
    }
    ways[way].push(await reopenTimes(host));
  } finally {
    await host.close({ keepDirs: true });
  }
}
const ms = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
const pair = (title, shelfName, dialogName, sets) => {
  for (const what of ['firstWord', 'whole']) {
    const shelf = sets.shelf.map((x) => x[what]);
    const dialog = sets.dialog.map((x) => x[what]);
    say(`${title}, to ${what === 'firstWord' ? 'the first word' : 'the whole book in'}: ` +
      `${shelfName} median ${median(shelf).toFixed(0)} ms (${ms(shelf)}), ${dialogName} median ` +
      `${median(dialog).toFixed(0)} ms (${ms(dialog)}); ratio ${(median(shelf) / median(dialog)).toFixed(2)} (target <= 1)`);
  }
};
pair(`reopen the 500,000-word EPUB (${words} words) as a user does it, from the last key (X input, no WebDriver)`,
  'Enter on "Seguir leyendo"', 'Return in the file dialog', user);
say(`  the dialog's hand-over (its Return to the page's change event): median ${median(user.dialog.map((x) => x.handOver)).toFixed(0)} ms ` +
  `(${ms(user.dialog.map((x) => x.handOver))}); the shelf's Enter to its click event: median ` +
  `${median(user.shelf.map((x) => x.handOver)).toFixed(0)} ms; the page's clock against node's: ` +
  `${median(user.clock).toFixed(1)} ms (round trip ${median(user.trip).toFixed(1)} ms), against the page's Date.now(): ` +
  `${median(user.skew).toFixed(1)} ms`);
pair(`reopen the 500,000-word EPUB (${words} words), timed in the page (WebDriver)`,
  'from the click on the shelf entry', 'from the file input\'s change event', ways);
say(`(load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')})`);
await mkdir(join(here, 'out'), { recursive: true });
await writeFile(join(here, 'out/shelf-host.txt'), lines.join('\n') + '\n');
