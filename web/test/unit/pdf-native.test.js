// The page's side of the desktop PDF path against a fake host bridge: the file goes
// through the cache directory and is removed again, the helper's runs become the
// same text as PDF.js items would, and a host without a helper falls back to PDF.js.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fromPDF, nativePDFText } from '../../src/intake/pdf.js';
import { NATIVE_GARBLED } from '../../src/intake/pdf-native.js';
import { PASSWORD_CANCELLED } from '../../src/intake/common.js';

const OUTPUT = [
  '{"pages":3,"outline":[["Uno",0],["Tres",2]],"title":"Un libro"}',
  // "Capítulo 1" on a line; "speci" "fi" "c" touching; a word hyphenated at the line end.
  '{"height":792,"runs":[["Capítulo 1",72,700,60,12,0],["speci",72,680,25,10,0],["fi",97,680,10,10,0],["c",107,680,5,10,0],["un exam-",72,660,40,10,0],["ple",72,640,15,10,0]]}',
  '{"height":792,"runs":[]}',
  // Two columns on one baseline: the end-of-line mark keeps them apart.
  '{"height":792,"runs":[["izquierda",72,700,40,10,1],["derecha",300,700,40,10,0],["abajo",72,700,30,10,0]]}',
].join('\n');

test('the helper\'s runs become text through the same line rebuilding and cleaning', () => {
  assert.deepEqual(nativePDFText(`${OUTPUT}\n`), {
    text: 'Capítulo 1\nspecific\nun example\nizquierda\nderecha abajo',
    chapterStarts: [0, 5], chapterTitles: ['Uno', 'Tres'],
  });
  // A cut or garbled output is refused, not read short.
  const page = '{"height":792,"runs":[]}';
  for (const bad of ['', `{"pages":3}\n${page}\n${page}`, 'nada', '{"pages":1}\n{}', '{"pages":1}\n[]', `{"pages":1}\n{"height":792,"runs":[["a",1`]) {
    assert.throws(() => nativePDFText(bad), { message: NATIVE_GARBLED }, JSON.stringify(bad));
  }
});

function fakeHost(answer) {
  const calls = [];
  const files = new Map();
  const host = {
    calls,
    files,
    path: { appCacheDir: async () => '/cache', join: async (...p) => p.join('/') },
    fs: {
      writeBinaryFile: async ({ path, contents }) => { calls.push(['write', path]); files.set(path, contents); },
      removeFile: async (path) => { calls.push(['remove', path]); files.delete(path); },
    },
    core: { invoke: async (cmd, args) => { calls.push([cmd, args.path, [...files.get(args.path)]]); return answer(args); } },
  };
  return host;
}

async function withHost(host, fn) {
  globalThis.__QUORIN__ = host;
  try {
    return await fn();
  } finally {
    delete globalThis.__QUORIN__;
  }
}

const file = { arrayBuffer: async () => new Uint8Array([37, 80, 68, 70]).buffer };

test('inside the host the file is read natively and removed; failures and a missing helper', async () => {
  let host = fakeHost(() => OUTPUT);
  const doc = await withHost(host, () => fromPDF(file));
  assert.deepEqual(doc, { ...nativePDFText(OUTPUT), title: 'Un libro' }, 'the Info Title comes with the text');
  const path = host.calls[0][1];
  assert.match(path, /^\/cache\/pdf-\d+-[0-9a-f]{8}-\w+\.pdf$/);
  assert.deepEqual(host.calls, [['write', path], ['pdf_text', path, [37, 80, 68, 70]], ['remove', path]]);

  // The host's coded failures reach the reader in PDF.js's words (no password asked
  // for here).
  host = fakeHost(() => Promise.reject(Object.assign(new Error('pdf_password'), { code: 'pdf_password', details: {} })));
  await assert.rejects(withHost(host, () => fromPDF(file)), /^Error: No password given$/);
  assert.equal(host.files.size, 0);

  // No helper beside the host: PDF.js reads the file (absent here, so its own message).
  host = fakeHost(() => null);
  await assert.rejects(withHost(host, () => fromPDF(file)), /No se pudo cargar el lector de PDF/);
  assert.equal(host.files.size, 0);
});

test('page lines in the host\'s reports are rebuilt as they come, only for this load; none may go missing', async () => {
  // The page's global object receives the host's events.
  const events = new EventTarget();
  globalThis.addEventListener = events.addEventListener.bind(events);
  globalThis.removeEventListener = events.removeEventListener.bind(events);
  const report = (detail) => events.dispatchEvent(Object.assign(new Event('quorin-progress'), { detail }));
  try {
    const [head, ...pages] = OUTPUT.split('\n');
    // The first page in one report, the next two in another, nothing left for the answer.
    const streamed = (args, second = pages.slice(1)) => {
      report({ id: 'otra carga', done: 9, total: 9, lines: '[["ajeno",0,0,1,1,0]]\n' });
      report({ id: args.task, done: 1, total: 3, lines: `${pages[0]}\n` });
      report({ id: args.task, done: 3, total: 3, lines: second.map((l) => `${l}\n`).join('') });
    };
    let host = fakeHost(() => `${head}\n`);
    const invoke = host.core.invoke;
    let task;
    host.core.invoke = async (cmd, args) => {
      task = args.task;
      streamed(args);
      return invoke(cmd, args);
    };
    const seen = [];
    const doc = await withHost(host, () => fromPDF(file, { onProgress: (done, total) => seen.push([done, total]) }));
    assert.equal(doc.text, nativePDFText(OUTPUT).text);
    report({ id: task, done: 3, total: 3, lines: '' }); // after the load: no longer heard
    assert.deepEqual(seen, [[1, 3], [3, 3]]);

    // A page line lost on the way, or one that is not a page's runs: refused.
    for (const second of [pages.slice(2), ['{}', pages[2]]]) {
      host = fakeHost(() => `${head}\n`);
      const plain = host.core.invoke;
      host.core.invoke = async (cmd, args) => {
        streamed(args, second);
        return plain(cmd, args);
      };
      await assert.rejects(withHost(host, () => fromPDF(file)), { message: NATIVE_GARBLED });
    }
  } finally {
    delete globalThis.addEventListener;
    delete globalThis.removeEventListener;
  }
});

