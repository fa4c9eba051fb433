import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createOpenFlow, errorText, RESUME_QUESTION } from '../../src/ui/open-flow.js';
import { createHoldableClock } from '../../src/core/clock.js';
import { createRSVP } from '../../src/core/engine.js';
import { createWordDisplay } from '../../src/display/word.js';
import { fakeClock, fakeStorage, wordsText } from './core-fakes.js';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

test('errorText: the message, else the text form', () => {
  const cases = [
    [new Error('Formato no soportado.'), 'Formato no soportado.'],
    ['No se pudo convertir', 'No se pudo convertir'],
    [{ message: 'File not found in the epub: /OEBPS/x.xhtml' }, 'File not found in the epub: /OEBPS/x.xhtml'],
    [new Error(''), 'Error'],
    [42, '42'],
    [undefined, 'undefined'],
  ];
  for (const [e, want] of cases) assert.equal(errorText(e), want);
});

// The page as the flow sees it, on a fake clock, with the real engine and dialogs
// that answer asynchronously like the desktop host's native ones.
function page({ stored = {}, loader, status }) {
  const base = fakeClock();
  const clock = createHoldableClock(base);
  const storage = fakeStorage(stored);
  const el = () => ({ textContent: '' });
  const display = { left: el(), pivotChar: el(), right: el(), progressLabel: el(), eta: el(), seek: { max: 0, value: 0 } };
  const RSVP = createRSVP({ render: createWordDisplay(display), storage, timers: clock.timers, now: clock.now, dateNow: () => 1e12 + base.now() });
  const log = [];
  let answer = null; // resolves the dialog that is open
  const ask = (kind, text) => new Promise((resolve) => { log.push([kind, text]); answer = resolve; });
  const flow = createOpenFlow({
    RSVP,
    Loaders: { loadFile: loader },
    clock,
    dialogs: { showMessage: (t) => ask('message', t), askConfirm: (t) => ask('confirm', t) },
    busy: (on) => log.push(['busy', on]),
    showName: (n) => log.push(['name', n]),
    clearChoice: () => log.push(['clear']),
    afterResume: () => log.push(['resumed', RSVP.state.wpm]),
    status,
  });
  const settle = () => new Promise((r) => setImmediate(r));
  return { base, RSVP, storage, log, flow, settle, reply: (v) => answer(v), display };
}

const KEY = 'txt:abc:10';
const doc = { name: 'a.txt', text: wordsText(40), docKey: KEY, chapterStarts: [] };

test('with dialogs that answer later, the save armed by the load waits for the answer', async () => {
  for (const accept of [true, false]) {
    const p = page({ stored: { [`tessal-progress:${KEY}`]: '{"i":25,"wpm":600,"ts":1}' }, loader: async () => doc });
    const done = p.flow({ name: 'a.txt' });
    await p.settle();
    assert.deepEqual(p.log.slice(0, 4), [['busy', true], ['name', 'a.txt'], ['busy', false], ['clear']]);
    assert.deepEqual(p.log.at(-1), ['confirm', RESUME_QUESTION]);
    p.base.advance(5000); // the question stays open for five seconds
    assert.equal(p.storage.writes.length, 0, 'nothing saved while the question is open');
    p.reply(accept);
    await done;
    p.base.advance(400);
    const record = JSON.parse(p.storage.data.get(`tessal-progress:${KEY}`));
    if (accept) {
      assert.equal(p.RSVP.state.i, 25);
      assert.deepEqual(p.log.at(-1), ['resumed', 600]);
      assert.deepEqual([record.i, record.wpm], [25, 600]);
    } else {
      assert.equal(p.RSVP.state.i, 0);
      assert.deepEqual(p.storage.writes, [], 'declining changes nothing stored');
      assert.deepEqual([record.i, record.wpm], [25, 600]);
    }
  }
});

test('a failed load shows one message, keeps the open document, then asks', async () => {
  let fail = false;
  const p = page({ loader: async () => { if (fail) throw 'No se pudo leer'; return doc; } });
  const first = p.flow({ name: 'a.txt' });
  await p.settle();
  p.reply(false);
  await first;
  p.RSVP.seek(12);
  p.RSVP.play();
  const shown = p.RSVP.state.i;
  fail = true;
  p.log.length = 0;
  const second = p.flow({ name: 'b.txt' });
  await p.settle();
  assert.deepEqual(p.log, [['busy', true], ['busy', false], ['clear'], ['message', 'No se pudo leer']]);
  p.base.advance(3000); // playback does not move while the message is open
  assert.equal(p.RSVP.state.i, shown);
  p.reply();
  await p.settle();
  assert.deepEqual(p.log.at(-1), ['confirm', RESUME_QUESTION]);
  p.reply(false);
  await second;
  assert.equal(p.RSVP.state.playing, true, 'playback goes on as it was');
  p.base.advance(1000);
  assert.ok(p.RSVP.state.i > shown + 1);
});

