import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Loaders, simpleHash, lowerCaseAfterLastDot, fromTXT, UNSUPPORTED } from '../../src/intake/loaders.js';
import { documentTitle, simpleTokenize } from '../../src/intake/common.js';

const bytes = (...parts) => new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? [...Buffer.from(p, 'utf8')] : p)));
const fileOf = (name, data) => new File([data], name);

// A file whose contents must never be read: refusals happen before reading.
function unreadFile(name, size = 7) {
  const f = { name, size, reads: 0 };
  f.arrayBuffer = async () => { f.reads++; return new ArrayBuffer(size); };
  f.text = async () => { f.reads++; return ''; };
  f.slice = () => { f.reads++; return new Blob([]); };
  return f;
}

test('simpleHash is FNV-1a over UTF-16 code units', () => {
  const cases = [
    ['', '811c9dc5'],
    ['abc', '1a47e90b'],
    ['libro.epub', '18af7461'],
    ['libro.EPUB', '1abe4061'],
    ['ac.txt', '1847b9b'], // leading zero digit dropped
    ['\u00d1and\u00fa.txt', 'a38c60a3'], // code units above 127 are combined whole
  ];
  for (const [name, want] of cases) assert.equal(simpleHash(name), want, name);
  // A code unit above 255 uses all 16 bits; an astral character its two surrogates.
  const fnv = (units) => units.reduce((h, c) => Math.imul(h ^ c, 16777619) >>> 0, 0x811c9dc5).toString(16);
  assert.equal(simpleHash('\u4e2d'), fnv([0x4e2d]));
  assert.equal(simpleHash('\u{1F600}'), fnv([0xd83d, 0xde00]));
  assert.notEqual(simpleHash('\u4e2d'), fnv([0x2d]));
});

test('extension: after the last full stop, lower-cased by the Unicode mapping', () => {
  const cases = [
    ['libro.EPUB', 'epub'],
    ['notas.tar.txt', 'txt'],
    ['.txt', 'txt'],
    ['LEEME', 'leeme'],
    ['raro.', ''],
    ['Ä.TXT', 'txt'],
    ['x.\u0130', 'i\u0307'], // full mapping, no locale: dotted capital I gives two code points
  ];
  for (const [name, want] of cases) assert.equal(lowerCaseAfterLastDot(name), want, name);
});

test('loadFile: key and text of plain-text files', async () => {
  const cases = [
    { name: 'libro.TXT', data: 'hola mundo', key: `txt:${simpleHash('libro.TXT')}:10`, text: 'hola mundo' },
    { name: '.txt', data: 'a', key: `txt:${simpleHash('.txt')}:1`, text: 'a' },
    { name: 'notas.tar.txt', data: 'x y', key: `txt:${simpleHash('notas.tar.txt')}:3`, text: 'x y' },
    { name: 'vacio.txt', data: '', key: `txt:${simpleHash('vacio.txt')}:0`, text: '' },
    // NFC, with line breaks, tabs and spaces as in the file
    { name: 'n.txt', data: 'Capi\u0301tulo 1\r\n\tA\u00a0b  c\n', key: `txt:${simpleHash('n.txt')}:23` /* UTF-8 bytes */, text: 'Cap\u00edtulo 1\r\n\tA\u00a0b  c\n' },
  ];
  for (const c of cases) {
    const doc = await Loaders.loadFile(fileOf(c.name, c.data));
    assert.deepEqual(doc, { name: c.name, text: c.text, docKey: c.key, chapterStarts: [], chapterTitles: [] }, c.name);
  }
  // Same name and size share a key; the same contents under another name do not.
  const a = await Loaders.loadFile(fileOf('x.txt', 'uno dos'));
  const b = await Loaders.loadFile(fileOf('x.txt', 'tres cu'));
  const c = await Loaders.loadFile(fileOf('y.txt', 'uno dos'));
  assert.equal(a.docKey, b.docKey);
  assert.notEqual(a.docKey, c.docKey);
});

test('loadFile refuses other extensions without reading the file', async () => {
  for (const name of ['LEEME', 'raro.', 'foto.png', 'x.doc', 'libro.constructor', 'a.__proto__', 'a.toString', '']) {
    const f = unreadFile(name);
    await assert.rejects(Loaders.loadFile(f), (e) => e instanceof Error && e.message === UNSUPPORTED, name || '(empty name)');
    assert.equal(f.reads, 0, name);
  }
});

test('loadFile passes a read failure on unchanged', async () => {
  const failure = new DOMException('The requested file could not be read.', 'NotReadableError');
  const f = { name: 'perdido.txt', size: 3, arrayBuffer: () => Promise.reject(failure) };
  await assert.rejects(Loaders.loadFile(f), (e) => e === failure);
});

