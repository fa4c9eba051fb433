// The MOBI/AZW3 round trip against a fake host bridge that keeps its cache
// directory in memory and whose converter writes a fixed EPUB at the output path.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { convertMOBIToEPUB, MOBI_REFUSED } from '../../src/intake/mobi.js';

const DIR = '/home/u/.cache/com.quorin.reader';
const EPUB = new Uint8Array([0x50, 0x4b, 3, 4, 0xff, 0]);

// A bridge whose every service is logged in `calls`. `fail` maps a service name
// to the text it rejects with; `noOutput` makes the converter succeed without
// writing anything; `removeFails` lists the name prefixes ("in", "out") whose
// removal is refused.
function fakeHost({ fail = {}, noOutput = false, removeFails = [] } = {}) {
  const files = new Map();
  const calls = [];
  const step = (name, args, fn) => {
    calls.push([name, ...args]);
    if (name in fail) return Promise.reject(fail[name]);
    return Promise.resolve().then(fn);
  };
  const host = {
    files,
    calls,
    core: {
      invoke: (cmd, args) => step('invoke', [cmd, { ...args }], () => {
        if (!files.has(args.input)) throw `Cannot read from ${args.input}`;
        if (!noOutput) files.set(args.output, EPUB.slice());
        return null;
      }),
    },
    path: {
      appCacheDir: () => step('appCacheDir', [], () => DIR),
      join: (...parts) => step('join', parts, () => parts.join('/')),
    },
    fs: {
      writeBinaryFile: ({ path, contents }) => step('writeBinaryFile', [path, Array.from(contents)], () => {
        files.set(path, new Uint8Array(contents));
      }),
      readBinaryFile: (path) => step('readBinaryFile', [path], () => {
        if (!files.has(path)) throw `No such file or directory (os error 2): ${path}`;
        return files.get(path);
      }),
      removeFile: (path) => step('removeFile', [path], () => {
        if (removeFails.some((p) => path.startsWith(`${DIR}/${p}-`))) throw 'Permission denied (os error 13)';
        if (!files.delete(path)) throw 'No such file or directory (os error 2)';
      }),
    },
  };
  return host;
}

const NAME = /^in-(\d+)-[0-9a-f]{8}-[0-9a-z]+\.mobi$/;

test('converts through the cache directory in order and leaves no file behind', async (t) => {
  let clock = 1765843200000;
  t.mock.method(Date, 'now', () => clock);
  const host = fakeHost();
  // Each join lets the clock move on, so the output name shows a later reading.
  const join = host.path.join;
  host.path.join = (...parts) => { const r = join(...parts); clock += 7; return r; };

  const book = new Uint8Array([1, 2, 3, 250]).buffer;
  const out = await convertMOBIToEPUB(book, host);

  assert.deepEqual(Array.from(out), Array.from(EPUB));
  assert.equal(host.files.size, 0);
  const input = host.calls[1].slice(1).join('/');
  const output = host.calls[2].slice(1).join('/');
  const inName = input.slice(DIR.length + 1);
  const outName = output.slice(DIR.length + 1);
  assert.match(inName, NAME);
  assert.equal(inName.split('-')[1], '1765843200000');
  assert.equal(outName, inName.replace(/^in-\d+/, 'out-1765843200007').replace(/\.mobi$/, '.epub'));
  const { task } = host.calls[4][2];
  assert.match(task, /^convert-/);
  assert.deepEqual(host.calls, [
    ['appCacheDir'],
    ['join', DIR, inName],
    ['join', DIR, outName],
    ['writeBinaryFile', input, [1, 2, 3, 250]],
    ['invoke', 'ebook_convert', { input, output, task }],
    ['readBinaryFile', output],
    ['removeFile', input],
    ['removeFile', output],
  ]);
});

test('an abort during the conversion cancels its task and ends the wait at once', async () => {
  const host = fakeHost();
  let started;
  const converting = new Promise((resolve) => { started = resolve; });
  host.core.invoke = (cmd, args) => {
    host.calls.push(['invoke', cmd, args.task]);
    started();
    return new Promise(() => {}); // a converter that never ends by itself
  };
  host.core.cancel = async (task) => { host.calls.push(['cancel', task]); };
  const abort = new AbortController();
  const load = convertMOBIToEPUB(new Uint8Array([1]), host, 'mobi', abort.signal);
  await converting;
  abort.abort(new DOMException('cancelado', 'AbortError'));
  await assert.rejects(load, { name: 'AbortError' });
  const [, , task] = host.calls.find(([name]) => name === 'invoke');
  assert.deepEqual(host.calls.filter(([name]) => name === 'cancel'), [['cancel', task]]);
});

