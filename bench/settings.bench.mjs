// The reader's settings in the page in Chromium, on the generated 500,000-word
// book at 1,200 words per minute, in one run: the defaults against every setting
// on (three words a flash, natural rhythm, warm-up, a bundled face, neighbouring
// words). For each: the median cost of one playback tick (the render of the group,
// its neighbours and the pivot's alignment, layout included) over a few seconds of
// playback, the median cost of a change of rate through the slider, and the
// median time from choosing the book's file until it is all in.
// Targets, every setting on against the defaults of the same run: median tick
// within 1 ms of the defaults' median, rate change median <= 5 ms. Figures go to
// stdout and bench/out/settings.json.
import { writeFile, mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { loadavg, cpus } from 'node:os';
import { buildPage } from '../web/build.mjs';
import { launch, openReader, recordDialogs, ROOT } from '../web/test/browser/harness.js';
import { bookText } from './core-text.mjs';
import { timeCallbacks } from './page-timers.mjs';
import { median } from './stats.mjs';

const PLAY_MS = 4000;
const TICK_BELOW_MS = 300; // playback timers at 1,200 wpm; saves wait 300 ms
const CONFIGS = {
  defaults: null,
  'every setting on': { wordsPerFlash: 3, naturalRhythm: true, warmup: true, font: 'literata', neighbours: true },
};


await buildPage();
const book = Buffer.from(bookText(500_000));
const r = await launch({ viewport: { width: 1280, height: 800 } });
const results = {};
try {
  const { page } = r;
  recordDialogs(page, false);
  await page.addInitScript(timeCallbacks);
  for (const [name, settings] of Object.entries(CONFIGS)) {
    await openReader(page, r.url);
    await page.evaluate((s) => {
      localStorage.clear();
      if (s) localStorage.setItem('tessal-settings', JSON.stringify(s));
    }, settings);
    await openReader(page, r.url);
    if (settings) await page.waitForFunction(() => stage.style.fontFamily !== '');
    // The load as the reader meets it: from the file's choice until the whole book
    // is in (its word count shown and the load line gone), three times.
    const loads = [];
    for (let r = 0; r < 3; r++) {
      await page.evaluate(() => { window.__chosenAt = performance.now(); });
      await page.setInputFiles('#fileInput', { name: `book${r}.txt`, mimeType: 'text/plain', buffer: book });
      await page.waitForFunction(() => /^0 \/ \d{6}$/.test(progressLabel.textContent) && loadStatus.hidden, null, { timeout: 120000, polling: 'raf' });
      loads.push(await page.evaluate(() => performance.now() - window.__chosenAt));
    }
    const out = await page.evaluate(async (playMs) => {
      const $ = (id) => document.getElementById(id);
      const rate = (v) => {
        $('wpm').value = String(v);
        const t0 = performance.now();
        $('wpm').dispatchEvent(new Event('input'));
        return performance.now() - t0;
      };
      const rates = [];
      for (let k = 0; k < 21; k++) rates.push(rate(k % 2 ? 1190 : 1200));
      await new Promise((res) => setTimeout(res, 400));
      window.__callbacks.length = 0;
      $('play').click();
      await new Promise((res) => setTimeout(res, playMs));
      $('pause').click();
      return { rates, calls: window.__callbacks };
    }, PLAY_MS);
    const ticks = out.calls.filter(([ms]) => ms < TICK_BELOW_MS).map(([, , d]) => d);
    results[name] = { ticks: ticks.length, tickMedianMs: median(ticks), rateMedianMs: median(out.rates), loadMedianMs: median(loads) };
    console.log(`${name}: tick median ${results[name].tickMedianMs.toFixed(3)} ms over ${ticks.length} ticks; rate change median ${results[name].rateMedianMs.toFixed(2)} ms; page load median ${results[name].loadMedianMs.toFixed(0)} ms`);
  }
  const on = results['every setting on'];
  const off = results.defaults;
  const ok = on.tickMedianMs - off.tickMedianMs <= 1 && on.rateMedianMs <= 5;
  console.log(`every setting on against the defaults: tick median ${(on.tickMedianMs - off.tickMedianMs).toFixed(3)} ms more, page load ${((on.loadMedianMs / off.loadMedianMs - 1) * 100).toFixed(1)} % slower`);
  console.log(`machine: load average ${loadavg()[0].toFixed(2)} on ${cpus().length} cores`);
  console.log(`settings targets (tick median within 1 ms of the defaults, rate change <= 5 ms): ${ok ? 'met' : 'NOT met'}`);
  await mkdir(join(ROOT, 'bench/out'), { recursive: true });
  await writeFile(join(ROOT, 'bench/out/settings.json'), `${JSON.stringify(results, null, 2)}\n`);
  if (!ok) process.exitCode = 1;
} finally {
  await r.close();
}