test('no file chosen: nothing happens', async () => {
  const p = page({ loader: async () => doc });
  await p.flow(undefined);
  assert.deepEqual(p.log, []);
});

// Loads that end when the test says so: each call records its file and options
// and waits for finish(k, result) or fail(k, error), or rejects when aborted.
function manualLoader() {
  const calls = [];
  const loader = (file, options) => new Promise((resolve, reject) => {
    const call = { file, options, resolve, reject };
    options.signal.addEventListener('abort', () => reject(options.signal.reason));
    calls.push(call);
  });
  return { calls, loader };
}

const docOf = (name, n) => ({ name, text: wordsText(n), docKey: `txt:${name}:${n}`, chapterStarts: [] });

test('the latest choice wins: a replaced load ends silently, whichever way it ends', async () => {
  // How the older load ends after the newer choice: it succeeds, it fails, or it
  // gives up on its abort signal.
  const endings = [
    ['succeeds', (call) => call.resolve(docOf('old.pdf', 900))],
    ['fails', (call) => call.reject(new Error('Invalid PDF structure.'))],
    ['gives up', () => {}],
  ];
  for (const [how, end] of endings) {
    const { calls, loader } = manualLoader();
    const status = [];
    const p = page({ loader, status: { start: (n) => status.push(['start', n]), update: (d, t) => status.push(['update', d, t]), end: () => status.push(['end']) } });
    const first = p.flow({ name: 'old.pdf' });
    calls[0].options.onProgress(3, 900);
    const second = p.flow({ name: 'new.txt' });
    assert.equal(calls[0].options.signal.aborted, true, `${how}: the older load is told to stop`);
    calls[0].options.onProgress(4, 900); // a late report of the older load is not shown
    end(calls[0]);
    await first;
    await p.settle();
    assert.equal(p.RSVP.state.words.length, 0, `${how}: nothing of the older load is shown`);
    assert.deepEqual(p.log, [['busy', true], ['busy', true]], how);
    calls[1].resolve(docOf('new.txt', 12));
    await p.settle();
    assert.deepEqual(p.log, [['busy', true], ['busy', true], ['name', 'new.txt'], ['busy', false], ['clear'], ['confirm', RESUME_QUESTION]], how);
    assert.deepEqual(status, [['start', 'old.pdf'], ['update', 3, 900], ['start', 'new.txt'], ['end']], how);
    p.reply(false);
    await second;
    assert.equal(p.RSVP.state.docKey, 'txt:new.txt:12', how);
  }
});

test('cancel abandons the load: the open document stays, nothing is asked', async () => {
  const { calls, loader } = manualLoader();
  const p = page({ loader });
  const opened = p.flow({ name: 'a.txt' });
  calls[0].resolve(docOf('a.txt', 40));
  await p.settle();
  p.reply(false);
  await opened;
  p.RSVP.seek(7);
  p.log.length = 0;
  const abandoned = p.flow({ name: 'big.pdf' });
  p.flow.cancel();
  assert.equal(calls[1].options.signal.aborted, true);
  await abandoned;
  await p.settle();
  assert.deepEqual(p.log, [['busy', true], ['busy', false], ['clear']]);
  assert.deepEqual([p.RSVP.state.docKey, p.RSVP.state.i], ['txt:a.txt:40', 7]);
  p.flow.cancel(); // nothing under way: nothing happens
  assert.equal(p.log.length, 3);
});

// A weak hold on what a load hands the flow, and the collector run the way the
// page's own would run it while a question waits.
setFlagsFromString('--expose-gc');
const collect = runInNewContext('gc');

test('while the question waits, the loaded document and the file are not held', async () => {
  const cases = [
    ['a whole load', (text) => async () => ({ name: 'a.txt', text, docKey: KEY, chapterStarts: [] })],
    ['a load in pieces', (text) => async (file, { onPiece }) => {
      onPiece({ text }, KEY, 'a.epub');
      return { name: 'a.epub', text: null, docKey: KEY, chapterStarts: [0], final: 'pieces' };
    }],
  ];
  for (const [name, loaderOf] of cases) {
    let held;
    const p = page({
      loader: (file, options) => {
        const loaded = loaderOf(`${wordsText(40)} `.repeat(1000))(file, options);
        loaded.then((d) => { held.doc = new WeakRef(d); });
        return loaded;
      },
    });
    const done = (() => {
      const file = { name: 'a.txt', size: 10 };
      held = { file: new WeakRef(file) };
      return p.flow(file);
    })();
    for (let k = 0; k < 20 && p.log.at(-1)?.[0] !== 'confirm'; k++) await p.settle();
    assert.deepEqual(p.log.at(-1), ['confirm', RESUME_QUESTION], name);
    assert.equal(p.RSVP.state.words.length, 40_000, name);
    collect();
    await p.settle();
    collect();
    assert.equal(held.doc.deref(), undefined, `${name}: the loaded document`);
    assert.equal(held.file.deref(), undefined, `${name}: the file`);
    p.reply(false);
    await done;
  }
});
