// The reading engine: the loaded document's words, the position, the rate, the
// chapter and sentence starts, timed playback word by word, movement by words,
// seeking, chapters and sentences, which word is on screen, and when the
// position is saved. Drawing is the page's: the engine hands each view to
// `env.render`.
// Everything it touches outside itself comes in through `env`, so the page wires
// the real elements, timers, clock and storage and the tests wire fakes.
import { toNFC, tokenizeLines, guessChaptersFromText } from './text.js';
import { sentenceStarts, startBefore, startAfter } from './sentences.js';
import { calcDelay, measureWords, computeTimes, remainingFrom, warmupFactor, BASE_DELAY, PUNCTUATION_EXTRA } from './timing.js';
import { groupEnd, groupText } from './groups.js';
import { naturalWeights } from './rhythm.js';
import * as progress from './progress.js';

// A control's value as a 32-bit signed integer: truncated toward zero, reduced
// modulo 2^32; anything that is not a finite number (or cannot become one) is 0.
function toInt32(value) {
  let n;
  try {
    n = Number(value);
  } catch {
    return 0; // a Symbol, or an object whose conversion throws
  }
  return n | 0;
}

const noop = () => {};

// Playback that falls behind its deadlines (timers firing late, a busy thread)
// catches up by showing the following words for less time, but never for less
// than this share of their own display time, so no word flashes by unseen.
const MIN_SHARE = 0.5;
// A stall longer than this (a throttled background tab, a blocked thread) is not
// caught up at all: the chain goes on from the current time.
const MAX_DEBT_MS = 1000;

