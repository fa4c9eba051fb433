import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openDroppedFile, openLaunchFile, wireFileDrop, DROP_UNREADABLE, LAUNCH_UNREADABLE } from '../../src/ui/outside-files.js';
import { NO_INPUT } from '../../src/ui/messages.js';
import { Loaders, UNSUPPORTED } from '../../src/intake/loaders.js';
import { FILE_TOO_LARGE, TXT_TOO_LARGE } from '../../src/intake/limits.js';

function launchPage(offer, fetchImpl) {
  const log = [];
  const host = { core: { launchFile: async () => { log.push(['asked']); return offer; } } };
  const fetch = async (url) => { log.push(['fetch', url]); return fetchImpl(url); };
  const openFile = async (file) => log.push(['open', file.name, file.size, Buffer.from(await file.arrayBuffer()).toString(), file.lastModified]);
  const showMessage = async (text) => log.push(['message', text]);
  const { checkBeforeReading, fileOfOffer } = Loaders;
  return { log, run: () => openLaunchFile({ host, fetch, openFile, showMessage, checkBeforeReading, fileOfOffer }) };
}

test('the launch file: opened as a named file, or the reason shown, and nothing without an offer', async () => {
  const ok = async () => new Response('hola mundo');
  const cases = [
    [{ url: 'app://reader/launch/t', name: 'Libro «1».txt', size: 10, modified: 1700000000123 }, ok,
      [['asked'], ['fetch', 'app://reader/launch/t'], ['open', 'Libro «1».txt', 10, 'hola mundo', 1700000000123]]],
    // A book is handed over while its bytes come; a body of another size than told is refused.
    [{ url: 'app://reader/launch/t', name: 'Libro.epub', size: 10, modified: 1700000000123 }, ok,
      [['asked'], ['fetch', 'app://reader/launch/t'], ['open', 'Libro.epub', 10, 'hola mundo', 1700000000123]]],
    [{ url: 'app://reader/launch/t', name: 'a.txt', size: 11 }, ok,
      [['asked'], ['fetch', 'app://reader/launch/t'], ['message', LAUNCH_UNREADABLE]]],
    // The size the host tells is judged before a byte is fetched.
    [{ url: 'app://reader/launch/t', name: 'enorme.txt', size: 2.1 * 2 ** 30 }, ok, [['asked'], ['message', TXT_TOO_LARGE]]],
    [{ url: 'app://reader/launch/t', name: 'enorme.pdf', size: 2 ** 30 + 1 }, ok, [['asked'], ['message', FILE_TOO_LARGE]]],
    [{ url: 'app://reader/launch/t', name: 'hoja.xls', size: 10 }, ok, [['asked'], ['message', UNSUPPORTED]]],
    // The host's refusal comes as a code with its reason; the page words it.
    ...[
      [{ reason: 'missing' }, 'No se pudo abrir «/x.pdf»: el archivo no existe.'],
      [{ reason: 'denied' }, 'No se pudo abrir «/x.pdf»: no hay permiso para leerlo.'],
      [{ reason: 'folder' }, 'No se pudo abrir «/x.pdf»: es una carpeta, no un archivo.'],
      [{ reason: 'not_regular' }, 'No se pudo abrir «/x.pdf»: no es un archivo normal (es un dispositivo, una tubería o un socket).'],
      [{ reason: 'system', system: 'Input/output error' }, 'No se pudo abrir «/x.pdf»: error del sistema: Input/output error.'],
      [{}, 'No se pudo abrir «/x.pdf».'],
    ].map(([why, text]) => [{ error: { code: 'open_refused', name: '/x.pdf', ...why } }, ok, [['asked'], ['message', text]]]),
    [null, ok, [['asked']]],
    [{ url: 'app://reader/launch/t', name: 'a.txt' }, async () => new Response('', { status: 404 }),
      [['asked'], ['fetch', 'app://reader/launch/t'], ['message', LAUNCH_UNREADABLE]]],
    [{ url: 'app://reader/launch/t', name: 'a.txt' }, async () => { throw new TypeError('Load failed'); },
      [['asked'], ['fetch', 'app://reader/launch/t'], ['message', LAUNCH_UNREADABLE]]],
  ];
  for (const [offer, fetchImpl, want] of cases) {
    const p = launchPage(offer, fetchImpl);
    await p.run();
    assert.deepEqual(p.log, want, JSON.stringify(offer));
  }
  // Outside the host (or with a host that has no such call) nothing is asked.
  for (const host of [undefined, {}, { core: {} }]) {
    await openLaunchFile({ host, fetch: () => assert.fail('fetched'), openFile: () => assert.fail('opened'), showMessage: () => assert.fail('shown') });
  }
});

