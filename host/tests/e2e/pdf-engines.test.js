// The two PDF engines give the same words: PDF.js in Chromium (the browser's and
// the page's fallback engine) and the desktop's native helper (quorin-pdf-text, run
// directly here), each through the page's one line rebuilding and cleaning. Inputs:
// every PDF fixture and books printed to PDF by calibre. Where poppler and PDF.js
// legitimately place a space or a line end differently, the case lists the
// difference.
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
import { makePDF } from '../../../web/test/fixtures/make-pdf.mjs';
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

async function native(path) {
  const { stdout } = await run(HELPER, [path], { maxBuffer: 256 << 20, timeout: 120_000 });
  return nativePDFText(stdout);
}

async function pdfjs(path) {
  const r = await inPage(h.page, (b) => intake.extractPDFText(new Uint8Array(b)), [...await readFile(path)]);
  assert.equal(r.error, undefined, path);
  return r.value;
}

test('the fixtures give the same words and the same chapter starts from both engines', async () => {
  const flat = join(dir, 'flat.pdf');
  await writeFile(flat, makePDF(Array.from({ length: 30 }, (_, k) => [
    { x: 72, y: 700, text: `Capítulo ${k + 1}` }, { x: 72, y: 680, text: `Texto de la página ${k + 1}, con pala-` },
    { x: 72, y: 665, text: 'bra partida.' },
  ])));
  // [file, the lines where the engines legitimately differ: [PDF.js, native]]
  const cases = [
    // PDF.js ends the line "tres" (the next run 2.1 units lower) with an empty
    // end-of-line item, which leaves a space; poppler draws no such item.
    [`${FIXTURES}text.pdf`, [['tres ', 'tres']]],
    [`${FIXTURES}empty-password.pdf`, [['tres ', 'tres']]],
    [`${FIXTURES}touching.pdf`, []],
    [flat, []],
  ];
  for (const [path, allowed] of cases) {
    const [a, b] = [await pdfjs(path), await native(path)];
    const lines = a.split('\n').map((line) => allowed.find(([p]) => p === line)?.[1] ?? line);
    assert.deepEqual(b.split('\n'), lines, path);
    assert.deepEqual(words(b), words(a), path);
    assert.deepEqual(guessChaptersFromText(b), guessChaptersFromText(a), path);
  }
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
