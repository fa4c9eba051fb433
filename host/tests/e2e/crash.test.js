// A crashed page process does not leave the window blank: the host loads the page
// again, later each time while crashes keep coming, and after three crashes in a
// minute asks the user in a native dialog.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { isWebProcess, startHost } from './harness.mjs';

const run = promisify(execFile);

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

// Kills the current web process and waits for a new one to show the page.
async function crashAndWaitForPage(host, timeoutMs) {
  const before = host.pids().find(isWebProcess);
  assert.ok(before, 'no web process found');
  process.kill(before, 'SIGKILL');
  const end = Date.now() + timeoutMs;
  for (;;) {
    const after = host.pids().find((p) => p !== before && isWebProcess(p));
    if (after && await windowContrast(host) > 0.02) return Date.now();
    if (Date.now() > end) throw new Error('the page did not come back');
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('crashes in a row: reloads keep coming, then a dialog offers the reload', async () => {
  const host = await startHost();
  try {
    // Two crashes within a few seconds: both recover (the second used to be dropped).
    await crashAndWaitForPage(host, 30000);
    const second = Date.now();
    await crashAndWaitForPage(host, 30000);
    assert.ok(Date.now() - second >= 900, 'the second reload came without its back-off');
    // The third within the minute: no automatic reload, a native dialog instead.
    const before = host.pids().find(isWebProcess);
    process.kill(before, 'SIGKILL');
    await host.waitForDialog(20000);
    await host.screenshotScreen('crash-dialog.png');
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(host.pids().some((p) => p !== before && isWebProcess(p)), false, 'reloaded without asking');
    await host.answerDialog('Return');
    let contrast = 0;
    for (let i = 0; i < 60 && contrast <= 0.02; i++) {
      await new Promise((r) => setTimeout(r, 500));
      if (host.pids().some((p) => p !== before && isWebProcess(p))) contrast = await windowContrast(host);
    }
    assert.ok(contrast > 0.02, 'the page did not come back after the answer');
  } finally {
    await host.close();
  }
});
