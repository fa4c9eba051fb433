import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SHELF_MAX, cleanEntries, entryView, furthestOffer, lastReadText, parseRecord, touchEntry,
} from '../../src/core/shelf.js';
import { createHostKeptTexts, keysToDrop } from '../../src/ui/kept-texts.js';
import { pastedName, textFile, isTextField } from '../../src/ui/pasted-text.js';
import { Loaders } from '../../src/intake/loaders.js';

test('when a document was last read: calendar days, not 24-hour spans', () => {
  const at = (y, m, d, h = 12, min = 0) => new Date(y, m - 1, d, h, min).getTime();
  const now = at(2026, 3, 10, 0, 5); // just after midnight
  const cases = [
    [at(2026, 3, 10, 0, 1), 'hoy'],
    [at(2026, 3, 10, 23, 0), 'hoy'], // a clock a little ahead reads as today
    [at(2026, 3, 9, 23, 59), 'ayer'], // six minutes ago, but yesterday
    [at(2026, 3, 9, 0, 0), 'ayer'],
    [at(2026, 3, 8), 'hace 2 días'],
    [at(2026, 3, 7), 'hace 3 días'],
    [at(2026, 3, 4), 'hace 6 días'],
    [at(2026, 3, 3), '3 mar 2026'],
    [at(2025, 12, 31), '31 dic 2025'],
  ];
  for (const [ts, want] of cases) assert.equal(lastReadText(ts, now), want, new Date(ts).toString());
});

test('entries: the most recently read first, one per key, the furthest point never shrinks, at most 200', () => {
  let list = [];
  list = touchEntry(list, { key: 'a', ts: 1, count: 1000, at: { i: 600, wpm: 400, ms: 1 } });
  list = touchEntry(list, { key: 'b', ts: 2, count: 10, at: { i: 0, wpm: 400, ms: 1 } });
  list = touchEntry(list, { key: 'a', ts: 3, at: { i: 5, wpm: 400, ms: 1 } }); // declined, then moved
  assert.deepEqual(list.map((e) => [e.key, e.count, e.furthest, e.at.i]), [['a', 1000, 600, 5], ['b', 10, 0, 0]]);

  for (let k = 0; k < SHELF_MAX + 5; k++) list = touchEntry(list, { key: `k${k}`, ts: 10 + k });
  assert.equal(list.length, SHELF_MAX);
  assert.equal(list[0].key, `k${SHELF_MAX + 4}`);
  assert.ok(!list.some((e) => e.key === 'a' || e.key === 'b' || e.key === 'k4'), 'the oldest dropped off');
  assert.equal(list.at(-1).key, 'k5');

  // A stored list is read back in order, without junk or repeats, within the bound.
  const stored = [{ key: 'x', ts: 1 }, null, { key: 'y', ts: 5 }, { key: 'x', ts: 9 }, { ts: 3 }, { key: 'z', ts: 'no' },
    ...Array.from({ length: 250 }, (_, k) => ({ key: `s${k}`, ts: 0 }))];
  const clean = cleanEntries(stored);
  assert.deepEqual(clean.slice(0, 2).map((e) => e.key), ['y', 'x']);
  assert.equal(clean.length, SHELF_MAX);
  assert.deepEqual(cleanEntries({ not: 'a list' }), []);
});

test('what an entry shows: percentage and time left at the saved place and rate', () => {
  const entry = { key: 'k', count: 1000, at: { i: 500, wpm: 400, ms: 100_000 }, furthest: 800 };
  const cases = [
    // record, percent, time left
    [null, 50, 100_000],
    [{ i: 500, wpm: 400 }, 50, 100_000],
    [{ i: 750, wpm: 400 }, 75, 50_000], // moved on since the entry was noted
    [{ i: 500, wpm: 800 }, 50, 50_000], // a faster saved rate
    [{ i: 1000, wpm: 400 }, 100, 0], // read to the end
    [{ i: 5000, wpm: 400 }, 100, 0],
    [{ i: -3, wpm: null }, 0, 200_000],
  ];
  for (const [record, percent, left] of cases) {
    const v = entryView(entry, record);
    assert.equal(v.percent, percent, JSON.stringify(record));
    assert.ok(Math.abs(v.leftMs - left) < 1e-6, `${JSON.stringify(record)}: ${v.leftMs}`);
  }
  assert.deepEqual(parseRecord('{"i":42,"wpm":300,"ts":1}'), { i: 42, wpm: 300 });
  for (const raw of [null, '', 'not json', 'null', '7', '{"wpm":300}']) assert.equal(parseRecord(raw), null, raw);
});

