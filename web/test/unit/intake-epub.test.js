import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanItemText } from '../../src/intake/epub.js';
import { lastSegmentExtension, resolvePath, entryNameOf } from '../../src/intake/epub-paths.js';

test('cleanItemText collapses blank runs and trims the whitespace set', () => {
  const cases = [
    ['spaces and tabs', 'Nota  al\t\tmargen', 'Nota al margen'],
    ['single tab and carriage return stay', 'a\tb\r\nc', 'a\tb\r\nc'],
    ['line feed runs', 'a\n\n\nb', 'a\nb'],
    ['ends', '\n  \u00a0texto\u2029 ', 'texto'],
    ['no-break space inside stays', 'Café\u00a0con', 'Café\u00a0con'],
    ['NFC', 'Cafe\u0301', 'Caf\u00e9'],
    ['whitespace only', ' \n\t ', ''],
  ];
  for (const [name, input, want] of cases) assert.equal(cleanItemText(input), want, name);
});

test('cleanItemText stays linear on a long inner run of mixed blanks', () => {
  // " \n" pairs survive both collapsing steps; trimming such a run with an anchored
  // pattern took seconds for 20,000 pairs and grew with the square of the run.
  const run = ' \n'.repeat(400000);
  assert.equal(cleanItemText(`uno${run}dos`), `uno${run}dos`);
});

test('lastSegmentExtension takes the last dot of the last segment, case kept', () => {
  const cases = [
    ['/OEBPS/Text/cap1.xhtml', 'xhtml'],
    ['/OEBPS/Text/CAP4.XHTML', 'XHTML'],
    ['/OEBPS/a.b/c', ''],
    ['/OEBPS/.xhtml', ''],
    ['/OEBPS/..xhtml', 'xhtml'],
    ['/libro.tar.html', 'html'],
  ];
  for (const [path, want] of cases) assert.equal(lastSegmentExtension(path), want, path);
});

test('resolvePath and entryNameOf follow POSIX resolution, then percent-decoding', () => {
  const cases = [
    ['/OEBPS/', 'Texto/Cap%C3%ADtulo%201.xhtml', '/OEBPS/Texto/Cap%C3%ADtulo%201.xhtml', 'OEBPS/Texto/Capítulo 1.xhtml'],
    ['/OEBPS/', '../../portada.xhtml', '/portada.xhtml', 'portada.xhtml'],
    ['/OEBPS/', '/raiz//./a.xhtml', '/raiz/a.xhtml', 'raiz/a.xhtml'],
    ['/', 'OEBPS/content.opf', '/OEBPS/content.opf', 'OEBPS/content.opf'],
    ['/OEBPS/', 'a+b%2.xhtml', '/OEBPS/a+b%2.xhtml', null],
    ['/OEBPS/', '%FF.xhtml', '/OEBPS/%FF.xhtml', null],
  ];
  for (const [base, href, path, name] of cases) {
    assert.equal(resolvePath(base, href), path, href);
    assert.equal(entryNameOf(path), name, href);
  }
});
