// The desktop window against Foliate 2.6 (a GTK + WebKitGTK e-book reader), started
// alternately in the same run under the same X server:
//  - start to a painted page: from the process's start to the first screen that
//    shows the page's text and widgets (bench/tools/paint_watch.cpp judges the
//    screen, so both programs are timed alike); warm starts, median;
//  - idle memory: PSS summed over the program and its child processes, 2 s after
//    the paint; median; with the anonymous memory of those processes and how many
//    there are (PSS splits shared library pages among every process that maps them,
//    so it moves with what else runs on the machine; anonymous memory does not);
//  - memory with the 500,000-word EPUB open, once the processes have gone quiet
//    after opening it;
//  - that EPUB to its first word in our window (file chosen in #fileInput to the
//    first word shown), against unzip + stripping the tags of its chapters.
// Figures go to stdout and bench/out/start.txt.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { EXE, freshDirs, hostEnv, startHost } from '../host/tests/e2e/harness.mjs';
import { makeEPUBInput } from './intake-inputs.mjs';
import { settle } from './settle.mjs';
import { median } from './stats.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const PAINT_WATCH = join(here, '../host/build/paint-watch');
const TURNS = Number(process.env.STARTS || 7);
const lines = [];
const say = (line) => { console.log(line); lines.push(line); };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const has = (cmd) => { try { execFileSync('sh', ['-c', `command -v ${cmd}`]); return true; } catch { return false; } };

// The process and all its descendants.
function tree(root) {
  const parent = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const out = [root];
  for (let k = 0; k < out.length; k++) for (const [pid, ppid] of parent) if (ppid === out[k]) out.push(pid);
  return out;
}

// PSS and anonymous memory (private to each process: heaps, JIT, relocated library
// data; unlike PSS it does not depend on what else runs on the machine) of the
// processes, in MB, and how many there are.
function memory(pids) {
  let pss = 0;
  let anon = 0;
  let processes = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]);
      anon += Number(/^Anonymous:\s+(\d+)/m.exec(rollup)[1]);
      processes++;
    } catch { /* gone, or a kernel thread */ }
  }
  return { pss: pss / 1024, anon: anon / 1024, processes };
}
const shown = (m) => `${m.pss.toFixed(0)} MB (anonymous ${m.anon.toFixed(0)} MB, ${m.processes} process${m.processes === 1 ? "" : "es"})`;

function cpuTicks(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const f = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = f.slice(f.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch { /* gone */ }
  }
  return ticks;
}

// Waits until the processes use under 2 % of a core over a second (at most `maxMs`).
async function quiet(root, maxMs = 60000) {
  const t0 = Date.now();
  let last = cpuTicks(tree(root));
  while (Date.now() - t0 < maxMs) {
    await sleep(1000);
    const now = cpuTicks(tree(root));
    if (now - last <= 2) return;
    last = now;
  }
}

// One start through paint-watch: { paintMs, pss } where `measure(pid)` (given the
// program's pid once painted) returns what to record before the program ends.
async function startOnce(argv, env, measure) {
  const child = spawn(PAINT_WATCH, ['30000', ...argv], { env, stdio: ['pipe', 'pipe', 'ignore'] });
  const line = await new Promise((resolve) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
    child.on('exit', () => resolve(out.split('\n')[0]));
  });
  const m = /^painted (\d+) (\d+)/.exec(line);
  let extra = null;
  if (m) extra = await measure(Number(m[2]));
  child.stdin.end();
  await new Promise((r) => child.on('exit', r));
  if (!m) throw new Error(`${argv[0]}: no painted page (${line || 'no output'})`);
  return { paintMs: Number(m[1]), ...extra };
}

async function foliateEnv() {
  const root = await mkdtemp(join(tmpdir(), 'quorin-foliate-'));
  for (const d of ['data', 'config', 'cache']) await mkdir(join(root, d), { recursive: true });
  return {
    root,
    env: { ...process.env, NO_AT_BRIDGE: '1', XDG_DATA_HOME: join(root, 'data'), XDG_CONFIG_HOME: join(root, 'config'), XDG_CACHE_HOME: join(root, 'cache') },
  };
}

const idleMemory = async (pid) => { await sleep(2000); return { memory: memory(tree(pid)) }; };

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
say(`(load average at start: ${load()}; figures from a machine shared with other work)`);
const epub = await makeEPUBInput();
const withFoliate = has('foliate');
if (!withFoliate) say('foliate is not installed: its rows are left out');

