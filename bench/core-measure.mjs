// The reading-core measurements, shared by node and the Chromium page: loading a
// book into the engine (cleaning, words, guessed chapters, cluster counts,
// display times) and one change of rate, with the per-word segmenter computation
// as the anchor. Also the pacing of real timers over a run of short words.
import { createRSVP } from '../web/src/core/engine.js';
import { createWordDisplay } from '../web/src/display/word.js';
import { toNFC, normalizeText, tokenizeLines, guessChaptersFromText, graphemes } from '../web/src/core/text.js';
import { sentenceStarts } from '../web/src/core/sentences.js';
import { createTimingTable, wordClasses } from '../web/src/core/timing-table.js';
import { naturalWeights } from '../web/src/core/rhythm.js';
import { bookText } from './core-text.mjs';
import { median } from './stats.mjs';

// Every pacing setting on: three words per flash, the natural rhythm, the warm-up.
export const ALL_PACING = { wordsPerFlash: 3, naturalRhythm: true, warmup: true };

const el = () => ({ textContent: '' });
const display = (align) =>
  createWordDisplay({ left: el(), pivotChar: el(), right: el(), progressLabel: el(), eta: el(), seek: { max: 0, value: 0 } }, align);
const noTimers = { setTimeout: () => 0, clearTimeout: () => {} };

function time(fn) {
  const t0 = performance.now();
  fn();
  return performance.now() - t0;
}

// The display-time table computed word by word, segmenting every word: what each
// recompute cost before the cluster counts were kept per load.
function perWordTimes(words, wpm) {
  const base = 60000 / Math.max(50, wpm);
  const delays = new Float64Array(words.length);
  for (let k = 0; k < words.length; k++) {
    const L = graphemes(words[k]).length;
    let d = base;
    if (L > 6) d += Math.min((L - 6) * (base * 0.03), base * 0.5);
    delays[k] = Math.max(20, d);
  }
  return delays;
}

export function measureCore({ words = 500_000, runs = 7, rateRuns = 31, cyrillic = false } = {}) {
  const text = bookText(words, undefined, { cyrillic });
  // One engine for the page's life, as in the page: the first load is cold, the
  // following ones reuse what the engine keeps from load to load.
  const R = createRSVP({ render: display(), storage: null, timers: noTimers, now: () => 0, dateNow: () => 0 });
  const loads = [];
  for (let r = 0; r < runs; r++) loads.push(time(() => R.load(text, 'txt:bench:1', { chapterStarts: [] })));
  const rates = [];
  for (let r = 0; r < rateRuns; r++) rates.push(time(() => R.setWPM(r % 2 ? 401 : 1200)));

  let nfc;
  let list;
  let ids;
  let lineStarts;
  let measured;
  const steps = {
    nfc: median(Array.from({ length: 3 }, () => time(() => { nfc = toNFC(text); }))),
    split: median(Array.from({ length: 3 }, () => time(() => { ({ words: list, lineStarts, ids } = tokenizeLines(nfc)); }))),
    sentences: median(Array.from({ length: 3 }, () => time(() => sentenceStarts(list, lineStarts)))),
    guess: median(Array.from({ length: 3 }, () => time(() => guessChaptersFromText(text)))),
    counts: median(Array.from({ length: 3 }, () => time(() => { measured = wordClasses(list); }))),
    times: median(Array.from({ length: 3 }, () => time(() => {
      const table = createTimingTable(400);
      table.append(measured);
      table.remainingFrom(0);
    }))),
    weights: median(Array.from({ length: 5 }, () => time(() => naturalWeights(list, ids)))),
    // The full cleaning, which the engine does not need for its words.
    clean: median(Array.from({ length: 3 }, () => time(() => normalizeText(text)))),
  };
  // Anchor: the per-word segmenter computation on a tenth of the book, scaled up.
  const slice = list.slice(0, Math.floor(list.length / 10));
  const anchor = time(() => perWordTimes(slice, 400)) * 10;
  return {
    words: R.state.words.length,
    chapters: R.state.chapterStarts.length,
    loadMs: median(loads),
    firstLoadMs: loads[0],
    minLoadMs: Math.min(...loads),
    setWPMMs: median(rates),
    minSetWPMMs: Math.min(...rates),
    steps,
    anchorMs: anchor,
  };
}

// Loads and rate changes with the defaults against every pacing setting on, on
// two engines whose runs alternate, so that a busy machine slows both alike.
export function measureSettings({ words = 500_000, runs = 11, rateRuns = 31 } = {}) {
  const text = bookText(words);
  const engines = [null, ALL_PACING].map((pacing) => {
    const R = createRSVP({ render: display(), storage: null, timers: noTimers, now: () => 0, dateNow: () => 0 });
    if (pacing) R.setPacing(pacing);
    return { R, loads: [], rates: [] };
  });
  // Each round swaps which engine goes first, so neither always pays for the
  // other's garbage.
  const order = (r) => (r % 2 ? [engines[1], engines[0]] : engines);
  for (let r = 0; r < runs; r++) {
    for (const e of order(r)) e.loads.push(time(() => e.R.load(text, 'txt:bench:1', { chapterStarts: [] })));
  }
  for (let r = 0; r < rateRuns; r++) {
    for (const e of order(r)) e.rates.push(time(() => e.R.setWPM(r % 4 < 2 ? 401 : 1200)));
  }
  const [off, on] = engines.map((e) => ({ loadMs: median(e.loads.slice(1)), setWPMMs: median(e.rates) }));
  return { off, on, slowerPct: (on.loadMs / off.loadMs - 1) * 100 };
}

// Plays `count` words of 50 ms (1,200 wpm) with the platform's real timers and
// reports when the last word appeared against the sum of the display times.
export function measurePacing({ count = 200, wpm = 1200 } = {}) {
  return new Promise((resolve) => {
    const renders = [];
    const R = createRSVP({
      render: display(() => renders.push(performance.now())),
      storage: null,
      timers: { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (id) => clearTimeout(id) },
      now: () => performance.now(),
      dateNow: () => Date.now(),
    });
    R.setWPM(wpm);
    R.load(Array.from({ length: count }, () => 'hola').join(' '), null);
    renders.length = 0;
    R.onChange((s) => {
      if (s.playing || s.i !== count) return;
      const nominal = R.state.suffix[0] - R.state.delays[count - 1];
      const actual = renders[count - 1] - renders[0];
      resolve({ count, nominal, actual, driftPct: ((actual - nominal) / nominal) * 100 });
    });
    R.play();
  });
}

// The anchor for pacing: the same number of plain chained timers of 50 ms.
export function measureChainedTimers({ count = 200, ms = 50 } = {}) {
  return new Promise((resolve) => {
    const t0 = performance.now();
    let left = count - 1;
    const step = () => {
      if (--left < 0) {
        const actual = performance.now() - t0;
        const nominal = (count - 1) * ms;
        resolve({ count, nominal, actual, driftPct: ((actual - nominal) / nominal) * 100 });
      } else setTimeout(step, ms);
    };
    setTimeout(step, ms);
  });
}
