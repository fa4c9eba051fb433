import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import JSZip from 'jszip';
import { zipDirectory } from '../../src/intake/zip-directory.js';
import {
  checkArchive, hasMoreWordsThan, ARCHIVE_TOO_LARGE, FILE_TOO_LARGE, TOO_MANY_WORDS, TXT_TOO_LARGE,
  entryRatio, entryTooLarge,
} from '../../src/intake/limits.js';
import { Loaders } from '../../src/intake/loaders.js';
import { writeEPUBBomb } from '../fixtures/bombs.mjs';

const MB = 1024 * 1024;

// A file whose contents must never be read.
function unreadFile(name, size) {
  const f = { name, size, reads: 0 };
  f.arrayBuffer = async () => { f.reads++; return new ArrayBuffer(0); };
  f.text = async () => { f.reads++; return ''; };
  return f;
}

test('zipDirectory reads the declared sizes without inflating', async () => {
  const zip = new JSZip();
  zip.file('mimetype', 'application/epub+zip', { compression: 'STORE' });
  zip.file('OEBPS/Capítulo 1.xhtml', 'palabra '.repeat(5000), { compression: 'DEFLATE' });
  const bytes = await zip.generateAsync({ type: 'uint8array' });
  const entries = zipDirectory(bytes);
  assert.deepEqual(entries.map((e) => [e.name, e.uncompressedSize]), [
    ['mimetype', 20], ['OEBPS/', 0], ['OEBPS/Capítulo 1.xhtml', 40000],
  ]);
  assert.ok(entries[2].compressedSize < 1000);
  // A view into a larger buffer is read at its own offset.
  const padded = new Uint8Array(bytes.length + 10);
  padded.set(bytes, 10);
  assert.deepEqual(zipDirectory(padded.subarray(10)), entries);
  // The bomb generator's archive, which states a false size for its chapter.
  const dir = await mkdtemp(join(tmpdir(), 'quorin-limits-'));
  try {
    await writeEPUBBomb(join(dir, 'liar.epub'), { chapterBytes: 2 * MB, declaredBytes: 1000 });
    const liar = zipDirectory(await readFile(join(dir, 'liar.epub')));
    assert.equal(liar.find((e) => e.name === 'OEBPS/c1.xhtml').uncompressedSize, 1000);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
  for (const junk of [new Uint8Array(0), new TextEncoder().encode('no es un zip'.repeat(10))]) {
    assert.equal(zipDirectory(junk), null);
  }
});

// A central directory alone (no entry data) whose one entry keeps its sizes in the
// ZIP64 extra field.
function zip64Directory(name, uncompressed, compressed) {
  const n = new TextEncoder().encode(name);
  const buf = new Uint8Array(46 + n.length + 20 + 56 + 20 + 22);
  const v = new DataView(buf.buffer);
  v.setUint32(0, 0x02014b50, true);
  v.setUint32(20, 0xffffffff, true);
  v.setUint32(24, 0xffffffff, true);
  v.setUint16(28, n.length, true);
  v.setUint16(30, 20, true);
  buf.set(n, 46);
  let at = 46 + n.length;
  v.setUint16(at, 1, true);
  v.setUint16(at + 2, 16, true);
  v.setBigUint64(at + 4, BigInt(uncompressed), true);
  v.setBigUint64(at + 12, BigInt(compressed), true);
  at += 20;
  const record = at;
  v.setUint32(at, 0x06064b50, true);
  v.setBigUint64(at + 32, 1n, true);
  v.setBigUint64(at + 48, 0n, true);
  at += 56;
  v.setUint32(at, 0x07064b50, true);
  v.setBigUint64(at + 8, BigInt(record), true);
  at += 20;
  v.setUint32(at, 0x06054b50, true);
  v.setUint16(at + 10, 0xffff, true);
  v.setUint32(at + 16, 0xffffffff, true);
  return buf;
}

test('zipDirectory follows ZIP64 records and extra fields', () => {
  assert.deepEqual(zipDirectory(zip64Directory('c1.xhtml', 5000, 900)),
    [{ name: 'c1.xhtml', compressedSize: 900, uncompressedSize: 5000 }]);
  assert.throws(() => checkArchive(zipDirectory(zip64Directory('big.xhtml', 5 * 1024 * MB, 5 * MB))),
    { message: entryTooLarge('big.xhtml') });
});

test('checkArchive: entry size, total size and compression ratio', () => {
  const e = (name, uncompressedSize, compressedSize = uncompressedSize) => ({ name, uncompressedSize, compressedSize });
  const cases = [
    ['a normal book', [e('a', 3 * MB, MB), e('b', 200 * MB, 150 * MB)], null],
    ['one entry of exactly 256 MB', [e('a', 256 * MB)], null],
    ['one entry past 256 MB', [e('a', 256 * MB + 1)], entryTooLarge('a')],
    ['a total past 1 GB', [e('a', 250 * MB), e('b', 250 * MB), e('c', 250 * MB), e('d', 250 * MB), e('e', 25 * MB)], ARCHIVE_TOO_LARGE],
    ['1,100:1 over 10 MB', [e('a', 11 * MB, 11 * MB / 1100)], entryRatio('a')],
    ['900:1 over 10 MB', [e('a', 11 * MB, 11 * MB / 900)], null],
    ['any ratio up to 10 MB', [e('a', 10 * MB, 1)], null],
  ];
  for (const [name, entries, error] of cases) {
    if (error) assert.throws(() => checkArchive(entries), { message: error }, name);
    else assert.doesNotThrow(() => checkArchive(entries), name);
  }
});

test('hasMoreWordsThan counts runs outside the whitespace set', () => {
  const cases = [
    ['uno dos tres', 2, true],
    ['uno dos', 2, false],
    ['  uno\u00a0dos\u3000tres\n', 2, true],
    [' \t\n '.repeat(10), 0, false],
    ['x', 0, true],
    ['', 0, false],
  ];
  for (const [text, limit, want] of cases) assert.equal(hasMoreWordsThan(text, limit), want, JSON.stringify(text));
});

test('loadFile refuses files too large before reading them', async () => {
  const cases = [
    ['grande.txt', 200 * MB + 1, TXT_TOO_LARGE],
    ['grande.pdf', 1024 * MB + 1, FILE_TOO_LARGE],
    ['grande.epub', 1024 * MB + 1, FILE_TOO_LARGE],
    ['grande.mobi', 1024 * MB + 1, FILE_TOO_LARGE],
  ];
  for (const [name, size, message] of cases) {
    const f = unreadFile(name, size);
    await assert.rejects(Loaders.loadFile(f), { message }, name);
    assert.equal(f.reads, 0, name);
  }
});

test('loadFile refuses a text of more than 30 million words', async () => {
  const over = new File(['a '.repeat(30_000_001)], 'palabras.txt');
  await assert.rejects(Loaders.loadFile(over), { message: TOO_MANY_WORDS });
  const at = new File(['a '.repeat(30_000_000)], 'palabras.txt');
  assert.equal((await Loaders.loadFile(at)).text.length, 60_000_000);
});
