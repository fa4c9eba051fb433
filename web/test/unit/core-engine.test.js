import test from 'node:test';
import assert from 'node:assert/strict';
import { makeEngine, wordsText, DEMO } from './core-fakes.js';
import { toNFC } from '../../src/core/text.js';

test('the engine table and its initial state', () => {
  const { R, log } = makeEngine();
  assert.deepEqual(Object.keys(R), [
    'state', 'load', 'play', 'pause', 'back', 'forward', 'seek', 'setWPM', 'setPacing', 'onChange', 'resumeIfAvailable',
    'recomputeDelays', 'nextChapter', 'prevChapter', 'setChaptersFromStarts', 'prevSentence', 'nextSentence', 'flushSave',
    'begin', 'delayAt', 'remainingFrom',
  ]);
  assert.deepEqual(Object.keys(R.state), [
    'words', 'i', 'playing', 'wpm', 'timer', 'baseDelay', 'punctuationExtra', 'docKey', 'saveTimer', 'delays',
    'suffix', 'chapterStarts', 'chapterTitles', 'sentenceStarts', 'shown', 'shownEnd', 'movedFrom', 'pacing', 'complete',
    'waitingFor',
  ]);
  // The state is the engine's own: the view cannot be written.
  assert.throws(() => { R.state.i = 5; }, TypeError);
  assert.throws(() => { R.state.saveTimer = 1; }, TypeError);
  assert.equal(R.state.wpm, 400);
  assert.deepEqual(R.state.chapterStarts, [0]);
  assert.equal(log.renders.length, 0);
});

test('start-up rate with nothing loaded shows 0:00 and renders nothing', () => {
  const { R, display, log } = makeEngine();
  display.eta.textContent = '--:--';
  R.setWPM(400);
  assert.equal(display.eta.textContent, '0:00');
  assert.equal(display.progressLabel.textContent, '');
  assert.equal(log.renders.length, 0);
});

test('the demonstration text: words, chapters, remaining time', () => {
  const { R, display, log } = makeEngine();
  R.load(toNFC(DEMO), 'demo:1');
  assert.equal(R.state.words.length, 31);
  assert.deepEqual(R.state.chapterStarts, [0, 19]);
  assert.deepEqual(log.chapterButtons, [[0, 19]]);
  assert.equal(R.state.suffix[0], 5929.5);
  assert.deepEqual([display.left.textContent, display.pivotChar.textContent, display.right.textContent], ['CAP', 'Í', 'TULO']);
  assert.deepEqual([display.progressLabel.textContent, display.eta.textContent, display.seek.max, display.seek.value], ['0 / 31', '0:06', 30, 0]);
  R.nextChapter();
  assert.deepEqual([R.state.i, display.eta.textContent, display.progressLabel.textContent], [19, '0:03', '19 / 31']);
  assert.equal(R.state.suffix[19], 2020.5);
  R.seek(30);
  assert.deepEqual([R.state.delays[30], display.eta.textContent], [348, '0:01']);
});

test('an empty or whitespace-only document', () => {
  for (const text of ['', ' \n\t\u3000 ', null, undefined]) {
    const { R, display, log } = makeEngine();
    R.load(text, 'txt:1:0');
    assert.equal(R.state.words.length, 0);
    assert.deepEqual([display.seek.max, display.progressLabel.textContent, display.eta.textContent], [0, '0 / 0', '0:00']);
    assert.deepEqual([R.state.chapterStarts, Array.from(R.state.delays), Array.from(R.state.suffix)], [[0], [], [0]]);
    const emits = log.emits.length;
    R.play();
    assert.equal(R.state.playing, false);
    assert.equal(log.emits.length, emits);
    for (const move of [() => R.back(), () => R.forward(), () => R.seek(5), () => R.nextChapter(), () => R.prevChapter()]) {
      move();
      assert.equal(R.state.i, 0);
    }
    assert.equal(display.pivotChar.textContent, '');
  }
});

test('chapter starts from a loader are clamped, kept and sorted', () => {
  const cases = [
    [5, [0, 3, 7, 9], [0, 3, 4, 4]],
    [10, [0, -3, 7], [0, 0, 7]],
    [1, [0, 5], [0, 0]],
    [10, [6, 2, 6, 2], [0, 2, 6]],
    [10, [3.7, '5'], [0, 3, 5]],
    [0, [4, 2], [0, 0, 0]],
  ];
  for (const [n, starts, expected] of cases) {
    const { R, log } = makeEngine();
    R.load(wordsText(n), 'k', { chapterStarts: starts, chapterTitles: ['a', 'b', 'c', 'd', 'e', 'f'] });
    assert.deepEqual(R.state.chapterStarts, expected, `N=${n} ${JSON.stringify(starts)}`);
    assert.deepEqual(log.chapterButtons.at(-1), expected);
    assert.equal(R.state.chapterTitles.length, expected.length);
  }
  // An empty list from a loader means: guess from the text.
  const { R } = makeEngine();
  R.load('uno dos\n# tres\ncuatro', 'k', { chapterStarts: [] });
  assert.deepEqual(R.state.chapterStarts, [0, 2]);
});

