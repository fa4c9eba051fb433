// The reading engine: the loaded document's words, the position, the rate, the
// chapter and sentence starts, timed playback word by word, movement by words,
// seeking, chapters and sentences, which word is on screen, and when the
// position is saved. Drawing is the page's: the engine hands each view to
// `env.render`.
// A document comes in whole (`load`) or in pieces as it is read (`begin`): the
// words, the countdown and the chapters grow as pieces arrive, and once the last
// has arrived everything is what a whole load of the same text gives.
// The engine's state is its own: `state` is a read-only view of it, and listeners
// get read-only copies.
// Everything it touches outside itself comes in through `env`, so the page wires
// the real elements, timers, clock and storage and the tests wire fakes.
import { sentenceStarts as sentenceStartsOf, startBefore, startAfter } from './sentences.js';
import { warmupFactor, BASE_DELAY, PUNCTUATION_EXTRA } from './timing.js';
import { createTimingTable } from './timing-table.js';
import { groupEnd, groupText } from './groups.js';
import { naturalWeights, idsFromPieces } from './rhythm.js';
import { prepareText } from './prepare.js';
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

// Chapter starts as the engine keeps them: 0 first, each start once, clamped
// into the word list, ascending. Each title stays with its start (titles are
// parallel to `starts`, a string or null; where a start is given twice, the
// first title given for it counts).
function settleChapters(starts, titles, count) {
  const last = Math.max(0, count - 1);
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
  return { starts: chapters.map((c) => c.start), titles: chapters.map((c) => c.title) };
}

// A document as the engine holds it: its words, their timing table, the
// sentence starts, the chapters (as given or guessed, and as settled), and the
// reader's place in it.
function emptyDocument(docKey, wpm) {
  return {
    docKey,
    words: [],
    table: createTimingTable(wpm),
    sentences: new Uint32Array(0),
    sentenceCount: 0,
    givenStarts: [], // chapter starts that pieces brought, absolute
    idPieces: [], // each piece's { distinct, ids }, for the natural rhythm's counts
    givenTitles: [],
    guessedStarts: [], // heading lines found in the pieces, absolute
    guessedTitles: [], // and their titles
    openingTitle: null, // the title of the text before the first heading, if it has one
    chapterStarts: [0],
    chapterTitles: [],
    complete: true,
    i: 0,
    shown: 0,
    shownEnd: 0,
    movedFrom: 0,
  };
}