// env = { render, storage, timers: { setTimeout, clearTimeout }, now, dateNow,
//         updateChapterButtons }.
// render(view) draws either the word on screen, { word, index, count, remainingMs,
// end, before, after } (`word` is the group of words [index, end) as one line,
// `before` and `after` the words either side of it, '' at the ends), or, after a
// change of rate, the time left alone, { remainingMs }.
// Timer functions and the clocks are called detached, so window.setTimeout can be
// passed as is; `now` and `dateNow` must be callable on their own
// (() => performance.now(), Date.now).
export function createRSVP(env = {}) {
  const render = env.render || noop;
  const storage = env.storage;
  const timers = env.timers || { setTimeout: globalThis.setTimeout, clearTimeout: globalThis.clearTimeout };
  const now = env.now || (() => performance.now());
  const dateNow = env.dateNow || Date.now;
  const updateChapterButtons = env.updateChapterButtons || noop;
  const setTimer = timers.setTimeout;
  const clearTimer = timers.clearTimeout;

  const state = {
    words: [],
    i: 0,
    playing: false,
    wpm: 400,
    timer: null,
    baseDelay: BASE_DELAY,
    punctuationExtra: PUNCTUATION_EXTRA,
    docKey: null,
    saveTimer: null,
    delays: new Float64Array(0),
    suffix: new Float64Array(0),
    chapterStarts: [0],
    chapterTitles: [],
    // Word indices at which sentences begin (word 0, after a sentence's final
    // mark, at every line start), derived once per load.
    sentenceStarts: new Uint32Array(0),
    // The index of the word on screen: `i` after a load or a movement, one less
    // than `i` once playback has shown a word.
    shown: 0,
    // The end (exclusive) of the group of words on screen: shown + 1 when one
    // word is shown at a time.
    shownEnd: 0,
    // `i` as it was right before the last movement, so that a listener can tell
    // how far playback had come before a jump.
    movedFrom: 0,
    // How playback paces and groups the words: words per flash (1 to 3), the
    // natural rhythm's weights, and the slower first words after each play.
    pacing: { wordsPerFlash: 1, naturalRhythm: false, warmup: false },
  };

  const saver = progress.createSaver(state, { storage, timers, now, dateNow });
  const listeners = new Set();
  // Cluster counts, punctuation extras and the time tables of `tables.words`,
  // counted once per load. The typed arrays are views into buffers kept from
  // load to load and grown only for a longer document: a book's tables are
  // megabytes, and fresh memory is slow to touch.
  let tables = { words: null };
  let capacity = -1;
  let buffers = null;
  // When the word on screen is due to give way to the next one (now() clock,
  // fractions kept). Each tick is armed against it, so timer lateness and the
  // timers' whole milliseconds do not add up over a long run.
  let deadline = 0;
  // Where the last play started, for the warm-up of its first words.
  let playFrom = 0;
  // Each word's index among the document's distinct words, from the tokenizer.
  let wordIds;

  function cancelPlayback() {
    if (state.timer != null) clearTimer(state.timer);
    state.timer = null;
  }

  function remainingMs() {
    return remainingFrom(state.suffix, state.i);
  }

  function emit() {
    const snapshot = { ...state };
    for (const fn of listeners) {
      try {
        fn(snapshot);
      } catch (err) {
        // A faulty listener must not break the engine; report it the way an
        // event listener's error is reported.
        queueMicrotask(() => { throw err; });
      }
    }
  }

  function scheduleSave() {
    saver.schedule();
  }

  // The end (exclusive) of the group that starts at word i: i + 1 unless more
  // words per flash are set.
  function groupFrom(i) {
    const N = state.words.length;
    const size = state.pacing.wordsPerFlash;
    if (size <= 1 || i >= N || tables.words !== state.words) return Math.min(i + 1, N);
    let limit = startAfter(state.sentenceStarts, i);
    if (limit < 0) limit = N;
    const chapter = state.chapterStarts.find((s) => s > i);
    if (chapter !== undefined && chapter < limit) limit = chapter;
    return groupEnd(tables.clusters, i, size, limit);
  }

  function renderCurrent() {
    const N = state.words.length;
    const i = state.i;
    const inside = i >= 0 && i < N;
    const end = inside ? groupFrom(i) : i;
    state.shown = i;
    state.shownEnd = end;
    render({
      word: inside ? groupText(state.words, i, end) : '',
      index: i,
      count: N,
      remainingMs: remainingMs(),
      end,
      before: inside && i > 0 ? state.words[i - 1] : '',
      after: inside && end < N ? state.words[end] : '',
    });
  }

  function tablesFor(words) {
    const n = words.length;
    if (n > capacity) {
      capacity = n;
      buffers = { clusters: new Uint32Array(n), extras: new Uint8Array(n), times: new Float64Array(2 * n + 1) };
    }
    return {
      words,
      clusters: buffers.clusters.subarray(0, n),
      extras: buffers.extras.subarray(0, n),
      delays: buffers.times.subarray(0, n),
      suffix: buffers.times.subarray(n, 2 * n + 1),
    };
  }

  function recomputeDelays() {
    if (tables.words !== state.words) {
      tables = tablesFor(state.words);
      measureWords(state.words, tables);
    }
    // The weights depend on the words alone: counted once per document.
    if (!state.pacing.naturalRhythm) tables.weights = null;
    else if (!tables.weights) tables.weights = naturalWeights(state.words, wordIds);
    // Notified copies of the state share these tables (listeners only read them).
    computeTimes(tables, state.wpm, tables);
    state.delays = tables.delays;
    state.suffix = tables.suffix;
  }

  // Each title stays with its start (titles are parallel to `starts`, a string or
  // null; where a start is given twice, the first title given for it counts).
  function setChaptersFromStarts(starts = [], titles = []) {
    const N = state.words.length;
    const last = Math.max(0, N - 1);
    const raw = (Array.isArray(starts) ? starts : []).map(toInt32);
    const named = Array.isArray(titles) ? titles : [];
    const titleOf = new Map();
    raw.forEach((v, k) => {
      if (titleOf.get(v) == null) titleOf.set(v, typeof named[k] === 'string' ? named[k] : null);
    });
    const chapters = [...new Set([0, ...raw])].map((v) => ({
      start: Math.min(Math.max(v, 0), last), title: titleOf.get(v) ?? null,
    }));
    chapters.sort((a, b) => a.start - b.start);
    state.chapterStarts = chapters.map((c) => c.start);
    state.chapterTitles = chapters.map((c) => c.title);
    updateChapterButtons(state.chapterStarts);
  }

  function tick() {
    if (!state.playing) return;
    const N = state.words.length;
    if (state.i >= N) {
      pause();
      return;
    }
    renderCurrent();
    scheduleSave();
    let d = 0;
    for (let k = state.i; k < state.shownEnd; k++) {
      const own = k < state.delays.length ? state.delays[k] : calcDelay(state.words[k], state.wpm);
      d += state.pacing.warmup ? own * warmupFactor(k - playFrom) : own;
    }
    state.i = state.shownEnd;
    const t = now();
    if (t - deadline > MAX_DEBT_MS) deadline = t;
    deadline += d;
    state.timer = setTimer(tick, Math.ceil(Math.max(deadline - t, d * MIN_SHARE)));
  }

  function play() {
    if (state.words.length === 0 || state.playing) return;
    state.playing = true;
    cancelPlayback();
    deadline = now();
    playFrom = state.i;
    tick();
    emit();
  }

  function stopPlayback() {
    state.playing = false;
    cancelPlayback();
    emit();
  }

  function pause() {
    stopPlayback();
    saver.saveNow();
  }

  function moveTo(target) {
    state.movedFrom = state.i;
    state.i = target;
    renderCurrent();
    emit();
    scheduleSave();
  }

  // Steps count from the word on screen (during playback and after a pause `i`
  // is already past it).
  function back(n = 10) {
    const from = state.shown;
    const target = from - toInt32(n);
    // A negative count moves forward, but never past the last word.
    moveTo(target <= from ? Math.max(0, target) : Math.min(target, Math.max(0, state.words.length - 1)));
  }

  function forward(n = 10) {
    moveTo(Math.max(0, Math.min(state.shown + toInt32(n), state.words.length - 1)));
  }

  function seek(x) {
    const N = state.words.length;
    moveTo(N === 0 ? 0 : Math.min(Math.max(toInt32(x), 0), N - 1));
  }

  function setWPM(v) {
    state.wpm = toInt32(v);
    recomputeDelays();
    emit();
    render({ remainingMs: remainingMs() });
  }

  // Changes how playback groups and paces the words ({ wordsPerFlash,
  // naturalRhythm, warmup }; missing fields keep their value). The time tables
  // follow at once and a paused reader sees the group at the current word.
  function setPacing(p = {}) {
    const next = { ...state.pacing, ...p };
    next.wordsPerFlash = Math.min(3, Math.max(1, toInt32(next.wordsPerFlash) || 1));
    next.naturalRhythm = Boolean(next.naturalRhythm);
    next.warmup = Boolean(next.warmup);
    const retime = next.naturalRhythm !== state.pacing.naturalRhythm;
    state.pacing = next;
    if (retime) recomputeDelays();
    if (!state.playing) renderCurrent();
    emit();
  }

  function onChange(fn) {
    if (typeof fn !== 'function') return noop;
    listeners.add(fn);
    return () => {
      listeners.delete(fn);
    };
  }

  function nextChapter() {
    const next = state.chapterStarts.find((s) => s > state.i);
    if (next === undefined) return;
    moveTo(next);
  }

  function prevChapter() {
    let found;
    for (const s of state.chapterStarts) {
      if (!(s < state.i)) break;
      found = s;
    }
    if (found === undefined) return;
    moveTo(found);
  }

  // To the start of the sentence of the word on screen, or to the previous
  // sentence's start when that word begins its sentence. Nothing happens at the
  // first sentence's start.
  function prevSentence() {
    const target = startBefore(state.sentenceStarts, state.shown);
    if (target >= 0) moveTo(target);
  }

  // To the start of the sentence after the word on screen; nothing happens in
  // the last sentence.
  function nextSentence() {
    const target = startAfter(state.sentenceStarts, state.shown);
    if (target >= 0) moveTo(target);
  }

  function load(text, docKey = null, options = {}) {
    // The replaced document's pending save is written under its own key; the new
    // document arms none until its first movement, tick or pause.
    stopPlayback();
    saver.flush();
    // The cleaned text's words are exactly the NFC text's words split at its
    // whitespace runs (cleaning only replaces whitespace by whitespace), so the
    // words are taken from the NFC text directly.
    const split = tokenizeLines(toNFC(text == null ? '' : String(text)));
    state.words = split.words;
    wordIds = split.ids;
    state.sentenceStarts = sentenceStarts(split.words, split.lineStarts);
    state.i = 0;
    state.movedFrom = 0;
    state.docKey = docKey ?? null;
    const opts = options || {};
    if (Array.isArray(opts.chapterStarts) && opts.chapterStarts.length > 0) {
      setChaptersFromStarts(opts.chapterStarts, opts.chapterTitles || []);
    } else {
      const titles = [];
      const guessed = guessChaptersFromText(text == null ? '' : String(text), titles);
      setChaptersFromStarts([0, ...guessed], titles);
    }
    recomputeDelays();
    renderCurrent();
    emit();
  }

  function resumeIfAvailable() {
    return progress.resumeIfAvailable(state, storage, { setWPM, seek });
  }

  // Writes the pending save now (the page is being hidden or closed).
  function flushSave() {
    saver.flush();
  }

  return {
    state,
    load,
    play,
    pause,
    back,
    forward,
    seek,
    setWPM,
    setPacing,
    onChange,
    resumeIfAvailable,
    recomputeDelays,
    nextChapter,
    prevChapter,
    setChaptersFromStarts,
    prevSentence,
    nextSentence,
    flushSave,
  };
}
