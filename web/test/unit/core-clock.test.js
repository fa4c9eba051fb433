import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHoldableClock } from '../../src/core/clock.js';
import { fakeClock } from './core-fakes.js';

function setup() {
  const base = fakeClock();
  const clock = createHoldableClock(base);
  const ran = [];
  const arm = (name, ms) => clock.timers.setTimeout(() => ran.push([name, base.now()]), ms);
  return { base, clock, ran, arm };
}

test('callbacks that fall due while held run on release, in the order they fell due', () => {
  const { base, clock, ran, arm } = setup();
  arm('late', 200);
  arm('early', 50);
  clock.hold();
  base.advance(1000);
  assert.deepEqual(ran, []);
  clock.release();
  assert.deepEqual(ran, [['early', 1000], ['late', 1000]]);
  // Not held: timers run at their time.
  arm('free', 10);
  base.advance(10);
  assert.deepEqual(ran.at(-1), ['free', 1010]);
});

test('a callback cancelled while it is held back never runs; one re-armed runs once', () => {
  const { base, clock, ran, arm } = setup();
  const save = arm('save', 300);
  clock.hold();
  base.advance(500);
  clock.timers.clearTimeout(save);
  arm('save again', 300);
  clock.release();
  assert.deepEqual(ran, []);
  base.advance(300);
  assert.deepEqual(ran, [['save again', 800]]);
});

test('nested holds release only at the last; the clock stands still while held', () => {
  const { base, clock, ran, arm } = setup();
  base.advance(100);
  assert.equal(clock.now(), 100);
  clock.hold();
  clock.hold();
  arm('t', 5);
  base.advance(2000);
  assert.equal(clock.now(), 100);
  clock.release();
  assert.deepEqual(ran, []);
  assert.equal(clock.held, true);
  clock.release();
  assert.deepEqual(ran, [['t', 2100]]);
  assert.equal(clock.now(), 100);
  base.advance(50);
  assert.equal(clock.now(), 150);
  clock.release(); // an extra release changes nothing
  assert.equal(clock.now(), 150);
});
