// PDF rebuilding benchmark: a generated 1,000,000-word book laid out as PDF pages
// (40 lines a page, a running header and a page number on each, a word hyphenated
// at a line end every few lines), through the document-wide hyphen rule alone and
// through the whole rebuilding (furniture, dot leaders, hyphens, outline
// chapters). Target: the hyphen rule under 150 ms. Figures go to stdout and
// bench/out/pdf-lines.txt.
import { writeFile } from 'node:fs/promises';
import { bookText } from './core-text.mjs';
import { documentText, hyphenJoins } from '../web/src/intake/pdf-lines.js';
import { median } from './stats.mjs';

const WORDS = 1_000_000;
const LINE_WORDS = 12;
const PAGE_LINES = 40;
const RUNS = 7;

// The book's words cut into lines and pages; every seventh line ends in the first
// half of a word split at a hyphen.
function bookPages() {
  const words = bookText(WORDS).split(/\s+/).filter(Boolean);
  const lines = [];
  for (let k = 0; k < words.length; k += LINE_WORDS) {
    const line = words.slice(k, k + LINE_WORDS);
    if (lines.length % 7 === 3 && k + LINE_WORDS < words.length) {
      const w = words[k + LINE_WORDS];
      const cut = Math.max(1, w.length >> 1);
      line.push(`${w.slice(0, cut)}-`);
      words[k + LINE_WORDS] = w.slice(cut);
    }
    lines.push(line.join(' '));
  }
  const pages = [];
  for (let k = 0; k < lines.length; k += PAGE_LINES) {
    const n = pages.length + 1;
    const body = lines.slice(k, k + PAGE_LINES).map((text, j) => ({ text, y: 700 - j * 14 }));
    pages.push({ bottom: 0, top: 792, lines: [{ text: `Capítulo ${1 + (n >> 4)}: Un libro ${n}`, y: 760 }, ...body, { text: String(n), y: 30 }] });
  }
  return { pages, lines };
}


function timed(fn) {
  const ms = [];
  let result;
  for (let r = 0; r < RUNS; r++) {
    const t0 = performance.now();
    result = fn();
    ms.push(performance.now() - t0);
  }
  return { ms: median(ms), best: Math.min(...ms), result };
}

const { pages, lines } = bookPages();
const outline = pages.filter((_, p) => p % 16 === 0).map((_, k) => ({ title: `Capítulo ${k + 1}`, page: k * 16 }));
const rule = timed(() => hyphenJoins(lines));
const whole = timed(() => documentText(pages, outline));
const breaks = rule.result.filter((j) => j !== undefined).length;
const out = [
  `pdf-lines: ${whole.result.text.split(/\s+/).length} words, ${pages.length} pages, ${lines.length} lines, ${breaks} line-end hyphens (node, ${RUNS} runs)`,
  `  hyphen rule   median ${rule.ms.toFixed(1)} ms, best ${rule.best.toFixed(1)} ms (target < 150 ms)`,
  `  whole rebuild median ${whole.ms.toFixed(1)} ms, best ${whole.best.toFixed(1)} ms (furniture, leaders, hyphens, ${whole.result.chapterStarts.length} outline chapters)`,
];
for (const line of out) console.log(line);
await writeFile(new URL('out/pdf-lines.txt', import.meta.url), `${out.join('\n')}\n`);
