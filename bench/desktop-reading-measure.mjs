// Reading while a book loads, in the real desktop window (through the desktop test
// harness, compositing on as a user runs it), each figure against a floor measured
// in the same run from a quiet machine (bounded wait):
//  - a 2,415-page PDF made by calibre (its 2,003-page book followed by 412 pages of
//    its typeset book, joined by qpdf) named on the command line: from the process's
//    start, and from the page's start, to its first word on screen, against
//    `pdftotext -raw` over the same file; and to the whole document in (target:
//    first word ≤ 1 s, the rest arriving while reading);
//  - the 100 MB TXT chosen in the window (the file input): from the choice to its
//    first word, against `wc -w` (target ≤ 1 s);
//  - the longest stretch the page's main thread did not come back to its event loop
//    while that TXT loads to its end, from a chain of zero-delay timers (WebKit has
//    no long-task entries) (target: none over 200 ms).
// Figures go to stdout and bench/out/desktop-reading.json.
import { execFileSync } from 'node:child_process';
import { access, writeFile } from 'node:fs/promises';
import { readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { startHost } from '../host/tests/e2e/harness.mjs';
import { makeInputs, makeTextInput, OUT } from './intake-inputs.mjs';
import { settle } from './settle.mjs';
import { median, timed } from './stats.mjs';

const TURNS = Number(process.env.TURNS || 3);
const PDF_PAGES = 2415;
const PDF_PATH = `${OUT}desktop-${PDF_PAGES}-pages.pdf`;
const AS_USER = { WEBKIT_DISABLE_COMPOSITING_MODE: undefined };
const CLK_TCK = 100;
const exists = (p) => access(p).then(() => true, () => false);

// The epoch time (ms) at which process `pid` started.
function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startedAfterBoot = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) / CLK_TCK;
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - startedAfterBoot) * 1000;
}

async function makePDFInput(inputs) {
  if (await exists(PDF_PATH)) return PDF_PATH;
  const book = Number(execFileSync('qpdf', ['--show-npages', inputs.pdfBook], { encoding: 'utf8' }));
  execFileSync('qpdf', ['--empty', '--pages', inputs.pdfBook, inputs.pdfTypeset, `1-${PDF_PAGES - book}`, '--', PDF_PATH]);
  return PDF_PATH;
}

// Whether the page shows a whole document: no progress line, and a count.
const LOADED = "loadStatus.hidden && /^\\d+ \\/ [1-9]/.test(progressLabel.textContent)";

// One start of the host with the PDF on its command line.
async function pdfFromCommandLine(path) {
  const host = await startHost({ env: AS_USER, args: [path] });
  try {
    const started = processStartMs(host.hostPid());
    // The first word's moment is the page's own mark; the end of the load is seen from
    // here, polled.
    await host.waitFor('performance.getEntriesByName("document-shown").length > 0', 300000);
    const shown = await host.execute(`return [performance.timeOrigin, performance.getEntriesByName("document-shown")[0].startTime,
      performance.getEntriesByType("navigation")[0]?.loadEventStart || 0]`);
    await host.waitFor(LOADED, 300000);
    const whole = Date.now();
    const words = await host.execute('return progressLabel.textContent.split(" / ")[1]');
    return {
      firstWordMs: shown[0] + shown[1] - started,
      fromPageMs: shown[1],
      pageLoadedMs: shown[0] + shown[2] - started,
      wholeMs: whole - started,
      words,
    };
  } finally {
    await host.close();
  }
}

// Installed in the page once: dialogs that answer at once, the time of the file
// choice, the first word drawn after it, and the zero-delay timer chain that finds the
// main thread's longest stretch away from its event loop.
const INSTRUMENT = `
  window.confirm = () => Promise.resolve(false);
  window.alert = (t) => { window.__failure = String(t); return Promise.resolve(); };
  document.getElementById('fileInput').addEventListener('change', () => { window.__chosenAt = performance.now(); }, true);
  new MutationObserver(() => { if (window.__chosenAt && !window.__shownAt) window.__shownAt = performance.now(); })
    .observe(document.getElementById('pivotChar'), { childList: true, characterData: true, subtree: true });
  window.__gap = { last: 0, longest: 0, on: false };
  const probe = () => {
    const g = window.__gap;
    if (!g.on) return;
    const now = performance.now();
    if (g.last) g.longest = Math.max(g.longest, now - g.last);
    g.last = now;
    setTimeout(probe, 0);
  };
  window.__probe = () => { window.__gap = { last: 0, longest: 0, on: true }; probe(); };`;

