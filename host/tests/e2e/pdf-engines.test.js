// The two PDF engines give the same words: PDF.js in Chromium (the browser's and
// the page's fallback engine) and the desktop's native helper (quorin-pdf-text, run
// directly here), each through the page's one rebuilding. Inputs: every PDF
// fixture, a generated book with page furniture and an outline, two of R's TeX
// manuals (Debian's r-doc-pdf) and books printed to PDF by calibre. No difference
// is allowed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { launchIntake, inPage } from '../../../web/test/browser/intake-support.js';
import { convertWithCalibre, ligatureBookHTML, ligatureBookText, typesetHTML } from '../../../web/test/fixtures/calibre.mjs';
import { furnitureBook, makePDF } from '../../../web/test/fixtures/make-pdf.mjs';
import { nativePDFText } from '../../../web/src/intake/pdf.js';
import { guessChaptersFromText } from '../../../web/src/core/text.js';

const HELPER = fileURLToPath(new URL('../../build/quorin-pdf-text', import.meta.url));
const FIXTURES = fileURLToPath(new URL('../../../web/test/fixtures/pdf/', import.meta.url));
const run = promisify(execFile);

let h;
let dir;
before(async () => {
  dir = await mkdtemp(join(tmpdir(), 'quorin-engines-'));
  h = await launchIntake();
});
after(async () => {
  await h?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

const words = (text) => text.split(/\s+/).filter(Boolean);

async function nativeDocument(path) {
  const { stdout } = await run(HELPER, [path], { maxBuffer: 256 << 20, timeout: 120_000 });
  return nativePDFText(stdout);
}

async function pdfjsDocument(path) {
  const r = await inPage(h.page, (b) => intake.extractPDF(new Uint8Array(b)), [...await readFile(path)]);
  assert.equal(r.error, undefined, path);
  return r.value;
}

const native = async (path) => (await nativeDocument(path)).text;
const pdfjs = async (path) => (await pdfjsDocument(path)).text;

test('the fixtures, a book with page furniture and an outline, and real TeX manuals: the same lines and chapters from both engines', { timeout: 300_000 }, async () => {
  const flat = join(dir, 'flat.pdf');
  await writeFile(flat, makePDF(Array.from({ length: 30 }, (_, k) => [
    { x: 72, y: 700, text: `Capítulo ${k + 1}` }, { x: 72, y: 680, text: `Texto de la página ${k + 1}, con pala-` },
    { x: 72, y: 665, text: 'bra partida.' },
  ])));
  const book = furnitureBook();
  const furnished = join(dir, 'furnished.pdf');
  await writeFile(furnished, book.pdf);
  // Typeset by TeX (texinfo): running headers, dot-leader contents, an outline with
  // named destinations, the copyright sign drawn as c in a circle, angle brackets
  // and the TeX logo's lowered E from the symbol and text fonts.
  const MANUALS = '/usr/share/R/doc/manual/';
  const cases = [
    [`${FIXTURES}text.pdf`], [`${FIXTURES}empty-password.pdf`], [`${FIXTURES}touching.pdf`], [flat],
    [furnished, { words: book.words.length, chapters: book.chapters.length + 1 }],
    [`${MANUALS}R-data.pdf`, { chapters: 14 }],
    [`${MANUALS}R-admin.pdf`, { chapters: 16 }],
  ];
  for (const [path, want] of cases) {
    const [a, b] = [await pdfjsDocument(path), await nativeDocument(path)];
    assert.deepEqual(b.text.split('\n'), a.text.split('\n'), path);
    assert.deepEqual(b.chapterStarts, a.chapterStarts, path);
    assert.deepEqual(b.chapterTitles, a.chapterTitles, path);
    if (want?.words) assert.equal(words(a.text).length, want.words, path);
    if (want?.chapters) assert.equal(a.chapterStarts.length, want.chapters, path);
    if (!want) assert.deepEqual(guessChaptersFromText(b.text), guessChaptersFromText(a.text), path);
  }
  assert.deepEqual(words((await pdfjsDocument(furnished)).text), book.words);
});

test('the native helper refuses empty, broken and password-protected files with its own codes', async () => {
  for (const [name, code] of [['empty.pdf', 'empty'], ['broken.pdf', 'invalid'], ['password.pdf', 'password']]) {
    await assert.rejects(run(HELPER, [`${FIXTURES}${name}`]), (e) => e.code === 2 && e.stdout === `${code}\n`, name);
  }
});

test('a book printed by calibre, full of ligatures: both engines give the source\'s words', { timeout: 600_000 }, async () => {
  const html = join(dir, 'ligatures.html');
  const pdf = join(dir, 'ligatures.pdf');
  const source = ligatureBookText();
  await writeFile(html, ligatureBookHTML(source));
  await convertWithCalibre(html, pdf, { timeout: 300_000 });
  const [a, b] = [await pdfjs(pdf), await native(pdf)];
  assert.deepEqual(words(a), words(source));
  assert.deepEqual(words(b), words(source));
  assert.deepEqual(guessChaptersFromText(b), guessChaptersFromText(a));
  assert.equal(guessChaptersFromText(a).length, 3); // "Chapter 2" to "Chapter 4"
});

test('a typeset book printed by calibre (headings, italics, bold, code in a monospaced font): the same words, lines and chapters', { timeout: 600_000 }, async () => {
  const html = join(dir, 'typeset.html');
  const pdf = join(dir, 'typeset.pdf');
  await writeFile(html, typesetHTML(['first', 'office', 'specific', 'efficient', 'flujo', 'el', 'camino', 'río', 'página', 'affirm'], 3, 3));
  await convertWithCalibre(html, pdf, { timeout: 300_000 });
  const [a, b] = [await pdfjs(pdf), await native(pdf)];
  assert.ok(words(a).length > 2000);
  assert.deepEqual(b.split('\n'), a.split('\n'));
  assert.deepEqual(guessChaptersFromText(b), guessChaptersFromText(a));
  assert.equal(guessChaptersFromText(a).length, 2); // "Capítulo 2" and "Capítulo 3"
});

// Damaged PDFs: a broken page tree, and single bits flipped in the cross-reference
// table and trailer (a fixed seed, so the table is the same every run). A file that
// opens without any page is damaged in both engines; otherwise both give the same
// words. A page without text (a scanned book) still opens, empty.
function mutations() {
  const base = makePDF([[{ x: 72, y: 700, text: 'Uno dos tres' }], [{ x: 72, y: 700, text: 'cuatro cinco' }], []]);
  const text = base.toString('latin1');
  const edit = (from, to) => Buffer.from(text.replace(from, to), 'latin1');
  const cases = [
    ['page tree node of the wrong type', edit('/Type /Pages', '/Type /Pagez')],
    ['page tree without kids', edit(/\/Kids \[[^\]]*\] \/Count \d+/, '/Kids [] /Count 0')],
    ['catalog naming a missing page tree', edit(/\/Pages \d+ 0 R/, '/Pages 999 0 R')],
    ['no text at all', makePDF([[]])],
  ];
  // mulberry32
  let seed = 20;
  const random = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
  const xref = text.lastIndexOf('xref');
  for (let k = 0; k < 60; k++) {
    const bytes = Buffer.from(base);
    const at = xref + Math.floor(random() * (bytes.length - xref));
    bytes[at] ^= 1 << Math.floor(random() * 8);
    cases.push([`bit ${k} (byte ${at}) flipped in the cross-reference data`, bytes]);
  }
  return cases;
}

test('damaged PDFs: both engines refuse the same ones, or give the same words', async () => {
  const outcomes = [];
  for (const [name, bytes] of mutations()) {
    const path = join(dir, 'mutado.pdf');
    await writeFile(path, bytes);
    let nativeOutcome;
    try {
      nativeOutcome = words(await native(path)).join(' ');
    } catch (e) {
      nativeOutcome = e.code === 2 ? `refused ${e.stdout.trim()}` : `failed ${e.code ?? e.signal}`;
    }
    const r = await inPage(h.page, (b) => intake.extractPDFText(new Uint8Array(b)), [...bytes]);
    const pdfjsOutcome = r.error === undefined ? words(r.value).join(' ')
      : (r.error === 'Invalid PDF structure.' ? 'refused invalid' : `refused ${r.error}`);
    outcomes.push([name, nativeOutcome, pdfjsOutcome]);
  }
  const differ = outcomes.filter(([, a, b]) => a !== b);
  assert.deepEqual(differ, []);
  const byName = new Map(outcomes.map(([name, a]) => [name, a]));
  // A node of the wrong type is repaired alike by both; without the tree, nothing is left.
  assert.equal(byName.get('page tree node of the wrong type'), 'Uno dos tres cuatro cinco');
  for (const broken of ['page tree without kids', 'catalog naming a missing page tree']) {
    assert.equal(byName.get(broken), 'refused invalid', broken);
  }
  assert.equal(byName.get('no text at all'), '');
});
