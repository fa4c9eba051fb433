// Reading while a book loads, in Chromium, each figure against a floor measured in
// the same run, from a quiet machine (bounded wait):
//  - a 100 MB TXT from the file choice to its first word on screen, against
//    `wc -w` over the same file (target: ≤ 1 s);
//  - the longest task on the page's main thread while that TXT, the 500,000-word
//    EPUB and the 2,000-page PDF load to their end (target: none over 200 ms);
//  - the 2,000-page PDF (PDF.js) from the choice to its first word, against
//    `pdftotext -raw` over the same file (target: ≤ 1 s);
//  - on a 500,000-word book: the cost of a playback tick at 1,200 wpm (p95, target
//    ≤ 1 ms) and of a rate change from the slider with the layout it forces
//    (worst, target ≤ 5 ms).
// Figures go to stdout and bench/out/reading.json.
import { execFileSync } from 'node:child_process';
import { access, writeFile } from 'node:fs/promises';
import { performance } from 'node:perf_hooks';
import { loadavg } from 'node:os';
import { buildPage } from '../web/build.mjs';
import { launch, openReader } from '../web/test/browser/harness.js';
import { makeInputs, makeTextInput, OUT } from './intake-inputs.mjs';
import { settle } from './settle.mjs';
import { bookText } from './core-text.mjs';
import { median, timed } from './stats.mjs';

const TURNS = 3;
const BOOK_PATH = `${OUT}reading-500k-words.txt`;
const exists = (p) => access(p).then(() => true, () => false);

// Installed before the page's scripts: dialogs that answer at once (a blocking
// browser dialog would count as a main-thread task), the time of the file choice,
// the time the first word is drawn, and every long task.
function instrument() {
  window.confirm = () => false;
  window.alert = (t) => { window.__failure = String(t); };
  window.__longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longTasks.push(e.duration);
  }).observe({ type: 'longtask', buffered: true });
  document.addEventListener('DOMContentLoaded', () => {
    document.getElementById('fileInput').addEventListener('change', () => { window.__chosenAt = performance.now(); }, true);
    // The first word drawn after the choice (clearing the reader draws too).
    new MutationObserver(() => { if (window.__chosenAt && !window.__shownAt) window.__shownAt = performance.now(); })
      .observe(document.getElementById('pivotChar'), { childList: true, characterData: true, subtree: true });
  });
}

// Chooses the file and waits for its first word and for the whole load's end.
async function openTimed(page, path) {
  await page.evaluate(() => document.getElementById('btnClear').click());
  await page.evaluate(() => new Promise((resolve) => { setTimeout(resolve, 0); }));
  await page.evaluate(() => {
    window.__chosenAt = 0;
    window.__shownAt = 0;
    window.__failure = null;
    window.__longTasks.length = 0;
  });
  await page.setInputFiles('#fileInput', path);
  await page.waitForFunction(() => window.__failure || (window.__shownAt > 0 && loadStatus.hidden
    && /^\d+ \/ [1-9]/.test(progressLabel.textContent)), null, { timeout: 600000, polling: 50 });
  const r = await page.evaluate(() => ({
    failure: window.__failure, firstWordMs: window.__shownAt - window.__chosenAt,
    longestTaskMs: Math.max(0, ...window.__longTasks), count: progressLabel.textContent,
  }));
  if (r.failure) throw new Error(`${path}: ${r.failure}`);
  return r;
}

