// The page in Chromium at 1,200 words per minute, on the demonstration text
// repeated to 5,000 words and opened through the file input:
//  - the cost of one playback tick (the render of the word and the pivot's
//    alignment, layout included), timed around every timer callback;
//  - the effective reading time, from the first word shown to the tick that ends
//    playback, against the sum of the words' display times;
//  - on the generated 500,000-word book, the cost of a pause: the engine's pause
//    with everything that follows its notification (the text around the word
//    built, the session line, the buttons' state) and the layout it forces.
// Targets: median tick <= 1 ms (the paused-context feature is present but hidden
// while playing); reading time within 0.2 % of the sum; pause median <= 5 ms.
import { writeFile, mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { loadavg, cpus } from 'node:os';
import { buildPage } from '../web/build.mjs';
import { launch, openReader, recordDialogs, ROOT } from '../web/test/browser/harness.js';
import { DEMO_TEXT } from '../web/src/ui/demo.js';
import { normalizeText, tokenize } from '../web/src/core/text.js';
import { calcDelay } from '../web/src/core/timing.js';
import { bookText } from './core-text.mjs';
import { timeCallbacks } from './page-timers.mjs';

const WORDS = Number(process.env.PAGE_BENCH_WORDS || 5000);
const WPM = 1200;
// At this rate every word is shown for less than 300 ms, so the ticks are the
// callbacks armed for less than that; the progress save waits 300 ms and
// Playwright's own polling 1,000 ms.
const TICK_BELOW_MS = 300;

// The demonstration text repeated, cut right after its WORDS-th word.
function benchText() {
  const text = Array(Math.ceil(WORDS / 31) + 1).fill(DEMO_TEXT).join('\n');
  const re = /\S+/g;
  let m;
  for (let n = 0; n < WORDS; n++) m = re.exec(text);
  return text.slice(0, m.index + m[0].length);
}


// The anchor: on a bare page in the same browser, one text change and the layout
// it forces, once per frame like the ticks. Ticks are reported against it too, so
// figures taken on a busy machine can be compared.
async function anchorMs(context) {
  const page = await context.newPage();
  await page.setContent('<!doctype html><div id="a" style="position:absolute">x</div>');
  const median = await page.evaluate(async () => {
    const a = document.getElementById('a');
    const ts = [];
    for (let k = 0; k < 400; k++) {
      await new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
      const t0 = performance.now();
      a.textContent = `w${k}`;
      a.getBoundingClientRect();
      ts.push(performance.now() - t0);
    }
    return ts.sort((p, q) => p - q)[200];
  });
  await page.close();
  return median;
}

// Opens the 500,000-word book and pauses playback at positions spread over it:
// each pause is timed from the click on "⏸" to the end of the layout it calls for.
async function pauseCost(page) {
  const book = bookText(500_000);
  await page.setInputFiles('#fileInput', { name: 'book.txt', mimeType: 'text/plain', buffer: Buffer.from(book) });
  await page.waitForFunction(() => /^0 \/ \d{6}$/.test(progressLabel.textContent), null, { timeout: 120000 });
  return page.evaluate(async () => {
    const $ = (id) => document.getElementById(id);
    const n = Number($('progressLabel').textContent.split(' / ')[1]);
    const times = [];
    let contextWords = 0;
    for (let k = 0; k < 60; k++) {
      $('seek').value = String(Math.floor(((k + 0.5) / 60) * n));
      $('seek').dispatchEvent(new Event('input'));
      $('play').click();
      await new Promise((res) => requestAnimationFrame(() => setTimeout(res, 20)));
      const t0 = performance.now();
      $('pause').click();
      $('context').getBoundingClientRect();
      times.push(performance.now() - t0);
      contextWords = Math.max(contextWords, $('context').querySelectorAll('span[data-i]').length);
      await new Promise((res) => requestAnimationFrame(() => setTimeout(res, 0)));
    }
    times.sort((a, b) => a - b);
    const q = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
    return {
      bookWords: n, pauses: times.length, contextWords,
      pauseMedianMs: q(0.5), pauseP95Ms: q(0.95), pauseMaxMs: times[times.length - 1],
    };
  });
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

await buildPage();
const text = benchText();
const words = tokenize(normalizeText(text));
if (words.length !== WORDS) throw new Error(`bench text has ${words.length} words`);
let sum = 0;
for (const w of words) sum += calcDelay(w, WPM);

const r = await launch({ viewport: { width: 1280, height: 800 } });
try {
  const { page } = r;
  const anchor = await anchorMs(r.context);
  recordDialogs(page, false);
  await page.addInitScript(timeCallbacks);
  await openReader(page, r.url);
  await page.setInputFiles('#fileInput', { name: 'bench.txt', mimeType: 'text/plain', buffer: Buffer.from(text) });
  await page.waitForFunction((n) => progressLabel.textContent === `0 / ${n}`, WORDS);
  await page.locator('#wpm').fill(String(WPM));
  await page.waitForTimeout(500);
  console.log(`playing ${WORDS} words at ${WPM} wpm: about ${Math.round(sum / 1000)} s`);
  const start = await page.evaluate(() => {
    window.__callbacks.length = 0;
    const t = performance.now();
    document.getElementById('play').click();
    return t;
  });
  await page.waitForFunction((n) => progressLabel.textContent === `${n - 1} / ${n}`, WORDS, { timeout: sum * 2 + 60000, polling: 1000 });
  await page.waitForTimeout(1000);
  const calls = await page.evaluate(() => window.__callbacks);
  const ticks = calls.filter(([ms]) => ms < TICK_BELOW_MS);
  const end = ticks[ticks.length - 1][1]; // the tick that finds no word left and pauses
  const costs = ticks.map(([, , d]) => d).sort((a, b) => a - b);
  const effective = end - start;
  const result = {
    words: WORDS,
    wpm: WPM,
    ticks: ticks.length,
    tickMedianMs: quantile(costs, 0.5),
    tickP95Ms: quantile(costs, 0.95),
    tickMaxMs: costs[costs.length - 1],
    anchorMs: anchor,
    loadAverage: loadavg()[0],
    cores: cpus().length,
    displaySumMs: sum,
    effectiveMs: effective,
    deviationPct: ((effective - sum) / sum) * 100,
  };
  console.log(`tick cost: median ${result.tickMedianMs.toFixed(3)} ms, p95 ${result.tickP95Ms.toFixed(3)} ms, max ${result.tickMaxMs.toFixed(3)} ms over ${ticks.length} ticks (target: median <= 1 ms)`);
  console.log(`anchor (one text change and its layout on a bare page): median ${anchor.toFixed(3)} ms; tick median / anchor = ${(result.tickMedianMs / anchor).toFixed(2)}`);
  console.log(`reading time: ${(effective / 1000).toFixed(3)} s against ${(sum / 1000).toFixed(3)} s of display times: ${result.deviationPct.toFixed(4)} % (target: within 0.2 %)`);
  console.log(`machine: load average ${result.loadAverage.toFixed(2)} on ${result.cores} cores`);
  const pause = await pauseCost(page);
  Object.assign(result, pause);
  console.log(`pause on the ${pause.bookWords}-word book (context of ${pause.contextWords} words built): median ${pause.pauseMedianMs.toFixed(3)} ms, p95 ${pause.pauseP95Ms.toFixed(3)} ms, max ${pause.pauseMaxMs.toFixed(3)} ms over ${pause.pauses} pauses (target: median <= 5 ms)`);
  await mkdir(join(ROOT, 'bench/out'), { recursive: true });
  await writeFile(join(ROOT, 'bench/out/page.json'), `${JSON.stringify(result, null, 2)}\n`);
  const ok = result.tickMedianMs <= 1 && Math.abs(result.deviationPct) <= 0.2 && pause.pauseMedianMs <= 5;
  if (!ok) process.exitCode = 1;
} finally {
  await r.close();
}
