// The page services from the page: cache directory, join, scoped file access, command
// rejections, and alert/confirm answered through native dialogs pressed with xdotool.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, statSync } from 'node:fs';
import { readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { startHost } from './harness.mjs';

let host;
before(async () => { host = await startHost(); });
after(async () => { await host?.close(); });

// Calls one bridge operation in the page; rejections come back as { rejection, type }.
async function call(fn, ...args) {
  try {
    return { value: await host.evaluate(fn, ...args) };
  } catch (e) {
    if (!('rejection' in e)) throw e;
    return { rejection: e.rejection, type: e.type };
  }
}

test('the cache directory exists from start-up and join builds paths in it', async () => {
  const dir = await host.evaluate(() => window.__QUORIN__.path.appCacheDir());
  assert.equal(dir, host.cacheDir);
  assert.ok(statSync(dir).isDirectory());
  // The scope's temporary folder is ours alone.
  assert.equal(statSync(host.tempDir).mode & 0o777, 0o700);
  const joined = await host.evaluate((d) => window.__QUORIN__.path.join(d, 'in-1700000000000.mobi'), dir);
  assert.equal(joined, join(dir, 'in-1700000000000.mobi'));
  const lone = await host.evaluate(() => window.__QUORIN__.path.join('a\ud800', 'b'));
  assert.equal(lone, 'a\ufffd/b', 'a lone surrogate reaches the host as U+FFFD');
});

test('files are written, replaced, read back and removed as exact bytes', async () => {
  const file = join(host.cacheDir, 'in-1.mobi');
  const size = await host.evaluate(async (path) => {
    const { fs } = window.__QUORIN__;
    const big = new Uint8Array(3 * 1024 * 1024).map((_, i) => (i * 7) & 255);
    await fs.writeBinaryFile({ path, contents: big });
    const back = await fs.readBinaryFile(path);
    if (!(back instanceof Uint8Array) || back.length !== big.length || back.some((b, i) => b !== big[i])) {
      throw 'large round trip differs';
    }
    await fs.writeBinaryFile({ path, contents: new Uint8Array([0, 1, 254, 255]).buffer });
    return (await fs.readBinaryFile(path)).length;
  }, file);
  assert.equal(size, 4);
  assert.deepEqual([...(await readFile(file))], [0, 1, 254, 255]);

  await writeFile(join(host.tempDir, '.hidden'), 'from the test');
  const hidden = await host.evaluate(async (path) => new TextDecoder().decode(await window.__QUORIN__.fs.readBinaryFile(path)),
    join(host.tempDir, '.hidden'));
  assert.equal(hidden, 'from the test');

  assert.deepEqual(await call((p) => window.__QUORIN__.fs.removeFile(p), file), { value: null });
  assert.equal(existsSync(file), false);
  const again = await call((p) => window.__QUORIN__.fs.removeFile(p), file);
  assert.equal(again.type, 'string');
  assert.match(again.rejection, /No such file or directory \(os error 2\)/);
});

test('paths outside the scope are refused with a plain-text rejection', async () => {
  // Another program's file in the shared temporary directory (such as /tmp/krb5cc_0).
  await writeFile(join(host.dirs.tmp, 'krb5cc_0'), 'ticket');
  const outside = [
    join(host.dirs.tmp, 'krb5cc_0'),
    join(host.cacheDir.toUpperCase(), 'x.epub'),
    join(host.cacheDir, 'sub', 'x.epub'),
    join(host.dirs.data, 'x.epub'),
    '/etc/hostname',
  ];
  for (const path of outside) {
    for (const op of ['write', 'read', 'remove']) {
      const r = await call(async (p, o) => {
        const { fs } = window.__QUORIN__;
        if (o === 'write') return fs.writeBinaryFile({ path: p, contents: new Uint8Array([1]) });
        if (o === 'read') return fs.readBinaryFile(p);
        return fs.removeFile(p);
      }, path, op);
      assert.deepEqual(r, { rejection: `path not allowed on the configured scope: ${path}`, type: 'string' }, `${op} ${path}`);
    }
  }
  assert.equal(existsSync(join(host.cacheDir, 'sub')), false);
  assert.equal(existsSync(join(host.dirs.data, 'x.epub')), false);
});

test('commands: unknown or differently-cased names and missing arguments are rejected', async () => {
  const invoke = (name, args) => call((n, a) => window.__QUORIN__.core.invoke(n, a), name, args);
  assert.deepEqual(await invoke('Ebook_convert', { input: 'a', output: 'b' }),
    { rejection: 'command Ebook_convert not found', type: 'string' });
  assert.deepEqual(await invoke('ebook_convert', { output: 'b' }),
    { rejection: 'invalid args `input` for command `ebook_convert`: missing required key input', type: 'string' });
});

test('alert settles only once dismissed; confirm answers OK with true and Escape with false', async () => {
  await host.execute(`window.__answers = [];
    alert('Mensaje de prueba: ñandú').then((v) => __answers.push(['alert', v === undefined]));`);
  await host.waitForDialog();
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(await host.execute('return __answers'), [], 'alert settled before the dialog was dismissed');
  await host.screenshotScreen('alert.png');
  await host.answerDialog('Return');
  await host.waitFor('__answers.length === 1');

  await host.execute(`confirm('¿Reanudar desde el último punto guardado?').then((v) => __answers.push(['confirm', v]));`);
  await host.answerDialog('Return');
  await host.waitFor('__answers.length === 2');
  await host.execute(`confirm('¿Otra vez?').then((v) => __answers.push(['confirm', v]));`);
  await host.answerDialog('Escape');
  await host.waitFor('__answers.length === 3');
  assert.deepEqual(await host.execute('return __answers'), [['alert', true], ['confirm', true], ['confirm', false]]);
});
