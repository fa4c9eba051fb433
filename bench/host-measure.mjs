// Measures the desktop host through the desktop test harness (WebKitWebDriver):
//  - start to load event: from the host process's start (kernel start time) to the
//    page's load event (navigation timing), median of several starts;
//  - memory: proportional set size (PSS, and RSS) summed over the host and its WebKit
//    processes, idle and with a generated 500,000-word TXT opened through #fileInput.
// Anchor (given, not run here): Foliate 2.6.4 with a book of that size, 362 MB PSS
// (588 MB RSS). Targets: <= 250 MB PSS, start to load event <= 1 s.
import { readFileSync } from 'node:fs';
import { mkdir, writeFile, rm, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHost } from '../host/tests/e2e/harness.mjs';
import { median } from './stats.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const STARTS = Number(process.env.STARTS || 5);
const WORDS = 500_000;
const ANCHOR_PSS_MB = 362;
const lines = [];
const say = (line) => { console.log(line); lines.push(line); };

const CLK_TCK = 100; // USER_HZ on Linux

// Epoch time at which the process started: its start in clock ticks since boot
// (field 22 of /proc/PID/stat) against the uptime now (10 ms resolution).
function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startedAfterBoot = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) / CLK_TCK;
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - startedAfterBoot) * 1000;
}

function memoryOf(pids) {
  let pss = 0, rss = 0;
  const parts = [];
  for (const pid of pids) {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kb = Number(/^Pss:\s+(\d+)/m.exec(text)[1]);
      pss += kb;
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)[1]);
      parts.push(`${readFileSync(`/proc/${pid}/comm`, 'utf8').trim()} ${(kb / 1024).toFixed(0)}`);
    } catch { /* process ended */ }
  }
  return { pssMB: pss / 1024, rssMB: rss / 1024, processes: pids.length, split: parts.join(', ') };
}

function makeBook(words) {
  const vocab = ('el la de que y en un una los las por con para como más pero sus le ya o este sí porque esta ' +
    'entre cuando muy sin sobre también me hasta hay donde quien desde todo nos durante todos uno les ni contra ' +
    'otros ese eso ante ellos e esto mí antes algunos qué unos yo otro otras otra él tanto esa estos mucho ' +
    'quienes nada muchos cual poco ella estar estas algunas algo nosotros mañana camino ciudad lectura palabra ' +
    'río montaña ventana silencio historia memoria luz sombra tiempo viaje corazón pensamiento').split(' ');
  const out = [];
  let seed = 12345, count = 0, chapter = 0;
  const next = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff);
  while (count < words) {
    if (count % 5000 === 0) { out.push(`\nCapítulo ${++chapter}\n`); count += 2; continue; }
    const n = Math.min(12 + (next() % 10), words - count);
    const sentence = [];
    for (let i = 0; i < n; i++) sentence.push(vocab[next() % vocab.length]);
    out.push(sentence.join(' ') + (next() % 4 === 0 ? '.\n' : '. '));
    count += n;
  }
  return out.join('');
}

// The host as a user starts it: no rendering switches from the test environment.
const AS_USER = { WEBKIT_DISABLE_COMPOSITING_MODE: undefined };

// CPU time (user + system) used so far by the given processes, in ms.
function cpuMs(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch { /* process ended */ }
  }
  return (ticks * 1000) / CLK_TCK;
}

// Each start: process start to load event, split at the arrival of index.html's
// first byte (before it: the host and WebKit starting; after it: the page's own
// document and scripts), and the CPU time all the processes had used by the load
// event (less sensitive than wall time to other work on the machine).
async function startToLoad() {
  const samples = [];
  for (let i = 0; i < STARTS; i++) {
    const host = await startHost({ env: AS_USER });
    try {
      await host.waitFor('performance.getEntriesByType("navigation")[0]?.loadEventStart > 0');
      const cpu = cpuMs(host.pids());
      const nav = await host.execute(
        'const n = performance.getEntriesByType("navigation")[0];' +
        'return { origin: performance.timeOrigin, responseStart: n.responseStart, load: n.loadEventStart };');
      const started = processStartMs(host.hostPid());
      samples.push({
        total: nav.origin + nav.load - started,
        host: nav.origin + nav.responseStart - started,
        page: nav.load - nav.responseStart,
        cpu,
      });
    } finally {
      await host.close();
    }
  }
  return samples;
}

