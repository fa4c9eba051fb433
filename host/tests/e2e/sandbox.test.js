// The web process that renders the page and parses every book runs in WebKit's
// bubblewrap sandbox: a mount namespace of its own, in which a file of the user's
// home is not there. The host's files are private to the user. Where bubblewrap
// cannot run, the host says so in one line and goes on without the sandbox.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readlinkSync, statSync, readdirSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { freshDirs, isWebProcess, startHost } from './harness.mjs';

const NOTICE = /^quorin-reader: aviso: la página se ejecuta sin el aislamiento de WebKit \(.+\)$/m;

// Every file and folder below `dir`, with its permission bits.
function modes(dir) {
  const out = [];
  for (const name of readdirSync(dir, { recursive: true })) {
    const path = join(dir, name);
    out.push([path, statSync(path).mode & 0o777, statSync(path).isDirectory()]);
  }
  return out;
}

test('the web process is sandboxed: its own mount namespace, no home files; the host\'s files are private', async () => {
  const dirs = await freshDirs();
  const home = join(dirs.root, 'home');
  await mkdir(home);
  const planted = join(home, 'secreto.txt');
  await writeFile(planted, 'privado');
  const host = await startHost({ dirs, env: { HOME: home } });
  try {
    const web = host.pids().find(isWebProcess);
    assert.ok(web, 'no web process');
    assert.notEqual(readlinkSync(`/proc/${web}/ns/mnt`), readlinkSync(`/proc/${host.hostPid()}/ns/mnt`));
    assert.ok(existsSync(planted));
    assert.equal(existsSync(`/proc/${web}/root${planted}`), false, 'the planted file is visible to the web process');
    assert.doesNotMatch(host.stderr(), NOTICE);
    // The page, its bridge and its storage work inside the sandbox.
    await host.execute('document.getElementById("btnSample").click()');
    await host.waitFor('document.getElementById("docName").textContent !== ""');
    assert.equal(await host.evaluate(() => window.__QUORIN__.path.appCacheDir()), host.cacheDir);
    await host.evaluate(() => { localStorage.setItem('quorin-sandbox-probe', '1'); });
    await host.closeWindow();
    await new Promise((r) => setTimeout(r, 500));
  } finally {
    await host.close({ keepDirs: true });
  }
  const written = [...modes(dirs.data), ...modes(dirs.cache)];
  assert.ok(written.some(([path]) => path.includes('localstorage')), 'no local storage was written');
  for (const [path, mode, isDir] of written) assert.equal(mode & 0o077, 0, `${path} is ${mode.toString(8)}${isDir ? ' (folder)' : ''}`);
});

test('where bubblewrap cannot run, one line on standard error and the page works unsandboxed', async () => {
  const host = await startHost({ env: { QUORIN_READER_BWRAP: '/bin/false' } });
  try {
    const web = host.pids().find(isWebProcess);
    assert.equal(readlinkSync(`/proc/${web}/ns/mnt`), readlinkSync(`/proc/${host.hostPid()}/ns/mnt`));
    assert.equal(host.stderr().match(new RegExp(NOTICE.source, 'gm')).length, 1);
    await host.execute('document.getElementById("btnSample").click()');
    await host.waitFor('document.getElementById("docName").textContent !== ""');
  } finally {
    await host.close();
  }
});