test('an offered file: whole-reading loaders read its bytes as they come; text and PDF files become Files', async () => {
  for (const [name, asFile] of [['libro.epub', false], ['libro.FB2.zip', false], ['notas.txt', true], ['informe.pdf', true]]) {
    const fetched = bytes('PK', [3, 4], 'contenido').buffer;
    const file = await Loaders.fileOfOffer({ name, size: 13, modified: 1700000000123 }, Promise.resolve(fetched));
    assert.equal(file instanceof File, asFile, name);
    assert.deepEqual([file.name, file.size, file.lastModified], [name, 13, 1700000000123], name);
    const read = await file.arrayBuffer();
    assert.equal(read === fetched, !asFile, name);
    assert.deepEqual(new Uint8Array(read), new Uint8Array(fetched), name);
  }
  // The stand-in loads as the File would: same key, same text.
  const page = '<html><body><p>Uno dos tres.</p></body></html>';
  const offered = await Loaders.fileOfOffer({ name: 'hoja.html', size: page.length }, Promise.resolve(bytes(page).buffer));
  const [fetched, chosen] = await Promise.all([Loaders.loadFile(offered), Loaders.loadFile(fileOf('hoja.html', bytes(page)))]);
  assert.deepEqual([fetched.docKey, fetched.text], [chosen.docKey, chosen.text]);
  // Bytes that never come fail the load with their own message; a text file fails at once.
  const gone = () => Promise.reject(new Error('No se encuentra el archivo'));
  await assert.rejects(Loaders.loadFile(await Loaders.fileOfOffer({ name: 'libro.epub', size: 9 }, gone())), /No se encuentra/);
  await assert.rejects(Loaders.fileOfOffer({ name: 'notas.txt', size: 9 }, gone()), /No se encuentra/);
});

test('readAsText: byte order marks choose the encoding, otherwise UTF-8 with U+FFFD', async () => {
  const plain = 'Ñandú: pingüino';
  const le = Buffer.from(plain, 'utf16le');
  const be = Buffer.from(le).swap16();
  const cases = [
    ['UTF-8', bytes(plain), plain],
    ['UTF-8 with BOM', bytes([0xef, 0xbb, 0xbf], plain), plain],
    ['UTF-16LE with BOM', bytes([0xff, 0xfe], [...le]), plain],
    ['UTF-16BE with BOM', bytes([0xfe, 0xff], [...be]), plain],
    ['Latin-1 without BOM', bytes([0xd1, 0x61, 0x6e, 0x64, 0xfa]), '\ufffdand\ufffd'],
    ['UTF-16LE with a final odd byte', bytes([0xff, 0xfe, 0x61, 0x00, 0x62]), 'a\ufffd'],
    ['UTF-16LE unpaired surrogate', bytes([0xff, 0xfe, 0x3d, 0xd8, 0x61, 0x00]), '\ufffda'],
    ['truncated UTF-8 sequence', bytes('a', [0xe2, 0x82], 'b'), 'a\ufffdb'],
    ['only a BOM', bytes([0xef, 0xbb, 0xbf]), ''],
    ['BOM bytes later in the file stay', bytes('a', [0xef, 0xbb, 0xbf]), 'a\ufeff'],
  ];
  for (const [label, data, want] of cases) {
    const { text } = await fromTXT(fileOf('t.txt', data));
    assert.equal(text, want, label);
  }
});

test('simpleTokenize: words between whitespace runs, ends trimmed, in linear time', () => {
  const cases = [
    ['', []],
    [' \t\n\u3000\ufeff ', []],
    ['uno', ['uno']],
    ['  uno  dos\n', ['uno', 'dos']],
    ['a\u00a0b', ['a', 'b']],
    ['\u00a0a\u2028b\u00a0', ['a', 'b']],
    ['a\u200bb c\u0085d', ['a\u200bb', 'c\u0085d']], // not in the whitespace set
    // One long inner run: trimming must not rescan it from each of its characters.
    [`a${' '.repeat(1_000_000)}b${'\u00a0\n'.repeat(200_000)}`, ['a', 'b']],
  ];
  for (const [text, want] of cases) assert.deepEqual(simpleTokenize(text), want, JSON.stringify(text.slice(0, 20)));
});

test('a document\'s own title is shown cleaned: no control characters or line breaks, whole characters, bounded', () => {
  const cases = [
    ['Cien años de soledad', 'Cien años de soledad'],
    ['  Título\tcon\r\nsaltos \u2028y\u0007 campana\u0085 ', 'Título con saltos y campana'],
    ['𝔘nicode', '𝔘nicode'],
    ['Roto \ud800 y \udc00', 'Roto \ufffd y \ufffd'],
    [' \t\u00a0\u3000\u0001 ', ''],
    ['a'.repeat(256), 'a'.repeat(256)],
    [`${'𝔘'.repeat(254)} bcd`, `${'𝔘'.repeat(254)}\u2026`],
    [null, ''],
  ];
  for (const [raw, shown] of cases) assert.equal(documentTitle(raw), shown, JSON.stringify(raw));
  assert.equal(Array.from(documentTitle('x'.repeat(100000))).length, 256);
});
