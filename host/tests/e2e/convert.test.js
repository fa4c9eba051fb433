// A real conversion through the ebook_convert command with Debian's calibre: a MOBI
// made here from a small EPUB goes back to EPUB, all from the page through the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { promisify } from 'node:util';
import { join } from 'node:path';
import JSZip from 'jszip';
import { startHost } from './harness.mjs';
import { bookEPUB } from '../../../web/test/fixtures/make-epub.mjs';

const run = promisify(execFile);

const SENTENCE = 'El zorro veloz salta sobre el perro perezoso junto al río';

let host;
before(async () => { host = await startHost(); });
after(async () => { await host?.close(); });

test('a MOBI made by calibre converts back to EPUB through the command', async () => {
  // The command converts only MOBI and AZW3 books: the test makes its MOBI itself.
  const source = join(host.dirs.root, 'source.epub');
  await writeFile(source, await bookEPUB([{ title: 'Capítulo uno', paragraphs: [`${SENTENCE}.`] }]));
  await run('ebook-convert', [source, join(host.cacheDir, 'in-1.mobi')], { timeout: 120000 });
  const result = await host.evaluate(async () => {
    const { fs, path, core } = window.__QUORIN__;
    const dir = await path.appCacheDir();
    const mobi = await path.join(dir, 'in-1.mobi');
    const back = await path.join(dir, 'out-1.EPUB');
    const done = await core.invoke('ebook_convert', { input: mobi, output: back });
    const epubBytes = await fs.readBinaryFile(back);
    return { done, mobiHead: Array.from((await fs.readBinaryFile(mobi)).subarray(60, 68)), epub: Array.from(epubBytes) };
  });
  assert.equal(result.done, null);
  assert.equal(String.fromCharCode(...result.mobiHead), 'BOOKMOBI');
  const zip = await JSZip.loadAsync(Buffer.from(result.epub));
  const texts = await Promise.all(Object.values(zip.files).filter((f) => /\.x?html?$/.test(f.name)).map((f) => f.async('string')));
  assert.ok(texts.some((t) => t.includes(SENTENCE)), 'the sentence survives the round trip');
});

test('a failing conversion rejects with the converter\'s exit code and output', async () => {
  const missing = join(host.cacheDir, 'no-such-book.mobi');
  await writeFile(missing, 'not a book');
  const r = await host.evaluate(async (input, output) => {
    try {
      await window.__QUORIN__.core.invoke('ebook_convert', { input, output });
      return { resolved: true };
    } catch (e) {
      return { name: e.name, ...e.details };
    }
  }, missing, join(host.cacheDir, 'out-2.epub'));
  assert.equal(r.name, 'HostError');
  assert.equal(r.code, 'convert_failed');
  assert.equal(r.exit, 1);
  assert.equal(typeof r.stdout, 'string');
  assert.equal(typeof r.stderr, 'string');
  assert.equal(existsSync(join(host.cacheDir, 'out-2.epub')), false);
});

// The requests that once had the converter read any file, overwrite any file or run
// a calibre recipe as Python: refused, with the reason, before any converter starts.
test('paths outside the scope, recipes and options never reach the converter', async () => {
  const outsideFile = join(host.dirs.data, 'outside.txt');
  await writeFile(outsideFile, 'secret');
  await writeFile(join(host.cacheDir, 'x.recipe'), `open(${JSON.stringify(join(host.dirs.root, 'pwned'))}, 'w')`);
  await writeFile(join(host.cacheDir, 'in-3.mobi'), 'book');
  const cached = (name) => join(host.cacheDir, name);
  const attempts = [
    [outsideFile, cached('out-3.epub'), 'input_outside'],
    [cached('in-3.mobi'), join(host.dirs.data, 'victim.epub'), 'output_outside'],
    [cached('x.recipe'), cached('out-3.epub'), 'input_kind'],
    ['--version', cached('out-3.epub'), 'input_not_absolute'],
  ];
  for (const [input, output, why] of attempts) {
    const r = await host.evaluate(async (i, o) => {
      try {
        await window.__QUORIN__.core.invoke('ebook_convert', { input: i, output: o });
        return 'resolved';
      } catch (e) {
        return { ...e.details };
      }
    }, input, output);
    const named = why.startsWith('output') ? output : input;
    assert.deepEqual(r, { code: 'convert_refused', reason: why, path: named });
  }
  assert.equal(existsSync(join(host.dirs.root, 'pwned')), false);
  assert.equal(existsSync(join(host.dirs.data, 'victim.epub')), false);
  assert.equal(existsSync(cached('out-3.epub')), false);
});
