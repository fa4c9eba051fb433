import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLoadStatus, loadText } from '../../src/ui/load-status.js';

test('the progress line texts', () => {
  const cases = [
    ['pdf', 411, 1259, 'Leyendo página 412 de 1.259…'],
    ['pdf', 2000, 2000, 'Leyendo página 2.000 de 2.000…'],
    ['pdf', 0, 0, 'Leyendo archivo…'],
    ['epub', 11, 60, 'Leyendo capítulo 12 de 60…'],
    ['mobi', 0, 0, 'Convirtiendo con ebook-convert…'],
    ['azw3', 0, 0, 'Convirtiendo con ebook-convert…'],
    ['azw3', 4, 9, 'Leyendo capítulo 5 de 9…'],
    ['txt', 0, 0, 'Leyendo archivo…'],
  ];
  for (const [ext, done, total, want] of cases) assert.equal(loadText(ext, done, total), want);
});

test('reports are drawn at most once per frame, and none after the end', () => {
  const attrs = new Map();
  const bar = {
    textContent: '',
    setAttribute: (k, v) => attrs.set(k, v),
    removeAttribute: (k) => attrs.delete(k),
    style: { setProperty() {} },
  };
  const box = { hidden: true };
  const frames = [];
  const s = createLoadStatus({ box, bar, requestFrame: (fn) => frames.push(fn) });
  s.start('Libro.PDF');
  assert.deepEqual([box.hidden, bar.textContent, attrs.has('aria-valuenow')], [false, 'Leyendo archivo…', false]);
  for (let k = 1; k <= 50; k++) s.update(k, 1259);
  assert.equal(frames.length, 1);
  frames.shift()();
  assert.deepEqual([bar.textContent, attrs.get('aria-valuenow'), attrs.get('aria-valuemax')], ['Leyendo página 51 de 1.259…', '50', '1259']);
  s.update(60, 1259);
  s.end();
  frames.shift()();
  assert.deepEqual([box.hidden, bar.textContent], [true, 'Leyendo página 51 de 1.259…']);
});