test('drops: the first file opens, dropped text opens as a pasted text, anything else is ignored, no drop does the default', () => {
  const win = new EventTarget();
  const opened = [];
  wireFileDrop({
    win,
    openFile: (f) => opened.push(f.name),
    openText: (text, name) => opened.push([text, name]),
  });
  const drag = (type, types, files, text = '') => {
    const event = new Event(type, { cancelable: true });
    event.dataTransfer = { types, files, dropEffect: 'move', getData: (t) => (t === 'text/plain' ? text : '') };
    win.dispatchEvent(event);
    return event;
  };
  const a = new File(['x'], 'a.epub');
  const b = new File(['y'], 'b.pdf');
  const pasted = ['uno dos tres', 'Texto pegado: uno dos tres'];
  const cases = [
    // type, dataTransfer types, files, dropped text, opened after, dropEffect after
    ['dragover', ['Files'], [a], '', [], 'copy'],
    ['dragover', ['text/plain'], [], 'uno', [], 'copy'],
    ['dragover', ['text/uri-list'], [], '', [], 'none'],
    ['drop', ['Files'], [a, b], '', ['a.epub'], 'move'],
    ['drop', ['text/uri-list', 'text/plain'], [], 'uno dos tres', ['a.epub', pasted], 'move'],
    ['drop', ['text/plain'], [], '  \n ', ['a.epub', pasted], 'move'],
    ['drop', ['text/uri-list'], [], '', ['a.epub', pasted], 'move'],
  ];
  for (const [type, types, files, text, want, effect] of cases) {
    const event = drag(type, types, files, text);
    assert.equal(event.defaultPrevented, true, `${type} ${types}`);
    assert.deepEqual(opened, want);
    assert.equal(event.dataTransfer.dropEffect, effect);
  }
});

test('a text piped into the host opens as "Entrada estándar"; empty input says so and opens nothing', async () => {
  for (const [body, want] of [['uno dos tres', [['text', 'uno dos tres', 'Entrada estándar']]], [' \n', [['message', NO_INPUT]]]]) {
    const log = [];
    const host = { core: { launchFile: async () => ({ url: 'app://reader/launch/t', name: 'Entrada estándar', text: true }) } };
    const given = await openLaunchFile({
      host,
      fetch: async () => new Response(body),
      openFile: () => assert.fail('opened as a file'),
      openText: async (text, name) => log.push(['text', text, name]),
      showMessage: async (m) => log.push(['message', m]),
    });
    assert.equal(given, true);
    assert.deepEqual(log, want);
  }
});

test('a drop of a file the host keeps (no File from WebKit) has the host offer it, once, and a File is never opened twice', () => {
  const win = new EventTarget();
  const log = [];
  wireFileDrop({
    win,
    openFile: (f) => log.push(['file', f.name]),
    openText: (text) => log.push(['text', text]),
    showMessage: (m) => log.push(['message', m]),
    refusalEvent: 'report',
    openDropped: () => log.push(['host']),
  });
  const report = (detail) => win.dispatchEvent(new CustomEvent('report', { detail }));
  const drag = (type, types, files = []) => {
    const event = new Event(type, { cancelable: true });
    // A file manager offers the path as text too: it must not open as a pasted text.
    event.dataTransfer = { types, files, dropEffect: 'move', getData: (t) => (t === 'text/plain' ? '/libros/a.epub' : '') };
    win.dispatchEvent(event);
    return event.dataTransfer.dropEffect;
  };
  const zero = { name: 'zero', error: { code: 'open_refused', name: '/dev/zero', reason: 'not_regular' } };
  const refusal = 'No se pudo abrir «/dev/zero»: no es un archivo normal (es un dispositivo, una tubería o un socket).';
  const uris = ['text/uri-list', 'text/html', 'text/plain'];
  const cases = [
    // host report, drop's types, files, logged by the drop
    [{ refusals: [], file: true }, uris, [], [['host']]],
    // A WebKit that gives the File: the page opens it and does not ask the host.
    [{ refusals: [], file: true }, ['Files', ...uris], [new File(['x'], 'a.epub')], [['file', 'a.epub']]],
    // The first file refused (others may follow): its refusal, nothing read.
    [{ refusals: [zero], file: false }, uris, [], [['message', refusal]]],
    // A link from a browser: no file, the text is what was dropped.
    [{ refusals: [], file: false }, uris, [], [['text', '/libros/a.epub']]],
  ];
  for (const [detail, types, files, want] of cases) {
    report(detail);
    assert.equal(drag('dragover', types.filter((t) => t !== 'Files' || files.length)), 'copy', JSON.stringify(detail));
    log.length = 0;
    drag('drop', types, files);
    assert.deepEqual(log, want, JSON.stringify([detail, types]));
  }
  // Without a report of its own, a second drop does not take the host's file again.
  report({ refusals: [], file: true });
  drag('drop', ['text/uri-list'], []);
  log.length = 0;
  drag('drop', ['text/uri-list'], []);
  assert.deepEqual(log, []);
});

test('the dropped file the host offers opens like the launch file; a failure says so', async () => {
  const cases = [
    [{ url: 'app://reader/launch/d', name: 'a.txt', size: 4, modified: 1700000000123 }, async () => new Response('hola'),
      [['open', 'a.txt', 'hola', 1700000000123]]],
    [{ url: 'app://reader/launch/d', name: 'enorme.pdf', size: 2 ** 30 + 1 }, () => assert.fail('fetched'), [['message', FILE_TOO_LARGE]]],
    [{ url: 'app://reader/launch/d', name: 'a.txt', size: 4 }, async () => new Response('', { status: 404 }), [['message', DROP_UNREADABLE]]],
    [null, () => assert.fail('fetched'), []],
    [() => Promise.reject(new Error('bridge gone')), () => assert.fail('fetched'), [['message', DROP_UNREADABLE]]],
  ];
  for (const [offer, fetch, want] of cases) {
    const log = [];
    await openDroppedFile({
      host: { core: { droppedFile: typeof offer === 'function' ? offer : async () => offer } },
      fetch,
      openFile: async (f) => log.push(['open', f.name, await f.text(), f.lastModified]),
      showMessage: async (m) => log.push(['message', m]),
      checkBeforeReading: Loaders.checkBeforeReading,
      fileOfOffer: Loaders.fileOfOffer,
    });
    assert.deepEqual(log, want, JSON.stringify(offer));
  }
});
