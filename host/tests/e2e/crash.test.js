// A crashed page process does not leave the window blank: the host loads the page again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { promisify } from 'node:util';
import { startHost } from './harness.mjs';

const run = promisify(execFile);
const isWebProcess = (pid) => {
  try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess'); } catch { return false; }
};

// Spread of the grey levels over the window's area of the screen: 0 for a blank window.
async function windowContrast(host) {
  const shot = await host.screenshotScreen('after-crash.png');
  const { stdout } = await run('convert', [shot, '-crop', '1100x700+0+0', '-colorspace', 'Gray', '-format', '%[fx:standard_deviation]', 'info:']);
  return Number(stdout);
}

test('the page comes back after its web process is killed', async () => {
  const host = await startHost();
  try {
    const before = host.pids().find(isWebProcess);
    assert.ok(before, 'no web process found');
    assert.ok(await windowContrast(host) > 0.02, 'the page was not drawn before the crash');
    process.kill(before, 'SIGKILL');
    let after;
    for (let i = 0; i < 100 && !after; i++) {
      await new Promise((r) => setTimeout(r, 100));
      after = host.pids().find((p) => p !== before && isWebProcess(p));
    }
    assert.ok(after, 'no new web process was started');
    let contrast = 0;
    for (let i = 0; i < 30 && contrast <= 0.02; i++) {
      await new Promise((r) => setTimeout(r, 500));
      contrast = await windowContrast(host);
    }
    assert.ok(contrast > 0.02, 'the window stayed blank');
  } finally {
    await host.close();
  }
});
