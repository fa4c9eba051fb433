// Table of contents and search benchmark, in Debian's Chromium on the built page: a
// generated 1,000,000-word text with 2,000 chapters is opened through the file input,
// then the "📑 Índice" overlay is opened (its rows built and laid out) and searches are
// typed into "🔎 Buscar" (matches found and listed, laid out). Each figure is the
// median of several runs, from the action to the end of the layout it causes.
// Figures go to stdout and bench/out/navigation.txt.
import { mkdir, writeFile } from 'node:fs/promises';
import { launch, openReader, chooseFile } from '../web/test/browser/harness.js';
import { median } from './stats.mjs';

const lines = [];
const say = (line) => { console.log(line); lines.push(line); };

const WORDS = ('el río corría junto a la casa y Ás miró el año nuevo con ánimo mientras la niña '
  + 'contaba historias del pueblo por el camino del norte hacia las montañas lejanas').split(' ');
const CHAPTERS = 2000;
const PER_CHAPTER = 500;

function bookText() {
  const parts = [];
  let s = 7;
  for (let c = 1; c <= CHAPTERS; c++) {
    parts.push(`Capítulo ${c}`);
    const words = [];
    for (let k = 0; k < PER_CHAPTER - 2; k++) {
      s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
      words.push(WORDS[s % WORDS.length]);
    }
    parts.push(words.join(' '));
  }
  return `${parts.join('\n')}\n`;
}


const browser = await launch();
try {
  const { page } = browser;
  page.on('dialog', (d) => d.dismiss());
  await openReader(page, browser.url);
  await chooseFile(page, { name: 'largo.txt', mimeType: 'text/plain', buffer: Buffer.from(bookText()) });
  await page.waitForFunction(() => document.getElementById('docName').textContent === 'largo.txt', null, { timeout: 120000 });
  const words = await page.evaluate(() => document.getElementById('progressLabel').textContent);
  say(`document: ${words} words (position / count), ${CHAPTERS} chapters`);

  const toc = await page.evaluate(() => {
    const runs = [];
    for (let k = 0; k < 7; k++) {
      const t0 = performance.now();
      document.getElementById('btnToc').click();
      void document.getElementById('tocList').offsetHeight;
      runs.push(performance.now() - t0);
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
      document.getElementById('toc').hidden = true;
    }
    return { runs, rows: document.getElementById('tocList').children.length };
  });
  say(`table of contents: ${CHAPTERS} rows opened and laid out, median ${median(toc.runs).toFixed(1)} ms (runs ${toc.runs.map((x) => x.toFixed(1)).join(', ')})`);

  const search = await page.evaluate(() => {
    const input = document.getElementById('searchInput');
    const t0 = performance.now();
    document.getElementById('btnSearch').click();
    const indexMs = performance.now() - t0;
    const out = { indexMs, queries: {} };
    for (const q of ['as', 'capitulo 19', 'montanas lejanas', 'zzz']) {
      const runs = [];
      let count = '';
      for (let k = 0; k < 5; k++) {
        input.value = '';
        input.dispatchEvent(new Event('input'));
        const t1 = performance.now();
        input.value = q;
        input.dispatchEvent(new Event('input'));
        void document.getElementById('searchResults').offsetHeight;
        runs.push(performance.now() - t1);
        count = document.getElementById('searchCount').textContent;
      }
      out.queries[q] = { runs, count };
    }
    return out;
  });
  say(`search: words folded when the overlay opens in ${search.indexMs.toFixed(0)} ms (once per document)`);
  for (const [q, { runs, count }] of Object.entries(search.queries)) {
    say(`  "${q}": matches found and listed in median ${median(runs).toFixed(1)} ms (${count})`);
  }
  say('(taken on a machine shared with other work)');
} finally {
  await browser.close();
}
await mkdir('bench/out', { recursive: true });
await writeFile('bench/out/navigation.txt', `${lines.join('\n')}\n`);