test('an abort ends the wait for the helper at once and still removes the file', async () => {
  let finish;
  const host = fakeHost(() => new Promise((resolve) => { finish = resolve; }));
  const abort = new AbortController();
  const load = withHost(host, () => fromPDF(file, { signal: abort.signal }));
  while (!finish) await new Promise((r) => setTimeout(r, 1));
  abort.abort(new DOMException('cancelado', 'AbortError'));
  await assert.rejects(load, { name: 'AbortError' });
  assert.equal(host.files.size, 0);
  finish(OUTPUT);
});

test('an abort while the host reads a picked file where it lies cancels that read\'s task', async () => {
  const picked = { name: 'libro.pdf', size: 4, lastModified: 1700000000000, arrayBuffer: file.arrayBuffer };
  let finish;
  const host = fakeHost(() => OUTPUT);
  host.core.invoke = async (cmd, args) => {
    host.calls.push([cmd, args.task]);
    return new Promise((resolve) => { finish = resolve; });
  };
  host.core.cancel = async (task) => { host.calls.push(['cancel', task]); };
  const abort = new AbortController();
  const load = withHost(host, () => fromPDF(picked, { signal: abort.signal }));
  while (!finish) await new Promise((r) => setTimeout(r, 1));
  abort.abort(new DOMException('cancelado', 'AbortError'));
  await assert.rejects(load, { name: 'AbortError' });
  const [[, id]] = host.calls;
  assert.ok(id);
  assert.deepEqual(host.calls, [['pdf_text', id], ['cancel', id]]);
  finish(OUTPUT);
});

test('a file picked in the host\'s own dialog is read where it lies; one the host does not know is handed over', async () => {
  const picked = { name: 'libro.pdf', size: 4, lastModified: 1700000000000, arrayBuffer: file.arrayBuffer };
  const described = { name: 'libro.pdf', size: 4, lastModified: 1700000000000 };
  // Known to the host: nothing is written into the cache directory.
  let host = fakeHost(() => OUTPUT);
  host.core.invoke = async (cmd, args) => {
    host.calls.push([cmd, args.picked]);
    return OUTPUT;
  };
  let doc = await withHost(host, () => fromPDF(picked));
  assert.equal(doc.text, nativePDFText(OUTPUT).text);
  assert.deepEqual(host.calls, [['pdf_text', described]]);

  // Not known (the answer false): written, read there and removed, as any other file.
  host = fakeHost(() => OUTPUT);
  const plain = host.core.invoke;
  host.core.invoke = async (cmd, args) => {
    if (!args.picked) return plain(cmd, args);
    host.calls.push([cmd, args.picked]);
    return false;
  };
  doc = await withHost(host, () => fromPDF(picked));
  assert.equal(doc.text, nativePDFText(OUTPUT).text);
  assert.deepEqual(host.calls.map((c) => c[0]), ['pdf_text', 'write', 'pdf_text', 'remove']);
  assert.equal(host.files.size, 0);
});

test('a locked PDF is read again with each password the reader gives, until it opens or the question is cancelled', async () => {
  // The bridge rejects with the host's coded failure.
  const locked = () => Promise.reject(Object.assign(new Error('pdf_password'), { code: 'pdf_password', details: { code: 'pdf_password' } }));
  const host = fakeHost((args) => (args.password === 'secreto' ? OUTPUT : locked()));
  const questions = [];
  const answers = ['mal', 'secreto'];
  const askPassword = async (q) => { questions.push(q); return answers.shift(); };
  const doc = await withHost(host, () => fromPDF(file, { askPassword }));
  assert.equal(doc.text.split('\n')[0], 'Capítulo 1');
  assert.deepEqual(questions, [{ wrong: false }, { wrong: true }]);
  assert.equal(host.calls.filter(([cmd]) => cmd === 'pdf_text').length, 3);
  assert.equal(host.files.size, 0);

  const cancelled = fakeHost(locked);
  await assert.rejects(withHost(cancelled, () => fromPDF(file, { askPassword: async () => null })), { name: PASSWORD_CANCELLED });
  assert.equal(cancelled.files.size, 0);
  // Other refusals are not a password question.
  const broken = fakeHost(() => Promise.reject('Invalid PDF structure.'));
  await assert.rejects(withHost(broken, () => fromPDF(file, { askPassword: () => assert.fail('asked') })), (e) => e === 'Invalid PDF structure.');
});