// Start and idle memory, alternately; one untimed start of each first (warm caches).
const quorinDirs = await freshDirs();
const quorinEnv = { ...hostEnv(quorinDirs, { automation: false }) };
delete quorinEnv.WEBKIT_DISABLE_COMPOSITING_MODE;
const foliate = await foliateEnv();
const runs = { quorin: [], foliate: [] };
for (let turn = 0; turn <= TURNS; turn++) {
  await settle();
  const q = await startOnce([EXE], quorinEnv, idleMemory);
  if (turn > 0) runs.quorin.push(q);
  if (!withFoliate) continue;
  await settle();
  const f = await startOnce(['foliate'], foliate.env, idleMemory);
  if (turn > 0) runs.foliate.push(f);
}
const paint = (r) => median(r.map((x) => x.paintMs));
// The start whose PSS is the median.
const idle = (r) => [...r.map((x) => x.memory)].sort((a, b) => a.pss - b.pss)[Math.floor(r.length / 2)];
say(`start to painted page (warm, median of ${TURNS}): Quorin ${paint(runs.quorin)} ms ` +
  `(${runs.quorin.map((x) => x.paintMs).join(', ')})` + (withFoliate
  ? `; Foliate ${paint(runs.foliate)} ms (${runs.foliate.map((x) => x.paintMs).join(', ')}); ratio ${(paint(runs.quorin) / paint(runs.foliate)).toFixed(2)}`
  : '') + ' — target <= 700 ms and ahead of Foliate');
say(`idle memory, PSS of all processes (median): Quorin ${shown(idle(runs.quorin))}` + (withFoliate
  ? `; Foliate ${shown(idle(runs.foliate))}; ratio ${(idle(runs.quorin).pss / idle(runs.foliate).pss).toFixed(2)}` : '')
  + ' — target <= Foliate');

// The EPUB in our window: first word and memory with it open.
await settle();
const host = await startHost({ env: { WEBKIT_DISABLE_COMPOSITING_MODE: undefined } });
let firstWordMs;
let quorinBook;
try {
  await host.waitFor('document.readyState === "complete"');
  await sleep(1500);
  await host.execute(`
    window.__firstWord = null;
    const input = document.getElementById('fileInput');
    input.addEventListener('change', () => { window.__chosen = performance.now(); }, { capture: true });
    new MutationObserver(() => {
      const label = document.getElementById('progressLabel').textContent;
      if (window.__firstWord === null && window.__chosen && / \\/ [1-9]/.test(label)) window.__firstWord = performance.now() - window.__chosen;
    }).observe(document.getElementById('progressLabel'), { childList: true, characterData: true, subtree: true });`);
  await host.sendFile('#fileInput', epub);
  await host.waitFor('window.__firstWord !== null', 120000);
  firstWordMs = await host.execute('return window.__firstWord');
  await sleep(3000);
  // As Foliate's below: once the load's work has ended and the processes are quiet.
  await quiet(host.hostPid());
  quorinBook = memory(tree(host.hostPid()));
} finally {
  await host.close();
}

// The floor: the chapters unzipped and their tags stripped.
const floors = [];
for (let k = 0; k < 3; k++) {
  await settle();
  const t0 = performance.now();
  execFileSync('sh', ['-c', `unzip -p '${epub}' 'OEBPS/cap*.xhtml' | sed -e 's/<[^>]*>//g' | wc -w`]);
  floors.push(performance.now() - t0);
}
const floor = median(floors);
say(`500,000-word EPUB to its first word in the window: ${firstWordMs.toFixed(0)} ms; unzip + strip tags ${floor.toFixed(0)} ms; ` +
  `ratio ${(firstWordMs / floor).toFixed(2)} — target <= 400 ms`);

let foliateBook = null;
if (withFoliate) {
  await settle();
  const r = await startOnce(['foliate', epub], foliate.env, async (pid) => { await quiet(pid); return { memory: memory(tree(pid)) }; });
  foliateBook = r.memory;
}
say(`memory with the 500,000-word EPUB open, PSS of all processes: Quorin ${shown(quorinBook)}` + (withFoliate
  ? `; Foliate ${shown(foliateBook)}; ratio ${(quorinBook.pss / foliateBook.pss).toFixed(2)}` : '') + ' — target <= 200 MB');
say(`(load average at the end: ${load()})`);
await rm(quorinDirs.root, { recursive: true, force: true });
await rm(foliate.root, { recursive: true, force: true });
await mkdir(join(here, 'out'), { recursive: true });
await writeFile(join(here, 'out/start.txt'), `${lines.join('\n')}\n`);
