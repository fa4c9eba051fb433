import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pivotFilter } from '../../src/display/pivot.js';
import { shortcutFor, runShortcut } from '../../src/ui/controls.js';
import { makeEngine } from './core-fakes.js';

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
    // Rows after those, by key value, their default actions suppressed.
    [{ code: 'ArrowUp', key: 'ArrowUp' }, 'prevSentence', true],
    [{ code: 'Numpad8', key: 'ArrowUp' }, 'prevSentence', true],
    [{ code: 'ArrowDown', key: 'ArrowDown' }, 'nextSentence', true],
    [{ code: 'Comma', key: ',' }, 'wordBack', true],
    [{ code: 'Period', key: '.' }, 'wordForward', true],
    [{ code: 'NumpadDecimal', key: ',' }, 'wordBack', true],
    [{ code: 'Escape', key: 'Escape' }, 'escape', true],
    [{ code: 'Minus', key: '?' }, 'help', true],
    [{ code: 'Slash', key: '/' }, null],
    // The earlier rows still win.
    [{ code: 'Space', key: 'Escape' }, 'toggle', true],
    [{ code: 'PageUp', key: '.' }, 'prevChapter', true],
  ];
  for (const [e, action, prevent] of cases) {
    const s = shortcutFor(e);
    assert.deepEqual(s && [s.action, s.prevent], action ? [action, prevent] : null, JSON.stringify(e));
  }
});

test('shortcut effects: word steps from the word on screen, Escape closes the help before it pauses', () => {
  const { R, clock } = makeEngine();
  R.load('a b c d e f', 'k');
  let open = false;
  const help = { isOpen: () => open, open: () => { open = true; }, close: () => { open = false; } };
  const run = (action) => runShortcut(R, action, help);
  run('wordForward');
  run('wordForward');
  assert.equal(R.state.i, 2);
  run('wordBack');
  assert.equal(R.state.i, 1);
  R.play(); // shows b, then c after 150 ms
  clock.advance(160);
  run('escape');
  assert.deepEqual([R.state.playing, R.state.shown, R.state.i], [false, 2, 3]);
  run('wordForward'); // the word after the one on screen, not after i
  assert.equal(R.state.i, 3);
  run('wordBack');
  run('wordBack');
  run('wordBack');
  run('wordBack');
  assert.equal(R.state.i, 0);
  run('help');
  assert.equal(open, true);
  R.play();
  run('escape'); // closes the overlay only
  assert.deepEqual([open, R.state.playing], [false, true]);
  run('escape');
  assert.equal(R.state.playing, false);
});
