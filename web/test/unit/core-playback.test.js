import test from 'node:test';
import assert from 'node:assert/strict';
import { makeEngine, wordsText } from './core-fakes.js';

const shown = (log) => log.renders.map((r) => [r.at, r.word]);

test('playback renders each word for its display time and pauses after the last', () => {
  const { R, log, display, clock } = makeEngine();
  R.load('uno dos tres. cuatro', 'k');
  log.renders.length = 0;
  log.emits.length = 0;
  R.play();
  assert.deepEqual([R.state.playing, R.state.i, log.emits.length], [true, 1, 1]);
  clock.advance(10_000);
  assert.deepEqual(shown(log), [[0, 'uno'], [150, 'dos'], [300, 'tres.'], [630, 'cuatro']]);
  assert.equal(log.emits.length, 2);
  assert.deepEqual(
    [R.state.playing, R.state.i, display.progressLabel.textContent, display.eta.textContent, display.pivotChar.textContent],
    [false, 4, '3 / 4', '0:01', 'a'],
  );
  assert.equal(R.state.timer, null);
  R.setWPM(400); // at the end nothing remains
  assert.equal(display.eta.textContent, '0:00');
});

test('pacing follows the sum of display times, whatever the timers do', () => {
  // 350 wpm: 171.428… ms per word; truncating every timer would lose 0.43 ms a word.
  const cases = [
    ['exact timers', () => 0, 1],
    ['timers 2 ms late', () => 2, 3],
    ['timers 3 % late', (ms) => ms * 0.03, 7],
  ];
  for (const [name, lateness, tolerance] of cases) {
    const { R, log, clock } = makeEngine({ lateness });
    R.load(wordsText(400), 'k');
    R.setWPM(350);
    log.renders.length = 0;
    R.play();
    clock.advance(400 * 200);
    const d = R.state.delays;
    let due = 0;
    const off = [];
    log.renders.forEach((r, k) => {
      if (Math.abs(r.at - due) > tolerance) off.push([k, r.at, due]);
      due += d[k];
    });
    assert.equal(log.renders.length, 400, name);
    assert.deepEqual(off.slice(0, 3), [], name);
  }
});

test('late timers are caught up, but never by flashing words; a long stall is not caught up', () => {
  // How late the third playback timer (150 ms; save timers are 300 ms) fires, the
  // shortest gap allowed after it, and whether the run ends on its first schedule.
  const cases = [
    [100, 75, true],
    [400, 75, true],
    [5000, 150, false],
  ];
  for (const [late, shortest, onSchedule] of cases) {
    let armed = 0;
    const { R, log, clock } = makeEngine({ lateness: (ms) => (ms === 150 && ++armed === 3 ? late : 0) });
    R.load(wordsText(40), 'k');
    log.renders.length = 0;
    R.play();
    clock.advance(20_000);
    const at = log.renders.map((r) => r.at);
    const gaps = at.slice(1).map((t, k) => t - at[k]);
    assert.equal(gaps[2], 150 + late, `${late}: the late timer`);
    assert.ok(gaps.slice(3).every((g) => g >= shortest && g <= 150), `${late}: ${gaps.join(' ')}`);
    assert.equal(at[39] === 39 * 150, onSchedule, `${late}: last word at ${at[39]}`);
  }
});

test('a movement during playback shows its word at once; the pending tick keeps its time', () => {
  const cases = [
    // at, movement, word shown at once, then at the next tick (150 ms a word)
    [100, (R) => R.forward(10), 'w10', [150, 'w10'], [300, 'w11']], // w0 on screen: ten words after it
    [1600, (R) => R.back(10), 'w0', [1650, 'w0'], [1800, 'w1']], // w10 on screen: ten words before it
    [3020, (R) => R.prevChapter(), 'w20', [3150, 'w20'], [3300, 'w21']], // w20 on screen: back to its own start
    [3020, (R) => R.nextChapter(), 'w25', [3150, 'w25'], [3300, 'w26']],
    [3020, (R) => R.seek(2), 'w2', [3150, 'w2'], [3300, 'w3']],
  ];
  for (const [at, move, now, next, after] of cases) {
    const { R, log, clock, word } = makeEngine();
    R.load(wordsText(40), 'k', { chapterStarts: [0, 20, 25] });
    R.play();
    clock.advance(at);
    log.renders.length = 0;
    move(R);
    assert.equal(word(), now, String(move));
    assert.equal(R.state.playing, true);
    clock.advance(next[0] - at);
    clock.advance(after[0] - next[0]);
    assert.deepEqual(shown(log).slice(0, 3), [[at, now], next, after], String(move));
  }
});

test('a new rate takes effect from the next word; the armed tick keeps its time', () => {
  const { R, log, clock, display } = makeEngine();
  R.load(wordsText(10), 'k');
  R.play();
  clock.advance(50);
  R.setWPM(100);
  // w0 is on screen and i = 1: the label leaves out w0's own time.
  assert.equal(display.eta.textContent, '0:06');
  clock.advance(1000);
  assert.deepEqual(shown(log).slice(-3), [[0, 'w0'], [150, 'w1'], [750, 'w2']]);
});

test('pause cancels the chain; play starts a new one at the current time', () => {
  const { R, log, clock } = makeEngine();
  R.load(wordsText(10), 'k');
  R.play();
  clock.advance(200);
  R.pause();
  assert.deepEqual([R.state.playing, R.state.i, R.state.timer], [false, 2, null]);
  const renders = log.renders.length;
  clock.advance(5000);
  assert.equal(log.renders.length, renders);
  log.renders.length = 0;
  R.play();
  R.play(); // already playing: nothing
  clock.advance(200);
  assert.deepEqual(shown(log), [[5200, 'w2'], [5350, 'w3']]);
});

test('after the end: movements leave the end, play ends again at once', () => {
  const { R, log, clock } = makeEngine();
  R.load(wordsText(25), 'k', { chapterStarts: [0, 10] });
  R.play();
  clock.advance(10_000);
  assert.deepEqual([R.state.i, R.state.playing], [25, false]);
  const renders = log.renders.length;
  const emits = log.emits.length;
  R.play();
  assert.deepEqual([R.state.i, R.state.playing, log.renders.length, log.emits.length], [25, false, renders, emits + 2]);
  R.nextChapter();
  assert.equal(R.state.i, 25);
  const cases = [
    [(R) => R.back(10), 14], // from the last word shown, w24
    [(R) => R.back(100), 0],
    [(R) => R.forward(10), 24],
    [(R) => R.seek(1e6), 24],
    [(R) => R.prevChapter(), 10],
  ];
  for (const [move, expected] of cases) {
    const e = makeEngine();
    e.R.load(wordsText(25), 'k', { chapterStarts: [0, 10] });
    e.R.play();
    e.clock.advance(10_000);
    move(e.R);
    assert.equal(e.R.state.i, expected, String(move));
  }
});
