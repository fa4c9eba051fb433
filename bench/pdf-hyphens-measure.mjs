// How often the line-end hyphen rule decides as the source text says, on a book
// printed to PDF with hyphenation by calibre (ebook-convert --pdf-hyphenate) from
// a source whose text calibre also writes out. Not part of `make bench` (printing a
// long book takes minutes). Usage:
//   ebook-convert BOOK.html book.pdf --max-levels 0 --pdf-hyphenate
//   ebook-convert BOOK.html book.txt --max-levels 0
//   node bench/pdf-hyphens-measure.mjs book.pdf book.txt
// Each break "left-" / "right" inside a page is judged by the source: the
// hyphenated or the joined form, between the same neighbouring words, occurs there.
// Breaks where the source has both or neither are counted apart.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { nativePage, nativePages } from '../web/src/intake/pdf-native.js';
import { hyphenJoins, withoutLeaders } from '../web/src/intake/pdf-lines.js';

const HELPER = fileURLToPath(new URL('../host/build/quorin-pdf-text', import.meta.url));
const [pdf, source] = process.argv.slice(2);
const bare = (s) => s.toLowerCase().replaceAll('\u00ad', '').replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '');

const words = readFileSync(source, 'utf8').normalize('NFC').split(/\s+/).map(bare).filter(Boolean);
const triples = new Set();
for (let k = 1; k + 1 < words.length; k++) triples.add(`${words[k - 1]} ${words[k]} ${words[k + 1]}`);

const [, ...pageLines] = nativePages(execFileSync(HELPER, [pdf], { maxBuffer: 1 << 30 }).toString());
const lines = [];
const lastOfPage = new Set();
for (const page of pageLines.map(nativePage)) {
  for (const line of page.lines) lines.push(withoutLeaders(line.text));
  lastOfPage.add(lines.length - 1);
}
const tally = { correct: 0, wrong: 0, undecided: 0, real: 0, soft: 0 };
const wrong = [];
hyphenJoins(lines).forEach((kept, k) => {
  if (typeof kept !== 'boolean' || lastOfPage.has(k)) return;
  const a = lines[k].split(/\s+/);
  const b = lines[k + 1].split(/\s+/);
  if (a.length < 2 || b.length < 2) {
    tally.undecided++;
    return;
  }
  const [before, left, right, after] = [bare(a.at(-2)), bare(a.at(-1).slice(0, -1)), bare(b[0]), bare(b[1])];
  const real = triples.has(`${before} ${left}-${right} ${after}`);
  if (real === triples.has(`${before} ${left}${right} ${after}`)) {
    tally.undecided++;
    return;
  }
  tally[real ? 'real' : 'soft']++;
  if (kept === real) tally.correct++;
  else {
    tally.wrong++;
    wrong.push(`${left}-${right}: ${kept ? 'kept' : 'joined'}, the source ${real ? 'keeps' : 'joins'} it`);
  }
});
const share = (100 * tally.correct) / Math.max(1, tally.correct + tally.wrong);
console.log(`line-end hyphens: ${tally.real} real, ${tally.soft} soft, ${tally.undecided} not judged; ${share.toFixed(1)} % decided as the source (${tally.correct} of ${tally.correct + tally.wrong})`);
for (const w of wrong) console.log(`  ${w}`);
