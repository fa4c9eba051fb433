import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pivotFilter } from '../../src/display/pivot.js';
import { shortcutFor } from '../../src/ui/controls.js';

test('pivot contrast: value read, limited, brightness derived, one-decimal readout', () => {
  const close = (a, b) => Math.abs(a - b) < 1e-12;
  const cases = [
    // value, c, b, readout
    ['1.0', 1, 1.05, '1.0'],
    ['0.3', 0.3, 0.8, '0.3'],
    ['1.7', 1.7, 1.3, '1.7'],
    [0.1, 0.3, 0.8, '0.3'],
    [5, 1.7, 1.3, '1.7'],
    [-1, 0.3, 0.8, '0.3'],
    [0, 1, 1.05, '1.0'],
    ['', 1, 1.05, '1.0'],
    ['abc', 1, 1.05, '1.0'],
    [undefined, 1, 1.05, '1.0'],
  ];
  for (const [v, c, b, label] of cases) {
    const f = pivotFilter(v);
    assert.ok(close(f.c, c) && close(f.b, b), `${v}: c=${f.c} b=${f.b}`);
    assert.equal(f.label, label, String(v));
    assert.equal(f.filter, `contrast(${f.c}) saturate(${f.c}) brightness(${f.b})`);
  }
});

test('shortcuts: Space and page keys by physical code, arrows by key value, first row wins', () => {
  const cases = [
    [{ code: 'Space', key: ' ' }, 'toggle', true],
    [{ code: 'Space', key: 'ArrowLeft' }, 'toggle', true],
    [{ code: 'ArrowLeft', key: 'ArrowLeft' }, 'back', false],
    [{ code: 'Numpad4', key: 'ArrowLeft' }, 'back', false],
    [{ code: 'Numpad6', key: 'ArrowRight' }, 'forward', false],
    [{ code: 'PageUp', key: 'PageUp' }, 'prevChapter', true],
    [{ code: 'PageDown', key: 'PageDown' }, 'nextChapter', true],
    [{ code: 'Numpad9', key: 'PageUp' }, null],
    [{ code: 'Numpad3', key: 'PageDown' }, null],
    [{ code: 'KeyA', key: ' ' }, null],
    [{ code: 'Enter', key: 'Enter' }, null],
  ];
  for (const [e, action, prevent] of cases) {
    const s = shortcutFor(e);
    assert.deepEqual(s && [s.action, s.prevent], action ? [action, prevent] : null, JSON.stringify(e));
  }
});
