// The shelf of recent documents in Chromium, with 200 entries (each with its progress
// record) against an empty shelf in the same run:
//  - start-up: navigation start to the first contentful paint and to the load event,
//    median of several reloads;
//  - the shelf's render: opening it over an open document draws its first entries at
//    once and the rest in batches after; timed from the click to the end of the layout
//    it forces, and to the last entry drawn, median of 20.
// Target: the render under 50 ms; start-up with 200 entries close to the empty shelf.
import { writeFile, mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { loadavg, cpus } from 'node:os';
import { buildPage } from '../web/build.mjs';
import { launch, openReader, ROOT } from '../web/test/browser/harness.js';
import { median } from './stats.mjs';

const RELOADS = Number(process.env.SHELF_RELOADS || 7);
const ENTRIES = 200;
const lines = [];
const say = (line) => { console.log(line); lines.push(line); };

// 200 entries of different formats and ages, each with a progress record.
function fill(count) {
  const now = Date.now();
  localStorage.clear();
  const entries = [];
  for (let k = 0; k < count; k++) {
    const ext = ['epub', 'pdf', 'txt'][k % 3];
    const key = `${ext}:${(k * 2654435761 >>> 0).toString(16)}:${1000 + k}`;
    entries.push({
      key, title: `Libro número ${k} con un título de longitud corriente`, ts: now - k * 3_600_000 * 7,
      count: 100_000 + k, at: { i: k * 300, wpm: 400, ms: 5_000_000 }, furthest: k * 500,
    });
    localStorage.setItem(`tessal-progress:${key}`, JSON.stringify({ i: k * 300, wpm: 400, ts: now }));
  }
  localStorage.setItem('tessal-shelf', JSON.stringify(entries));
}

async function startUp(page, url, count) {
  await page.evaluate(fill, count);
  const samples = [];
  for (let k = 0; k < RELOADS; k++) {
    await page.reload();
    await page.waitForFunction(() => performance.getEntriesByType('navigation')[0]?.loadEventEnd > 0);
    samples.push(await page.evaluate(() => ({
      paint: performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? NaN,
      load: performance.getEntriesByType('navigation')[0].loadEventStart,
      shown: document.querySelectorAll('#shelfList li').length,
    })));
  }
  return samples;
}

await buildPage();
const r = await launch();
try {
  const { page, url } = r;
  page.on('dialog', (d) => d.dismiss());
  await openReader(page, url);
  say(`(load average at start: ${loadavg().map((x) => x.toFixed(2)).join(' ')} on ${cpus().length} cores)`);
  const empty = await startUp(page, url, 0);
  const full = await startUp(page, url, ENTRIES);
  const row = (name, s) => say(`start-up, ${name}: first contentful paint median ${median(s.map((x) => x.paint)).toFixed(0)} ms, ` +
    `load event median ${median(s.map((x) => x.load)).toFixed(0)} ms (${RELOADS} reloads; ${s[0].shown} entries shown)`);
  row('empty shelf', empty);
  row(`${ENTRIES}-entry shelf`, full);
  say(`  ratio of the paint, ${ENTRIES} entries to empty: ${(median(full.map((x) => x.paint)) / median(empty.map((x) => x.paint))).toFixed(2)}`);

  // Over an open document: each click on "📚 Recientes" builds the whole list.
  await page.click('#btnSample');
  const renders = await page.evaluate(async () => {
    const times = [];
    const all = [];
    const button = document.getElementById('btnRecent');
    const shelf = document.getElementById('shelf');
    const list = document.getElementById('shelfList');
    const count = JSON.parse(localStorage.getItem('tessal-shelf')).length;
    for (let k = 0; k < 20; k++) {
      const t0 = performance.now();
      button.click(); // opens and draws the first entries
      void shelf.offsetHeight; // the layout it forces
      times.push(performance.now() - t0);
      while (list.children.length < count) await new Promise((r) => setTimeout(r, 0));
      all.push(performance.now() - t0);
      button.click(); // closes
    }
    return { times, all, shown: list.children.length };
  });
  say(`shelf render with ${renders.shown} entries: median ${median(renders.times).toFixed(1)} ms, ` +
    `max ${Math.max(...renders.times).toFixed(1)} ms over 20 (target < 50 ms); all drawn after median ` +
    `${median(renders.all).toFixed(1)} ms`);
  say(`(load average at the end: ${loadavg().map((x) => x.toFixed(2)).join(' ')}; figures taken on a shared, loaded machine)`);
} finally {
  await r.close();
}
await mkdir(join(ROOT, 'bench/out'), { recursive: true });
await writeFile(join(ROOT, 'bench/out/shelf.txt'), lines.join('\n') + '\n');
