// The direct page lookup patched into PDF.js's worker changes no text: the built
// worker and the original one from the package read the same documents alike,
// flat and nested page trees and the fixtures.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launchIntake, inPage } from './intake-support.js';
import { ROOT } from './harness.js';
import { makePDF } from '../fixtures/make-pdf.mjs';

let patched;
let original;
before(async () => {
  patched = await launchIntake();
  original = await launchIntake({
    files: { 'pdf.worker.orig.mjs': join(ROOT, 'node_modules/pdfjs-dist/build/pdf.worker.min.mjs') },
    workerSrc: './pdf.worker.orig.mjs',
  });
});
after(async () => {
  await patched?.close();
  await original?.close();
});

const both = (fn, arg) => Promise.all([inPage(patched.page, fn, arg), inPage(original.page, fn, arg)]);

test('the patched and the original PDF.js worker give the same text and the same failures', async () => {
  for (const name of ['text.pdf', 'touching.pdf', 'empty-password.pdf', 'password.pdf', 'broken.pdf', 'empty.pdf']) {
    const [a, b] = await both(async (n) => intake.extractPDFText(await fixture(`pdf/${n}`)), name);
    assert.deepEqual(a, b, name);
  }
  // Pages in a flat tree (the patched lookup) and in nested trees of two shapes (the walk).
  const pages = Array.from({ length: 200 }, (_, k) => [{ x: 72, y: 700, text: `Página ${k + 1}` }]);
  for (const kidsPerNode of [0, 7, 150]) {
    const bytes = [...makePDF(pages, { kidsPerNode })];
    const [a, b] = await both((x) => intake.extractPDFText(new Uint8Array(x)), bytes);
    assert.equal(a.error, undefined);
    assert.deepEqual(a, b, `kids per node: ${kidsPerNode || 'all'}`);
    assert.equal(a.value.split('\n').length, 200);
  }
});
