import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { patchPDFWorker } from '../../pdfjs-patch.mjs';

test('the PDF.js worker gets the direct page lookup once; a source without the walk, or with two, fails the build', async () => {
  const source = await readFile(new URL('../../../node_modules/pdfjs-dist/build/pdf.worker.min.mjs', import.meta.url), 'utf8');
  const patched = patchPDFWorker(source);
  assert.equal(patched.split('async getPageDict(e){').length, 2);
  assert.match(patched, /async getPageDict\(e\)\{const qKids=.*return\[qDict,qRef\]\}const t=\[this\.toplevelPagesDict\],/);
  const walk = 'async getPageDict(e){const t=[this.toplevelPagesDict],';
  for (const bad of ['export {}', `${walk}${walk}`, patched]) {
    assert.throws(() => patchPDFWorker(bad), /not found exactly once/);
  }
});