test('the way back is offered only more than 100 words behind the furthest point', () => {
  const entry = { count: 1000, furthest: 310 };
  assert.deepEqual(furthestOffer(entry, 0), { i: 310, percent: 31 });
  assert.deepEqual(furthestOffer(entry, 209), { i: 310, percent: 31 });
  assert.equal(furthestOffer(entry, 210), null);
  assert.equal(furthestOffer(entry, 400), null);
  assert.equal(furthestOffer(null, 0), null);
});

test('kept texts: the 20 most recent within 50 MB together', () => {
  const MB = 1024 * 1024;
  const many = Array.from({ length: 23 }, (_, k) => ({ key: `t${k}`, bytes: 10, ts: k }));
  assert.deepEqual(keysToDrop(many), ['t2', 't1', 't0']);
  const big = [{ key: 'old', bytes: 30 * MB, ts: 1 }, { key: 'mid', bytes: 15 * MB, ts: 2 }, { key: 'new', bytes: 30 * MB, ts: 3 }];
  assert.deepEqual(keysToDrop(big), ['old']);
  assert.deepEqual(keysToDrop([{ key: 'huge', bytes: 51 * MB, ts: 1 }]), ['huge']);
});

// A desktop host as the page's kept-text store meets it: a cache directory the page
// writes files into, commands that take them, and one-time URLs that serve them.
function fakeHost() {
  const files = new Map(); // path → bytes
  const kept = new Map(); // key → bytes
  const offers = new Map();
  const calls = [];
  const host = {
    core: {
      async invoke(cmd, args) {
        calls.push([cmd, args.file ? 'file' : null]);
        if (cmd === 'kept_text_put' && !args.file) return { kept: kept.has(args.key), drop: [] };
        if (cmd === 'kept_text_put') {
          kept.set(args.key, files.get(args.file));
          files.delete(args.file);
          return { kept: true, drop: ['txt:old:1'] };
        }
        if (cmd === 'kept_text_open') {
          if (!kept.has(args.key)) return null;
          const url = `app://reader/launch/${offers.size}`;
          offers.set(url, kept.get(args.key));
          return { url };
        }
        throw new Error(cmd);
      },
    },
    fs: { async writeBinaryFile({ path, contents }) { files.set(path, new Uint8Array(contents)); } },
    path: { appCacheDir: async () => '/cache', join: async (...parts) => parts.join('/') },
  };
  const fetch = async (url) => new Response(offers.get(url) ?? null, { status: offers.has(url) ? 200 : 404 });
  return { host, fetch, calls, kept };
}

test('kept texts in the desktop app: handed over once as a file, read back whole, the too large never sent', async () => {
  const { host, fetch, calls, kept } = fakeHost();
  const store = createHostKeptTexts(host, fetch);
  const text = '\uFEFFUno «dos» tres';
  const bytes = new TextEncoder().encode(text).length;
  // Told twice while the text loads: the second only finds it kept.
  const [first, second] = await Promise.all([store.put('txt:a:1', text, bytes), store.put('txt:a:1', text, bytes)]);
  assert.deepEqual([first, second], [['txt:old:1'], []]);
  assert.deepEqual(calls, [['kept_text_put', null], ['kept_text_put', 'file'], ['kept_text_put', null]]);
  assert.equal(await store.get('txt:a:1'), text, 'a byte-order mark at the start stays');
  assert.equal(await store.get('txt:b:1'), null);
  calls.length = 0;
  assert.deepEqual(await store.put('txt:c:1', 'x', 50 * 1024 * 1024 + 1), ['txt:c:1']);
  assert.deepEqual(calls, []);
  assert.equal(kept.size, 1);
});

test('a pasted text: its name, and a key that is the same for the same text', async () => {
  assert.equal(pastedName('  Uno dos\ntres cuatro cinco seis siete ocho'), 'Texto pegado: Uno dos tres cuatro cinco seis');
  assert.equal(pastedName('Supercalifragilísticoespialidoso-y-mucho-más-largo-todavía'),
    'Texto pegado: Supercalifragilísticoespialidoso-y-mucho…');
  const keyOf = async (text) => (await Loaders.loadFile(textFile(text))).docKey;
  const a = await keyOf('Hola, mundo. Ñandú.');
  assert.match(a, /^txt:[0-9a-f]{1,8}:21$/); // UTF-8 bytes of the text
  assert.equal(await keyOf('Hola, mundo. Ñandú.'), a);
  assert.notEqual(await keyOf('Hola, mundo. Ñandú!'), a);
  for (const [el, want] of [[{ tagName: 'TEXTAREA' }, true], [{ tagName: 'INPUT', type: 'range' }, false],
    [{ tagName: 'INPUT', type: 'text' }, true], [{ tagName: 'DIV', isContentEditable: true }, true],
    [{ tagName: 'BUTTON' }, false], [null, false]]) assert.equal(isTextField(el), want, JSON.stringify(el));
});