// Ticks at 1,200 wpm on the open book, timed around every timer callback, and
// rate changes from the slider, each with the layout it forces.
async function ticksAndRates(page) {
  return page.evaluate(async () => {
    const wpm = document.getElementById('wpm');
    const original = window.setTimeout;
    const costs = [];
    window.setTimeout = function (fn, ms, ...rest) {
      if (typeof fn !== 'function') return original(fn, ms, ...rest);
      return original(function (...args) {
        const t0 = performance.now();
        fn.apply(this, args);
        if (ms < 300) costs.push(performance.now() - t0);
      }, ms, ...rest);
    };
    const seek = document.getElementById('seek');
    seek.value = String(Math.floor(Number(seek.max) / 2));
    seek.dispatchEvent(new Event('input'));
    wpm.value = '1200';
    wpm.dispatchEvent(new Event('input'));
    document.getElementById('play').click();
    await new Promise((r) => { original(r, 8000); });
    document.getElementById('pause').click();
    window.setTimeout = original;
    const rates = [];
    for (let k = 0; k < 200; k++) {
      await new Promise((r) => requestAnimationFrame(() => original(r, 0)));
      const t0 = performance.now();
      wpm.value = String(100 + ((k * 37) % 1100));
      wpm.dispatchEvent(new Event('input'));
      document.getElementById('eta').getBoundingClientRect();
      rates.push(performance.now() - t0);
    }
    const q = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))];
    return {
      ticks: costs.length, tickMedianMs: q(costs, 0.5), tickP95Ms: q(costs, 0.95), tickMaxMs: Math.max(...costs),
      rateMedianMs: q(rates, 0.5), rateWorstMs: Math.max(...rates),
    };
  });
}

await buildPage();
const inputs = await makeInputs();
const TXT_PATH = await makeTextInput();
if (!(await exists(BOOK_PATH))) await writeFile(BOOK_PATH, bookText(500_000));

const r = await launch();
const results = { loadAverage: loadavg()[0] };
try {
  const { page } = r;
  await page.addInitScript(instrument);
  await openReader(page, r.url);

  const txt = [];
  for (let k = 0; k < TURNS; k++) {
    await settle();
    const wc = timed(() => execFileSync('wc', ['-w', TXT_PATH]));
    await settle();
    txt.push({ ...(await openTimed(page, TXT_PATH)), floorMs: wc });
  }
  const pdf = [];
  for (let k = 0; k < TURNS; k++) {
    await settle();
    const floor = timed(() => execFileSync('pdftotext', ['-raw', inputs.pdf, '/dev/null']));
    await settle();
    pdf.push({ ...(await openTimed(page, inputs.pdf)), floorMs: floor });
  }
  await settle();
  const epub = await openTimed(page, inputs.epub);
  const row = (turns) => ({
    firstWordMs: Math.round(median(turns.map((t) => t.firstWordMs))),
    floorMs: Math.round(median(turns.map((t) => t.floorMs))),
    ratio: +median(turns.map((t) => t.firstWordMs / t.floorMs)).toFixed(2),
    longestTaskMs: Math.round(Math.max(...turns.map((t) => t.longestTaskMs))),
    words: turns[0].count.split(' / ')[1],
  });
  results.txt = row(txt);
  results.pdf = row(pdf);
  results.epub = { firstWordMs: Math.round(epub.firstWordMs), longestTaskMs: Math.round(epub.longestTaskMs) };
  console.log(`100 MB TXT (${results.txt.words} words) → first word: ${results.txt.firstWordMs} ms; wc -w ${results.txt.floorMs} ms; ratio ${results.txt.ratio} (target ≤ 1,000 ms)`);
  console.log(`main thread, longest task while loading: TXT ${results.txt.longestTaskMs} ms, PDF ${results.pdf.longestTaskMs} ms, EPUB ${results.epub.longestTaskMs} ms (target ≤ 200 ms)`);
  console.log(`2,000-page PDF (PDF.js) → first word: ${results.pdf.firstWordMs} ms; pdftotext -raw ${results.pdf.floorMs} ms; ratio ${results.pdf.ratio} (target ≤ 1,000 ms)`);
  console.log(`500,000-word EPUB → first word: ${results.epub.firstWordMs} ms`);

  await settle();
  await openTimed(page, BOOK_PATH);
  Object.assign(results, await ticksAndRates(page));
  console.log(`500,000-word book: tick median ${results.tickMedianMs.toFixed(3)} ms, p95 ${results.tickP95Ms.toFixed(3)} ms over ${results.ticks} ticks (target p95 ≤ 1 ms)`);
  console.log(`500,000-word book: rate change median ${results.rateMedianMs.toFixed(3)} ms, worst ${results.rateWorstMs.toFixed(3)} ms (target worst ≤ 5 ms)`);
  console.log(`machine: load average ${results.loadAverage.toFixed(2)} at the start`);
  await writeFile(`${OUT}reading.json`, `${JSON.stringify(results, null, 2)}\n`);
} finally {
  await r.close();
}