test('refuses without the host bridge or its core namespace and calls nothing', async () => {
  const host = fakeHost();
  const { core, ...noCore } = host;
  for (const bridge of [undefined, null, noCore]) {
    await assert.rejects(convertMOBIToEPUB(new Uint8Array([1]), bridge), (e) => {
      assert.ok(e instanceof Error);
      assert.equal(e.message, MOBI_REFUSED);
      return true;
    });
  }
  assert.deepEqual(host.calls, []);
  assert.match(MOBI_REFUSED, /MOBI y AZW3/);
  assert.match(MOBI_REFUSED, /aplicación de escritorio/);
});

test('a failing step rejects with its text unchanged and keeps what was written', async () => {
  const launch = 'No se pudo lanzar ebook-convert del PATH: program not found';
  const cases = [
    { name: 'cache directory', opts: { fail: { appCacheDir: 'no cache dir' } }, text: 'no cache dir', left: [] },
    { name: 'join', opts: { fail: { join: 'bad join' } }, text: 'bad join', left: [] },
    { name: 'write', opts: { fail: { writeBinaryFile: 'path not allowed on the configured scope: x' } },
      text: 'path not allowed on the configured scope: x', left: [] },
    { name: 'converter', opts: { fail: { invoke: launch } }, text: launch, left: ['in'] },
    { name: 'no output file', opts: { noOutput: true }, text: /^No such file or directory/, left: ['in'] },
    { name: 'read back', opts: { fail: { readBinaryFile: 'read failed' } }, text: 'read failed', left: ['in', 'out'] },
  ];
  for (const c of cases) {
    const host = fakeHost(c.opts);
    await assert.rejects(convertMOBIToEPUB(new Uint8Array([9]), host), (e) => {
      assert.equal(typeof e, 'string', c.name);
      if (c.text instanceof RegExp) assert.match(e, c.text, c.name);
      else assert.equal(e, c.text, c.name);
      return true;
    });
    const left = [...host.files.keys()].map((p) => p.slice(DIR.length + 1).split('-')[0]).sort();
    assert.deepEqual(left, c.left, c.name);
    assert.ok(!host.calls.some(([n]) => n === 'removeFile'), c.name);
  }
});

test('a failed removal is ignored, and after a failed first removal the second is not tried', async () => {
  for (const which of ['in', 'out']) {
    const host = fakeHost({ removeFails: [which] });
    const out = await convertMOBIToEPUB(new Uint8Array([4]), host);
    assert.deepEqual(Array.from(out), Array.from(EPUB), which);
    const removals = host.calls.filter(([n]) => n === 'removeFile').length;
    assert.equal(removals, which === 'in' ? 1 : 2, which);
    assert.equal(host.files.size, which === 'in' ? 2 : 1, which);
  }
});

test('conversions that read the clock in the same millisecond get distinct files', async (t) => {
  t.mock.method(Date, 'now', () => 1765843200000);
  const host = fakeHost();
  const results = await Promise.all([1, 2, 3].map((n) => convertMOBIToEPUB(new Uint8Array([n]), host)));
  assert.equal(results.length, 3);
  const written = host.calls.filter(([n]) => n === 'writeBinaryFile').map(([, p]) => p);
  const converted = host.calls.filter(([n]) => n === 'invoke').map(([, , a]) => a.output);
  assert.equal(new Set(written).size, 3);
  assert.equal(new Set(converted).size, 3);
  // Each converter run got its own book.
  assert.deepEqual(host.calls.filter(([n]) => n === 'writeBinaryFile').map(([, , c]) => c[0]), [1, 2, 3]);
});

test('uses the page-wide bridge object when none is given', async (t) => {
  const host = fakeHost();
  globalThis.__QUORIN__ = host;
  t.after(() => { delete globalThis.__QUORIN__; });
  await convertMOBIToEPUB(new Uint8Array([5]));
  assert.equal(host.calls.length, 8);
});
