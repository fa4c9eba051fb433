// The shelf of recent documents in the desktop host (through the desktop test harness):
//  - start-up with a 200-entry shelf (the page's record and the host's recent.json)
//    against an empty shelf, in the same run: process start to the first paint and
//    to the load event, median of several starts each, taken in turns;
//  - reopening the generated 500,000-word EPUB from the shelf (the host re-offers the
//    file it remembers) against opening it through the file input, side by side, in
//    turns: to the first word and to the whole book in, medians of several;
//  - the shelf's render in WebKit with 200 entries (the click to the end of the forced
//    layout: the first entries are drawn at once, the rest in batches after it), and the
//    time until all 200 are drawn.
// Targets: start-up within the 1 s budget with 200 entries; the shelf's reopen no
// slower than the dialog's.
import { readFileSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHost, freshDirs } from '../host/tests/e2e/harness.mjs';
import { makeEPUBInput } from './intake-inputs.mjs';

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
  const pivot = document.getElementById('pivotChar');
  const label = document.getElementById('progressLabel');
  const status = document.getElementById('loadStatus');
  const seen = new MutationObserver(() => {
    if (t.start === undefined) return;
    if (pivot.textContent) at('firstWord');
    if (status.hidden && label.textContent.endsWith(' / ' + words)) { at('whole'); seen.disconnect(); }
  });
  seen.observe(document.getElementById('line'), { subtree: true, childList: true, characterData: true });
  seen.observe(label, { subtree: true, childList: true, characterData: true });
  seen.observe(status, { attributes: true });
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
for (const what of ['firstWord', 'whole']) {
  const shelf = ways.shelf.map((x) => x[what]);
  const dialog = ways.dialog.map((x) => x[what]);
  say(`reopen the 500,000-word EPUB (${words} words), to ${what === 'firstWord' ? 'the first word' : 'the whole book in'}: ` +
    `from the shelf median ${median(shelf).toFixed(0)} ms (${ms(shelf)}), through the file input median ` +
    `${median(dialog).toFixed(0)} ms (${ms(dialog)}); ratio ${(median(shelf) / median(dialog)).toFixed(2)} (target <= 1)`);
}
say(`(load average at the end: ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')})`);
await mkdir(join(here, 'out'), { recursive: true });
await writeFile(join(here, 'out/shelf-host.txt'), lines.join('\n') + '\n');