test('chapter titles stay with their starts; heading lines title guessed chapters', () => {
  const { R } = makeEngine();
  R.load(wordsText(10), 'k', { chapterStarts: [6, 2, 6], chapterTitles: ['seis', null, 'otro'] });
  assert.deepEqual([R.state.chapterStarts, R.state.chapterTitles], [[0, 2, 6], [null, null, 'seis']]);
  R.load(wordsText(10), 'k', { chapterStarts: [0, 4], chapterTitles: ['cero', 'cuatro'] });
  assert.deepEqual(R.state.chapterTitles, ['cero', 'cuatro']);
  const cases = [
    ['Capítulo 1\nuno dos\n## Parte   segunda\ntres', [0, 4], ['Capítulo 1', 'Parte segunda']],
    ['uno dos\nCapítulo 2\ntres', [0, 2], [null, 'Capítulo 2']],
  ];
  for (const [text, starts, titles] of cases) {
    R.load(text, 'k');
    assert.deepEqual([R.state.chapterStarts, R.state.chapterTitles], [starts, titles], text);
  }
});

test('with one word and starts [0, 0] neither chapter command moves', () => {
  const { R, log } = makeEngine();
  R.load('uno', 'k', { chapterStarts: [0, 5] });
  assert.deepEqual(R.state.chapterStarts, [0, 0]);
  const before = [log.renders.length, log.emits.length];
  R.nextChapter();
  R.prevChapter();
  assert.deepEqual([log.renders.length, log.emits.length], before);
});

test('chapter navigation', () => {
  // from, command, expected index (null: nothing happens at all)
  const cases = [
    [150, 'prevChapter', 100],
    [150, 'nextChapter', 200],
    [100, 'prevChapter', 0],
    [101, 'prevChapter', 100],
    [0, 'prevChapter', null],
    [0, 'nextChapter', 100],
    [200, 'nextChapter', null],
    [250, 'nextChapter', null],
    [250, 'prevChapter', 200],
  ];
  for (const [from, command, expected] of cases) {
    const { R, log, clock, storage } = makeEngine();
    R.load(wordsText(300), 'txt:c:1', { chapterStarts: [0, 100, 200] });
    R.seek(from);
    clock.advance(1000);
    const writes = storage.writes.length;
    const before = [log.renders.length, log.emits.length];
    R[command]();
    clock.advance(1000);
    const label = `${command} from ${from}`;
    if (expected === null) {
      assert.equal(R.state.i, from, label);
      assert.deepEqual([log.renders.length, log.emits.length, storage.writes.length], [...before, writes], label);
    } else {
      assert.equal(R.state.i, expected, label);
      assert.deepEqual([log.renders.length, log.emits.length], [before[0] + 1, before[1] + 1], label);
      assert.equal(storage.writes.length, writes + 1, label);
    }
  }
});

test('seek and setWPM convert any value to a 32-bit integer and never fail', () => {
  // value, index reached in a 20-word document, rate set
  const cases = [
    [3.9, 3, 3],
    [-3.9, 0, -3],
    [-5, 0, -5],
    [120, 19, 120],
    [3_000_000_000, 0, -1_294_967_296],
    [4_294_967_301, 5, 5],
    [NaN, 0, 0],
    [Infinity, 0, 0],
    [-Infinity, 0, 0],
    [2 ** 53, 0, 0],
    [1e308, 0, 0],
    ['7', 7, 7],
    ['450.7', 19, 450],
    [' 12 ', 12, 12],
    ['abc', 0, 0],
    ['', 0, 0],
    [null, 0, 0],
    [undefined, 0, 0],
    [true, 1, 1],
    [{}, 0, 0],
    [[9], 9, 9],
    [{ valueOf() { throw new Error('no'); } }, 0, 0],
    [Symbol('x'), 0, 0],
    [11n, 11, 11],
  ];
  for (const [value, index, rate] of cases) {
    const { R } = makeEngine();
    R.load(wordsText(20), 'k');
    R.seek(value);
    R.setWPM(value);
    assert.deepEqual([R.state.i, R.state.wpm], [index, rate], String(typeof value === 'symbol' ? 'symbol' : value));
    assert.equal(R.state.delays.length, 20);
    assert.ok(R.state.delays.every((d) => d >= 20 && Number.isFinite(d)));
  }
});

