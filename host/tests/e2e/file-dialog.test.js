// The host's own file dialog, as a user meets it: the host runs without WebDriver
// (which would answer the page's file requests itself), the open button is pressed
// from the keyboard and a PDF's path is typed into the dialog. The host then reads
// the picked file where it lies: its PDF helper runs on that path, and no copy of
// the file goes through the cache directory.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { EXE, freshDirs, hostEnv, watchPdfHandOver } from './harness.mjs';
import { makePDF } from '../../../web/test/fixtures/make-pdf.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function windowsNamed(name) {
  try {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', name], { timeout: 15000 });
    return stdout.trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

const xdotool = (...args) => run('xdotool', args, { timeout: 15000 });

let root;
let child;
after(async () => {
  child?.kill('SIGTERM');
  if (root) await rm(root, { recursive: true, force: true });
});

test('a PDF picked in the file dialog is read where it lies, without a copy', { timeout: 120000 }, async () => {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: run the desktop tests under xvfb-run');
  const dirs = await freshDirs();
  root = dirs.root;
  const picked = join(root, 'elegido.pdf');
  await writeFile(picked, makePDF(Array.from({ length: 400 }, (_, k) => [{ x: 56, y: 700, text: `página ${k + 1}` }])));
  child = spawn(EXE, [], { stdio: 'ignore', env: hostEnv(dirs, { automation: false }) });
  const cacheDir = join(dirs.cache, 'com.quorin.reader');

  const watch = watchPdfHandOver(child.pid, cacheDir);
  try {
    let end = Date.now() + 30000;
    let main;
    while (!([main] = await windowsNamed('^Quorin Reader$')).length || !main) {
      assert.ok(Date.now() < end, 'the window did not open');
      await sleep(100);
    }
    // The open button is the page's first control; until the page has loaded, the
    // keys do nothing, so they are pressed again until the dialog opens.
    end = Date.now() + 30000;
    let dialog;
    for (;;) {
      await xdotool('windowfocus', '--sync', main);
      await xdotool('key', '--clearmodifiers', 'Tab', 'Return');
      await sleep(500);
      [dialog] = await windowsNamed('^Abrir documento$');
      if (dialog) break;
      assert.ok(Date.now() < end, 'the file dialog did not open');
      await xdotool('key', '--clearmodifiers', 'Escape');
    }
    await xdotool('windowfocus', '--sync', dialog);
    await xdotool('key', '--clearmodifiers', 'ctrl+l');
    await xdotool('type', '--delay', '5', picked);
    await sleep(300);
    await xdotool('key', '--clearmodifiers', 'Return');
    end = Date.now() + 60000;
    while (!watch.helperArgs.size) {
      assert.ok(Date.now() < end, 'the PDF helper never ran');
      await sleep(20);
    }
    await sleep(1000);
  } finally {
    watch.stop();
  }
  assert.deepEqual([...watch.helperArgs], [picked]);
  assert.deepEqual([...watch.handedOver], []);
});