// env = { render, storage, timers: { setTimeout, clearTimeout }, now, dateNow,
//         updateChapterButtons }.
// render(view) draws either the word on screen, { word, index, count, remainingMs,
// end, before, after, next } (`word` is the group of words [index, end) as one
// line, `before` and `after` the words either side of it, '' at the ends, `next`
// the group that follows it), or, after a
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

  let wpm = 400;
  let playing = false;
  let timer = null;
  // Playing past the last word that has arrived: the next tick waits for words.
  let starved = false;
  let doc = emptyDocument(null, wpm);
  // A resumed index beyond the words that have arrived, waiting for them; -1 when none.
  let waitingFor = -1;
  // The loading handle whose pieces the engine takes (null when none).
  let loading = null;
  // When the word on screen is due to give way to the next one (now() clock,
  // fractions kept). Each tick is armed against it, so timer lateness and the
  // timers' whole milliseconds do not add up over a long run.
  let deadline = 0;
  // Where the last play started, for the warm-up of its first words.
  let playFrom = 0;
  // How playback paces and groups the words: words per flash (1 to 3), the
  // natural rhythm's weights, and the slower first words after each play.
  let pacing = { wordsPerFlash: 1, naturalRhythm: false, warmup: false };

  const saver = progress.createSaver(() => ({ docKey: doc.docKey, i: doc.i, wpm, playing }), {
    storage, timers, now, dateNow,
  });
  const listeners = new Set();

  // What the view and the copies show. The time tables are built on demand:
  // nothing in the engine needs them whole.
  const members = {
    words: () => doc.words,
    i: () => doc.i,
    playing: () => playing,
    wpm: () => wpm,
    timer: () => timer,
    baseDelay: () => BASE_DELAY,
    punctuationExtra: () => PUNCTUATION_EXTRA,
    docKey: () => doc.docKey,
    saveTimer: () => saver.pending(),
    delays: () => doc.table.delays(),
    suffix: () => doc.table.suffix(),
    chapterStarts: () => doc.chapterStarts,
    chapterTitles: () => doc.chapterTitles,
    // Word indices at which sentences begin (word 0, after a sentence's final
    // mark, at every line start).
    sentenceStarts: () => doc.sentences.subarray(0, doc.sentenceCount),
    // The index of the word on screen: `i` after a load or a movement, one less
    // than `i` once playback has shown a word.
    shown: () => doc.shown,
    // The end (exclusive) of the group of words on screen: shown + 1 when one
    // word is shown at a time.
    shownEnd: () => doc.shownEnd,
    // `i` as it was right before the last movement, so that a listener can tell
    // how far playback had come before a jump.
    movedFrom: () => doc.movedFrom,
    pacing: () => pacing,
    // False while the pieces of a document are still arriving.
    complete: () => doc.complete,
    // A resumed index waiting for its word to arrive, or -1.
    waitingFor: () => waitingFor,
  };
  const LAZY = new Set(['delays', 'suffix']);

  const view = Object.freeze(Object.defineProperties({}, Object.fromEntries(
    Object.entries(members).map(([name, get]) => [name, { get, enumerable: true }]),
  )));

  // A read-only copy of the state at this moment; its lists may share storage
  // with the engine's, and its time tables are built when first read.
  function snapshot() {
    const copy = {};
    const d = doc;
    for (const [name, get] of Object.entries(members)) {
      if (LAZY.has(name)) {
        let value;
        Object.defineProperty(copy, name, {
          enumerable: true,
          get: () => (value ??= name === 'delays' ? d.table.delays() : d.table.suffix()),
        });
      } else copy[name] = get();
    }
    return Object.freeze(copy);
  }

  function cancelPlayback() {
    if (timer != null) clearTimer(timer);
    timer = null;
    starved = false;
  }

  function remainingMs() {
    return doc.table.remainingFrom(doc.i);
  }

  function emit() {
    if (listeners.size === 0) return;
    const copy = snapshot();
    for (const fn of listeners) {
      try {
        fn(copy);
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
    const N = doc.words.length;
    const size = pacing.wordsPerFlash;
    if (size <= 1 || i >= N) return Math.min(i + 1, N);
    let limit = startAfter(members.sentenceStarts(), i);
    if (limit < 0) limit = N;
    const chapter = doc.chapterStarts.find((s) => s > i);
    if (chapter !== undefined && chapter < limit) limit = chapter;
    return groupEnd(doc.table.clusters(), i, size, limit);
  }

  // Draws the group that starts at word k (the word on screen).
  function renderAt(k) {
    const N = doc.words.length;
    const inside = k >= 0 && k < N;
    const end = inside ? groupFrom(k) : k;
    doc.shownEnd = end;
    render({
      word: inside ? groupText(doc.words, k, end) : '',
      index: k,
      count: N,
      remainingMs: doc.table.remainingFrom(k),
      end,
      before: inside && k > 0 ? doc.words[k - 1] : '',
      after: inside && end < N ? doc.words[end] : '',
      // What playback shows next, so that the display can measure it ahead.
      next: inside && end < N ? groupText(doc.words, end, groupFrom(end)) : '',
    });
  }

  function renderCurrent() {
    doc.shown = doc.i;
    renderAt(doc.i);
  }

  // The time tables follow the rate and, once the whole document is in, the
  // natural rhythm's weights (counted once per document).
  function recomputeDelays() {
    const table = doc.table;
    table.setRate(wpm);
    if (doc.complete) table.seal();
    if (!pacing.naturalRhythm || !doc.complete) table.setWeights(null);
    else if (!table.hasWeights()) {
      const ids = idsFromPieces(doc.idPieces, doc.words.length);
      table.setWeights(ids ? naturalWeights(doc.words, ids) : naturalWeights(doc.words));
    }
  }

  function applyChapters(starts, titles) {
    const settled = settleChapters(starts, titles, doc.words.length);
    doc.chapterStarts = settled.starts;
    doc.chapterTitles = settled.titles;
    updateChapterButtons(doc.chapterStarts);
  }

  function setChaptersFromStarts(starts = [], titles = []) {
    applyChapters(starts, titles);
  }

  function armTick(d) {
    const t = now();
    if (t - deadline > MAX_DEBT_MS) deadline = t;
    deadline += d;
    timer = setTimer(tick, Math.ceil(Math.max(deadline - t, d * MIN_SHARE)));
  }

  function tick() {
    timer = null;
    if (!playing) return;
    const N = doc.words.length;
    if (doc.i >= N) {
      // Past the words that have arrived: playback waits for the next piece.
      if (!doc.complete) {
        starved = true;
        return;
      }
      pause();
      return;
    }
    renderCurrent();
    scheduleSave();
    let d = 0;
    for (let k = doc.i; k < doc.shownEnd; k++) {
      const own = doc.table.delayAt(k);
      d += pacing.warmup ? own * warmupFactor(k - playFrom) : own;
    }
    doc.i = doc.shownEnd;
    armTick(d);
  }

  function play() {
    if (doc.words.length === 0 || playing) return;
    playing = true;
    waitingFor = -1;
    cancelPlayback();
    deadline = now();
    playFrom = doc.i;
    tick();
    emit();
  }

  function stopPlayback() {
    playing = false;
    cancelPlayback();
    emit();
  }

  function pause() {
    stopPlayback();
    saver.saveNow();
  }

  function moveTo(target) {
    waitingFor = -1;
    doc.movedFrom = doc.i;
    doc.i = target;
    renderCurrent();
    emit();
    scheduleSave();
  }

  // Steps count from the word on screen (during playback and after a pause `i`
  // is already past it).
  function back(n = 10) {
    const from = doc.shown;
    const target = from - toInt32(n);
    // A negative count moves forward, but never past the last word.
    moveTo(target <= from ? Math.max(0, target) : Math.min(target, Math.max(0, doc.words.length - 1)));
  }

  function forward(n = 10) {
    moveTo(Math.max(0, Math.min(doc.shown + toInt32(n), doc.words.length - 1)));
  }

  function seek(x) {
    const N = doc.words.length;
    moveTo(N === 0 ? 0 : Math.min(Math.max(toInt32(x), 0), N - 1));
  }

  function setWPM(v) {
    wpm = toInt32(v);
    recomputeDelays();
    emit();
    render({ remainingMs: remainingMs() });
  }

  // Changes how playback groups and paces the words ({ wordsPerFlash,
  // naturalRhythm, warmup }; missing fields keep their value). The time tables
  // follow at once and a paused reader sees the group at the current word.
  function setPacing(p = {}) {
    const next = { ...pacing, ...p };
    next.wordsPerFlash = Math.min(3, Math.max(1, toInt32(next.wordsPerFlash) || 1));
    next.naturalRhythm = Boolean(next.naturalRhythm);
    next.warmup = Boolean(next.warmup);
    const retime = next.naturalRhythm !== pacing.naturalRhythm;
    pacing = Object.freeze(next);
    if (retime) recomputeDelays();
    if (!playing) renderCurrent();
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
    const next = doc.chapterStarts.find((s) => s > doc.i);
    if (next === undefined) return;
    moveTo(next);
  }

  function prevChapter() {
    let found;
    for (const s of doc.chapterStarts) {
      if (!(s < doc.i)) break;
      found = s;
    }
    if (found === undefined) return;
    moveTo(found);
  }

  // To the start of the sentence of the word on screen, or to the previous
  // sentence's start when that word begins its sentence. Nothing happens at the
  // first sentence's start.
  function prevSentence() {
    const target = startBefore(members.sentenceStarts(), doc.shown);
    if (target >= 0) moveTo(target);
  }

  // To the start of the sentence after the word on screen; nothing happens in
  // the last sentence.
  function nextSentence() {
    const target = startAfter(members.sentenceStarts(), doc.shown);
    if (target >= 0) moveTo(target);
  }

  // Adds a prepared piece ({ words, lineStarts, classes, guessedStarts }, with
  // the loader's own chapterStarts and chapterTitles when it has them, counted
  // from the piece's first word) to the end of the document.
  function appendPiece(piece) {
    const at = doc.words.length;
    const previous = at > 0 ? doc.words[at - 1] : null;
    // A packed piece brings its sentence starts; they hold when it begins a line
    // or was packed after the words before it (one packer per document).
    const starts = piece.sentenceStarts && (at === 0 || piece.lineStarts[0] || piece.packedInOrder)
      ? piece.sentenceStarts : sentenceStartsOf(piece.words, piece.lineStarts, previous);
    if (doc.sentenceCount + starts.length > doc.sentences.length) {
      const grown = new Uint32Array(Math.max(doc.sentenceCount + starts.length, 2 * doc.sentences.length));
      grown.set(doc.sentences.subarray(0, doc.sentenceCount));
      doc.sentences = grown;
    }
    for (let k = 0; k < starts.length; k++) doc.sentences[doc.sentenceCount + k] = starts[k] + at;
    doc.sentenceCount += starts.length;
    if (at === 0) doc.words = piece.words;
    else for (const w of piece.words) doc.words.push(w);
    doc.table.append(piece);
    doc.idPieces.push({ distinct: piece.distinct, ids: piece.ids });
    takeGuesses(piece, at);
    if (Array.isArray(piece.chapterStarts)) {
      const titles = Array.isArray(piece.chapterTitles) ? piece.chapterTitles : [];
      piece.chapterStarts.forEach((s, k) => {
        doc.givenStarts.push(toInt32(s) + at);
        doc.givenTitles.push(titles[k] ?? null);
      });
    }
  }

  // The heading lines of a piece ({ guessedStarts, guessedTitles }: titles parallel
  // to [0, ...starts], the first one the opening's) that begins at word `at`.
  function takeGuesses(piece, at) {
    const starts = piece.guessedStarts || [];
    const titles = piece.guessedTitles || [];
    if (at === 0 && doc.openingTitle == null) doc.openingTitle = titles[0] ?? null;
    starts.forEach((s, k) => {
      doc.guessedStarts.push(s + at);
      doc.guessedTitles.push(titles[k + 1] ?? null);
    });
  }

  function guessedChapters() {
    applyChapters([0, ...doc.guessedStarts], [doc.openingTitle, ...doc.guessedTitles]);
  }

  // The chapters of the pieces so far: the loaders' own, or else the guessed ones.
  function piecesChapters() {
    if (doc.givenStarts.length > 0) applyChapters(doc.givenStarts, doc.givenTitles);
    else guessedChapters();
  }

  // Replaces the shown document by a new, empty one (the first piece of a load).
  function startDocument(docKey, complete) {
    // The replaced document's pending save is written under its own key; the new
    // document arms none until its first movement, tick or pause.
    stopPlayback();
    saver.flush();
    waitingFor = -1;
    doc = emptyDocument(docKey ?? null, wpm);
    doc.complete = complete;
  }

  // After pieces have arrived: a resumed index that has arrived is gone to, a
  // starved playback goes on, and the readouts show the longer document.
  function grew() {
    if (waitingFor >= 0 && (waitingFor < doc.words.length || doc.complete)) {
      const target = waitingFor;
      waitingFor = -1;
      seek(target);
    } else if (starved && playing) {
      starved = false;
      deadline = now();
      tick();
    } else renderAt(doc.shown);
    if (playing && doc.complete && doc.i >= doc.words.length && timer == null) pause();
    emit();
  }

  function load(text, docKey = null, options = {}) {
    loading = null;
    startDocument(docKey, true);
    const opts = options || {};
    appendPiece(prepareText(text));
    recomputeDelays();
    if (Array.isArray(opts.chapterStarts) && opts.chapterStarts.length > 0) {
      applyChapters(opts.chapterStarts, opts.chapterTitles || []);
    } else piecesChapters();
    renderCurrent();
    emit();
  }

  // The character offset of word k in the words joined by single spaces, and the
  // word of another list at that offset: how a place in provisional pieces is
  // carried over to the final words.
  function offsetOf(words, k) {
    let offset = 0;
    for (let j = 0; j < k && j < words.length; j++) offset += words[j].length + 1;
    return offset;
  }

  function wordAtOffset(words, offset) {
    let at = 0;
    for (let j = 0; j < words.length; j++) {
      at += words[j].length + 1;
      if (at > offset) return j;
    }
    return Math.max(0, words.length - 1);
  }

  function sameWords(a, b) {
    if (a.length !== b.length) return false;
    for (let k = 0; k < a.length; k++) if (a[k] !== b[k]) return false;
    return true;
  }

  // A document in pieces under `docKey`. Nothing changes on screen until the
  // first piece: the document shown so far stays until then, and comes back if
  // the load is abandoned. A newer `begin` or `load` ends the handle's say.
  function begin(docKey = null) {
    const handle = {};
    let previous = null; // the document shown before the first piece
    let started = false;
    const live = () => loading === handle;

    function start() {
      if (started) return;
      previous = { doc, waitingFor, playing };
      startDocument(docKey, false);
      started = true;
      renderCurrent();
    }

    // Adds the next piece; the first replaces the shown document.
    handle.append = (piece) => {
      if (!live()) return;
      const first = !started;
      start();
      appendPiece(piece);
      piecesChapters();
      if (first) renderCurrent();
      grew();
    };

    // The whole document has arrived. `final` is the whole load's prepared text
    // when the pieces were provisional (null when they are the document), and
    // `chapters` the whole load's { chapterStarts, chapterTitles }.
    handle.finish = (final = null, chapters = {}) => {
      if (!live()) return;
      loading = null;
      start();
      previous = null; // nothing can bring it back now
      if (final && !sameWords(final.words, doc.words)) {
        const old = doc;
        const shownAt = wordAtOffset(final.words, offsetOf(old.words, old.shown));
        doc = emptyDocument(old.docKey, wpm);
        appendPiece(final);
        doc.i = old.words.length > 0 && old.i >= old.words.length ? final.words.length : shownAt + (old.i - old.shown);
        doc.shown = shownAt;
        doc.movedFrom = doc.i;
      } else if (final) {
        doc.guessedStarts = [];
        doc.guessedTitles = [];
        doc.openingTitle = null;
        takeGuesses(final, 0);
      }
      doc.complete = true;
      recomputeDelays();
      const starts = chapters && chapters.chapterStarts;
      if (Array.isArray(starts) && starts.length > 0) applyChapters(starts, chapters.chapterTitles || []);
      else if (doc.givenStarts.length > 0 && !final) piecesChapters();
      else guessedChapters();
      grew();
    };

    // The load was replaced or failed: the document shown before it comes back.
    handle.abandon = () => {
      if (!live()) return;
      loading = null;
      if (!started) return;
      stopPlayback();
      saver.flush();
      ({ doc, waitingFor } = previous);
      recomputeDelays();
      updateChapterButtons(doc.chapterStarts);
      renderAt(doc.shown);
      emit();
    };

    handle.count = () => (started ? doc.words.length : 0);

    loading = handle;
    return handle;
  }

  // A stored index beyond the words that have arrived waits for them.
  function seekOrWait(x) {
    const target = toInt32(x);
    if (!doc.complete && target >= doc.words.length) {
      waitingFor = target;
      emit();
    } else seek(target);
  }

  function resumeIfAvailable() {
    return progress.resumeIfAvailable(doc.docKey, storage, { setWPM, seek: seekOrWait });
  }

  // Writes the pending save now (the page is being hidden or closed).
  function flushSave() {
    saver.flush();
  }

  return {
    state: view,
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
    begin,
    delayAt: (k) => (k >= 0 && k < doc.words.length ? doc.table.delayAt(k) : 0),
    remainingFrom: (k) => doc.table.remainingFrom(k),
  };
}