test('setWPM recomputes times, refreshes only the remaining time, and saves nothing', () => {
  const { R, display, log, clock, storage } = makeEngine();
  R.load('uno dos tres', 'k');
  R.seek(1);
  clock.advance(1000);
  const writes = storage.writes.length;
  const renders = log.renders.length;
  R.setWPM(30);
  assert.equal(R.state.wpm, 30);
  assert.deepEqual(Array.from(R.state.delays), [1200, 1200, 1200]);
  assert.deepEqual(Array.from(R.state.suffix), [3600, 2400, 1200, 0]);
  assert.equal(display.eta.textContent, '0:03');
  assert.equal(log.renders.length, renders);
  assert.equal(log.emits.at(-1).wpm, 30);
  clock.advance(1000);
  assert.equal(storage.writes.length, writes);
});

test('back, forward and seek clamp into the document', () => {
  const cases = [
    // N, start, operation, expected
    [30, 15, (R) => R.back(), 5],
    [30, 5, (R) => R.back(), 0],
    [30, 15, (R) => R.forward(), 25],
    [30, 25, (R) => R.forward(), 29],
    [30, 15, (R) => R.back(3), 12],
    [30, 15, (R) => R.forward(-20), 0],
    [30, 15, (R) => R.back(-100), 29],
    [30, 15, (R) => R.back(NaN), 15],
    [30, 15, (R) => R.forward('x'), 15],
    [30, 15, (R) => R.seek(30), 29],
  ];
  for (const [n, start, op, expected] of cases) {
    const { R } = makeEngine();
    R.load(wordsText(n), 'k');
    R.seek(start);
    op(R);
    assert.equal(R.state.i, expected, `${op} from ${start}`);
  }
});

test('onChange: copies in registration order, one registration per listener, removal', () => {
  const { R } = makeEngine();
  const calls = [];
  const a = (s) => calls.push(['a', s.i]);
  const b = (s) => calls.push(['b', s.i]);
  const offA = R.onChange(a);
  R.onChange(a);
  R.onChange(b);
  R.load(wordsText(20), 'k');
  assert.deepEqual(calls, [['a', 0], ['b', 0], ['a', 0], ['b', 0]]);
  calls.length = 0;
  let copy;
  R.onChange((s) => { copy = s; });
  R.seek(4);
  assert.notEqual(copy, R.state);
  R.seek(6);
  assert.equal(copy.i, 6);
  offA();
  calls.length = 0;
  R.forward(1);
  assert.deepEqual(calls, [['b', 7]]);
  assert.equal(typeof R.onChange('not a function'), 'function');
});

test('a listener that throws does not break the engine', async () => {
  const { R } = makeEngine();
  const reported = [];
  const original = globalThis.queueMicrotask;
  globalThis.queueMicrotask = (fn) => {
    try { fn(); } catch (e) { reported.push(e.message); }
  };
  try {
    R.onChange(() => { throw new Error('listener fault'); });
    R.load(wordsText(5), 'k');
    R.seek(3);
  } finally {
    globalThis.queueMicrotask = original;
  }
  assert.equal(R.state.i, 3);
  assert.ok(reported.includes('listener fault'));
});

test('load pauses playback (notifying with the old document) and keeps the rate', () => {
  const { R, log, clock } = makeEngine();
  R.load(wordsText(50), 'a');
  R.setWPM(600);
  R.play();
  clock.advance(350);
  log.emits.length = 0;
  R.load('uno dos', 'b');
  assert.equal(log.emits.length, 2);
  assert.deepEqual([log.emits[0].words.length, log.emits[0].playing, log.emits[0].docKey], [50, false, 'a']);
  assert.deepEqual([log.emits[1].words.length, log.emits[1].i, log.emits[1].docKey], [2, 0, 'b']);
  assert.equal(R.state.wpm, 600);
  const renders = log.renders.length;
  clock.advance(5000);
  assert.equal(log.renders.length, renders); // the old chain is gone
});

test('time tables stay right across loads of longer and shorter documents', () => {
  const { R } = makeEngine();
  const docs = [[wordsText(50), 50], ['uno dos tres.', 3], ['', 0], [`${wordsText(60)} fin.`, 61]];
  for (const [text, n] of docs) {
    R.load(text, 'k');
    const expected = R.state.words.map((w) => (w.endsWith('.') ? 330 : 150));
    const sums = expected.reduceRight((acc, d) => [d + acc[0], ...acc], [0]);
    assert.deepEqual([Array.from(R.state.delays), Array.from(R.state.suffix)], [expected, sums], `${n} words`);
    R.setWPM(R.state.wpm === 400 ? 401 : 400);
    R.setWPM(400);
    assert.deepEqual(Array.from(R.state.suffix), sums);
  }
});
