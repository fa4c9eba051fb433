// Decompression bombs against the EPUB loader in Chromium with the real epub.js and
// JSZip: each is refused with its message, quickly, instead of inflating. The books
// are generated here (a 1.5 MB file with a 1 GB chapter; a chapter whose archive
// understates its size), never committed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchIntake, inPage } from './intake-support.js';
import { writeEPUBBomb } from '../fixtures/bombs.mjs';
import { entryLies, entryTooLarge } from '../../src/intake/limits.js';

const MB = 1024 * 1024;
let h;
let work;

before(async () => {
  work = await mkdtemp(join(tmpdir(), 'quorin-bombs-'));
  await writeEPUBBomb(join(work, 'bomb.epub'), { chapterBytes: 1024 * MB });
  await writeEPUBBomb(join(work, 'liar.epub'), { chapterBytes: 300 * MB, declaredBytes: 4000 });
  await writeEPUBBomb(join(work, 'fine.epub'), { chapterBytes: 4000 });
  h = await launchIntake({ files: { 'bomb.epub': join(work, 'bomb.epub'), 'liar.epub': join(work, 'liar.epub'),
    'fine.epub': join(work, 'fine.epub') } });
});
after(async () => {
  await h?.close();
  await rm(work, { recursive: true, force: true });
});

const parse = (name) => inPage(h.page, async (n) => {
  const bytes = await (await fetch(n)).arrayBuffer();
  const start = performance.now();
  try {
    await intake.parseEPUBArrayBuffer(bytes);
    return { ms: performance.now() - start };
  } catch (e) {
    return { ms: performance.now() - start, message: e.message };
  }
}, name);

test('an EPUB whose chapter inflates to 1 GB is refused from its directory at once', async () => {
  const { value } = await parse('bomb.epub');
  assert.equal(value.message, entryTooLarge('OEBPS/c1.xhtml'));
  assert.ok(value.ms < 5000, `took ${value.ms} ms`);
});

test('a chapter that inflates past its declared size is stopped while inflating', async () => {
  const { value } = await parse('liar.epub');
  assert.equal(value.message, entryLies('/OEBPS/c1.xhtml'));
  // Stopped after its declared 4,000 bytes: far less than inflating 300 MB.
  assert.ok(value.ms < 20000, `took ${value.ms} ms`);
  // The same generator's honest small book still loads.
  const fine = await inPage(h.page, async () => intake.parseEPUBArrayBuffer(await (await fetch('fine.epub')).arrayBuffer()));
  assert.equal(fine.error, undefined);
  assert.equal(fine.value.text.split(' ').length, 500);
});
