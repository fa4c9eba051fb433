// Reading-core benchmark: a generated 500,000-word book loaded into the engine
// (cleaning, words, guessed chapters, cluster counts, display times) and one
// change of rate, in node and in Debian's Chromium, with the defaults and with
// every pacing setting on (and the natural rhythm's weights alone), plus the
// pacing of a run of 50 ms words on real timers. Anchors measured in the same run: the per-word
// segmenter computation of the display times, and plain chained timers.
// Figures go to stdout and bench/out/core.txt.
import { build } from 'esbuild';
import { mkdtemp, rm, writeFile, mkdir } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { measureCore, measurePacing, measureChainedTimers } from './core-measure.mjs';
import { launch } from '../web/test/browser/harness.js';

const here = dirname(fileURLToPath(import.meta.url));
const lines = [];
const say = (line) => { console.log(line); lines.push(line); };
const ms = (x) => `${x.toFixed(1)} ms`;

function report(where, r) {
  const s = r.steps;
  say(`${where}: ${r.words} words, ${r.chapters} chapters`);
  say(`  load    median ${ms(r.loadMs)}, first ${ms(r.firstLoadMs)}, best ${ms(r.minLoadMs)}`);
  say(`          steps alone: NFC ${ms(s.nfc)}, split ${ms(s.split)}, sentence starts ${ms(s.sentences)}, guess ${ms(s.guess)}, counts ${ms(s.counts)}, times ${ms(s.times)}; full cleaning (not needed by load) ${ms(s.clean)}`);
  say(`          natural-rhythm weights alone (only with the setting on): ${ms(s.weights)}`);
  say(`  setWPM  median ${ms(r.setWPMMs)}, best ${ms(r.minSetWPMMs)}`);
  say(`  anchor: per-word segmenter display times ${ms(r.anchorMs)}; load is ${(r.anchorMs / r.loadMs).toFixed(1)}x faster, setWPM ${(r.anchorMs / r.setWPMMs).toFixed(0)}x`);
}

function reportPacing(where, p, chain) {
  say(`${where} pacing: ${p.count} words at 1200 wpm, last word after ${ms(p.actual)} for ${ms(p.nominal)} of display time (${p.driftPct.toFixed(3)} %); plain chained 50 ms timers: ${chain.driftPct.toFixed(2)} %`);
}

async function inChromium() {
  const root = await mkdtemp(join(tmpdir(), 'quorin-core-bench-'));
  const entry = `import * as m from ${JSON.stringify(join(here, 'core-measure.mjs'))}; globalThis.coreBench = m;`;
  const bundle = await build({
    stdin: { contents: entry, resolveDir: here, loader: 'js' },
    bundle: true, format: 'iife', write: false, target: 'es2022', charset: 'utf8',
  });
  const script = new TextDecoder().decode(bundle.outputFiles[0].contents);
  await writeFile(join(root, 'index.html'), '<!doctype html><meta charset="utf-8"><title>core bench</title>');
  await writeFile(join(root, 'core-bench.js'), script);
  const browser = await launch({ root });
  try {
    const { page, url } = browser;
    await page.goto(`${url}index.html`);
    await page.addScriptTag({ url: `${url}core-bench.js` });
    const core = await page.evaluate(() => globalThis.coreBench.measureCore());
    const settings = await page.evaluate(() => globalThis.coreBench.measureSettings());
    const cyrillic = await page.evaluate(() => globalThis.coreBench.measureCore({ runs: 5, rateRuns: 5, cyrillic: true }));
    const pacing = await page.evaluate(() => globalThis.coreBench.measurePacing());
    const chain = await page.evaluate(() => globalThis.coreBench.measureChainedTimers());
    return { core, settings, cyrillic, pacing, chain };
  } finally {
    await browser.close();
    await rm(root, { recursive: true, force: true });
  }
}

report('node', measureCore());
reportPacing('node', await measurePacing(), await measureChainedTimers());
const c = await inChromium();
report('chromium', c.core);
reportPacing('chromium', c.pacing, c.chain);
say(`chromium, the same book in Cyrillic letters: load median ${ms(c.cyrillic.loadMs)} (counts ${ms(c.cyrillic.steps.counts)}), setWPM median ${ms(c.cyrillic.setWPMMs)}`);
// Every pacing setting on against the defaults, runs alternating in the same page.
const st = c.settings;
say(`chromium, every pacing setting on (3 words a flash, natural rhythm, warm-up) against the defaults: load median ${ms(st.on.loadMs)} against ${ms(st.off.loadMs)} (${st.slowerPct.toFixed(1)} % slower), setWPM median ${ms(st.on.setWPMMs)} against ${ms(st.off.setWPMMs)}`);
const settingsOk = st.slowerPct <= 10 && st.on.setWPMMs <= 5 && c.core.steps.weights <= 60;
say(`settings targets (load <= 10 % slower, setWPM <= 5 ms, weights <= 60 ms): ${settingsOk ? 'met' : 'NOT met'}`);
const ok = c.core.loadMs <= 300 && c.core.setWPMMs <= 5;
say(`machine: ${(await import('node:os')).cpus().length} cores, load average ${(await import('node:os')).loadavg().map((x) => x.toFixed(1)).join(' ')}`);
say(`chromium targets (load <= 300 ms, setWPM <= 5 ms): ${ok ? 'met' : 'NOT met'}`);
await mkdir(join(here, 'out'), { recursive: true });
await writeFile(join(here, 'out', 'core.txt'), `${lines.join('\n')}\n`);