async function txtInWindow(host, path) {
  await host.execute(`document.getElementById('btnClear').click();
    window.__chosenAt = 0; window.__shownAt = 0; window.__failure = null; window.__probe();`);
  await host.sendFile('#fileInput', path);
  await host.waitFor(`window.__failure || (window.__shownAt > 0 && ${LOADED})`, 300000);
  const r = await host.execute(`window.__gap.on = false;
    return { failure: window.__failure, firstWordMs: window.__shownAt - window.__chosenAt, longestMs: window.__gap.longest,
             words: progressLabel.textContent.split(" / ")[1] };`);
  if (r.failure) throw new Error(`${path}: ${r.failure}`);
  return r;
}

const inputs = await makeInputs();
const pdf = await makePDFInput(inputs);
const txt = await makeTextInput();
const results = { loadAverage: loadavg()[0] };

const pdfTurns = [];
for (let k = 0; k < TURNS; k++) {
  await settle();
  const floor = timed(() => execFileSync('pdftotext', ['-raw', pdf, '/dev/null']));
  await settle();
  pdfTurns.push({ ...(await pdfFromCommandLine(pdf)), floorMs: floor });
  console.log(`(PDF turn ${k + 1}: ${JSON.stringify(pdfTurns.at(-1))})`);
}

const txtTurns = [];
const host = await startHost({ env: AS_USER });
try {
  await host.execute(INSTRUMENT);
  for (let k = 0; k < TURNS; k++) {
    await settle();
    const floor = timed(() => execFileSync('wc', ['-w', txt]));
    await settle();
    txtTurns.push({ ...(await txtInWindow(host, txt)), floorMs: floor });
    console.log(`(TXT turn ${k + 1}: ${JSON.stringify(txtTurns.at(-1))})`);
  }
} finally {
  await host.close();
}

const med = (turns, key) => Math.round(median(turns.map((t) => t[key])));
const ratio = (turns) => +median(turns.map((t) => t.firstWordMs / t.floorMs)).toFixed(2);
results.pdf = {
  pages: PDF_PAGES, words: pdfTurns[0].words, firstWordMs: med(pdfTurns, 'firstWordMs'), fromPageMs: med(pdfTurns, 'fromPageMs'),
  pageLoadedMs: med(pdfTurns, 'pageLoadedMs'), wholeMs: med(pdfTurns, 'wholeMs'), floorMs: med(pdfTurns, 'floorMs'), ratio: ratio(pdfTurns),
};
results.txt = {
  words: txtTurns[0].words, firstWordMs: med(txtTurns, 'firstWordMs'), floorMs: med(txtTurns, 'floorMs'), ratio: ratio(txtTurns),
  longestMs: Math.round(Math.max(...txtTurns.map((t) => t.longestMs))),
};
const verdict = (ok) => (ok ? 'met' : 'NOT met');
const p = results.pdf;
console.log(`window: ${p.pages}-page PDF (${p.words} words) on the command line → first word ${p.firstWordMs} ms from the process's start`
  + ` (${p.fromPageMs} ms from the page's start; page loaded at ${p.pageLoadedMs} ms); pdftotext -raw ${p.floorMs} ms; ratio ${p.ratio};`
  + ` whole document in at ${p.wholeMs} ms (target first word ≤ 1,000 ms: ${verdict(p.firstWordMs <= 1000)})`);
const t = results.txt;
console.log(`window: 100 MB TXT (${t.words} words) chosen → first word ${t.firstWordMs} ms; wc -w ${t.floorMs} ms; ratio ${t.ratio}`
  + ` (target ≤ 1,000 ms: ${verdict(t.firstWordMs <= 1000)})`);
console.log(`window: main thread, longest stretch away from its event loop while that TXT loads: ${t.longestMs} ms`
  + ` (target ≤ 200 ms: ${verdict(t.longestMs <= 200)})`);
console.log(`machine: load average ${results.loadAverage.toFixed(2)} at the start`);
await writeFile(`${OUT}desktop-reading.json`, `${JSON.stringify(results, null, 2)}\n`);