async function memoryWithBook() {
  const dir = await mkdtemp(join(tmpdir(), 'quorin-host-bench-'));
  const book = join(dir, 'libro-500k.txt');
  await writeFile(book, makeBook(WORDS));
  const host = await startHost({ env: AS_USER });
  try {
    await host.waitFor('document.readyState === "complete"');
    await new Promise((r) => setTimeout(r, 1500));
    const idle = memoryOf(host.pids());
    const before = await host.execute('return document.getElementById("progressLabel")?.textContent ?? ""');
    const t0 = Date.now();
    await host.sendFile('#fileInput', book);
    // Loaded once the resume question is up or the position readout shows the book.
    await Promise.race([
      host.waitForDialog(120000),
      host.waitFor(`(document.getElementById("progressLabel")?.textContent ?? "") !== ${JSON.stringify(before)}`, 120000),
    ]);
    const loadMs = Date.now() - t0;
    await new Promise((r) => setTimeout(r, 2000));
    const loaded = memoryOf(host.pids());
    // Again once the engine's idle collections have had time to run.
    await new Promise((r) => setTimeout(r, 15000));
    const settled = memoryOf(host.pids());
    const label = await host.execute('return document.getElementById("progressLabel")?.textContent ?? ""');
    return { idle, loaded, settled, loadMs, label };
  } finally {
    await host.close();
    await rm(dir, { recursive: true, force: true });
  }
}

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
say(`(load average at start: ${load()} on ${(await import('node:os')).cpus().length} cores)`);
const starts = await startToLoad();
const col = (key) => starts.map((s) => s[key]);
say(`host start to load event: median ${median(col('total')).toFixed(0)} ms over ${STARTS} starts ` +
  `(${col('total').map((s) => s.toFixed(0)).join(', ')} ms; target <= 1000 ms)`);
say(`  of which start to index.html's first byte: median ${median(col('host')).toFixed(0)} ms; ` +
  `page document and scripts to load event: median ${median(col('page')).toFixed(0)} ms; ` +
  `CPU used by all the processes by then: median ${median(col('cpu')).toFixed(0)} ms`);
const mem = await memoryWithBook();
say(`host memory idle: ${mem.idle.pssMB.toFixed(0)} MB PSS, ${mem.idle.rssMB.toFixed(0)} MB RSS (${mem.idle.processes} processes; ` +
  `PSS MB ${mem.idle.split})`);
say(`host memory with a ${WORDS.toLocaleString('en')}-word TXT open: ${mem.loaded.pssMB.toFixed(0)} MB PSS, ` +
  `${mem.loaded.rssMB.toFixed(0)} MB RSS (${mem.loaded.processes} processes; readout "${mem.label}"; ` +
  `opened in ${mem.loadMs} ms) — target <= 250 MB PSS; anchor Foliate 2.6.4: ${ANCHOR_PSS_MB} MB PSS, ` +
  `ratio ${(mem.loaded.pssMB / ANCHOR_PSS_MB).toFixed(2)}`);
say(`host memory 15 s later: ${mem.settled.pssMB.toFixed(0)} MB PSS, ${mem.settled.rssMB.toFixed(0)} MB RSS ` +
  `(ratio to the anchor ${(mem.settled.pssMB / ANCHOR_PSS_MB).toFixed(2)}; PSS MB ${mem.settled.split}); PSS shares library pages with any other ` +
  `WebKit process running at the same time`);
say(`(load average at the end: ${load()})`);
await mkdir(join(here, 'out'), { recursive: true });
await writeFile(join(here, 'out/host.txt'), lines.join('\n') + '\n');
