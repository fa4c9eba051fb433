// The one-pass EPUB loader against the reader's earlier loader built on epub.js and
// JSZip (epub-reference.js), in Chromium: the same text and chapter starts, or the
// same failure, on every committed fixture, on calibre's quick-start books, on a
// generated book of 500,000 words and on books with the archive's and the
// package's odd corners.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { launchIntake, inPage } from './intake-support.js';
import { FIXTURES } from './harness.js';
import { bookEPUB, makeEPUB, xhtml } from '../fixtures/make-epub.mjs';

const QUICK_START = '/usr/share/calibre/quick_start';

let h;
before(async () => { h = await launchIntake({ epubjs: true }); });
after(async () => { await h?.close(); });

// Both loaders over the same bytes; each outcome is { text, chapterStarts } or
// { error }.
async function bothLoaders(bytes) {
  const r = await inPage(h.page, async (b) => {
    const data = new Uint8Array(b);
    const outcome = (p) => p.then((r) => r, (e) => ({ error: e.message }));
    return {
      ours: await outcome(intake.parseEPUBArrayBuffer(data.slice())),
      reference: await outcome(intake.parseEPUBWithEpubjs(data.slice())),
    };
  }, [...bytes]);
  assert.equal(r.error, undefined);
  return r.value;
}

// The same text, or the same failure; the same chapter starts unless the table of
// contents gave the chapters (then with their titles beside them).
async function assertSame(name, bytes) {
  const { ours, reference } = await bothLoaders(bytes);
  const { chapterTitles, ...rest } = ours;
  if (chapterTitles) {
    assert.equal(rest.text, reference.text, name);
    assert.equal(chapterTitles.length, rest.chapterStarts.length, name);
  } else {
    assert.deepEqual(rest, reference, name);
  }
  return { ours, reference };
}

test('the committed fixtures read the same', async () => {
  const dir = join(FIXTURES, 'epub');
  for (const name of await readdir(dir)) await assertSame(name, await readFile(join(dir, name)));
});

test("calibre's quick-start books read the same", async () => {
  const names = (await readdir(QUICK_START)).filter((n) => n.endsWith('.epub'));
  assert.ok(names.length > 0);
  for (const name of names) {
    const { ours } = await assertSame(name, await readFile(join(QUICK_START, name)));
    assert.ok(ours.text.length > 10000, name);
  }
});

test('a generated book of 500,000 words reads the same', async () => {
  let s = 3;
  const vocabulary = 'el la de que y en un una los camino río montaña ciudad tiempo noche día palabra'.split(' ');
  const next = () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return vocabulary[s % vocabulary.length];
  };
  const chapters = Array.from({ length: 60 }, (_, c) => ({
    title: `Capítulo ${c + 1}`,
    paragraphs: Array.from({ length: 71 }, () => Array.from({ length: 119 }, next).join(' ')),
  }));
  const { ours, reference } = await assertSame('500,000 words', await bookEPUB(chapters));
  // Its table of contents lists every chapter file: the same starts, with titles.
  assert.deepEqual(ours.chapterStarts, reference.chapterStarts);
  assert.equal(ours.chapterTitles[59], 'Capítulo 60');
  assert.ok(ours.text.split(/\s+/).length > 500000);
});

test('odd archives and packages read the same', async () => {
  const body = (words) => xhtml(`<p>${words}</p>`);
  const cases = {
    // Byte order marks, a DOCTYPE, CDATA, comments, script and style text.
    'marks and markup': await makeEPUB({
      items: [{ id: 'a', href: 'a.xhtml' }, { id: 'b', href: 'b.xhtml' }, { id: 'c', href: 'c.htm' }],
      files: {
        'OEBPS/a.xhtml': `\ufeff${body('Con marca')}`,
        'OEBPS/b.xhtml': '<?xml version="1.0"?><!DOCTYPE html><html xmlns="http://www.w3.org/1999/xhtml"><head><style>p{}</style></head>'
          + '<body><![CDATA[uno < dos]]><!-- nada --><script>var x;</script><p>fin</p></body></html>',
        'OEBPS/c.htm': '\ufeff\ufeff<p>Doble marca',
      },
    }),
    // A later manifest item with the same id replaces the earlier one; an itemref
    // appears twice; folders and "." segments in the archive's names.
    'repeated ids and items': await makeEPUB({
      items: [{ id: 'a', href: 'viejo.xhtml', spine: false }, { id: 'a', href: './Text//nuevo.xhtml' }, { id: 'b', href: 'b.xhtml' },
        { id: 'x', idref: 'a' }],
      files: { 'OEBPS/viejo.xhtml': body('viejo'), 'OEBPS/Text/nuevo.xhtml': body('nuevo'), 'OEBPS/b.xhtml': body('be') },
    }),
    'an itemref naming no item': await makeEPUB({
      items: [{ id: 'a', href: 'a.xhtml' }, { id: 'b', idref: 'nadie', href: 'b.xhtml' }],
      files: { 'OEBPS/a.xhtml': body('a') },
    }),
    'a path that is not valid percent-encoding': await makeEPUB({
      items: [{ id: 'a', href: 'a%zz.xhtml' }], files: {},
    }),
  };
  // Bytes before the archive, as in a self-extracting file.
  cases['bytes before the archive'] = Buffer.concat([Buffer.alloc(300, 7), await makeEPUB({
    items: [{ id: 'a', href: 'a.xhtml' }], files: { 'OEBPS/a.xhtml': body('tras el prefijo') },
  })]);
  for (const [name, bytes] of Object.entries(cases)) await assertSame(name, bytes);
});
