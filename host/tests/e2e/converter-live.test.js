// The window while a converter runs, with a fake `ebook-convert` found on PATH whose
// behaviour each step picks: the window keeps answering and repainting, a second
// conversion is refused at once, long output stays bounded in text and dialog, a
// converter that never ends is killed at the time limit, and closing the window
// mid-conversion leaves no converter and no files behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { chmod, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startHost } from './harness.mjs';

const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The host's coded refusals, as they reach the page (which words them itself).
const BUSY = { code: 'convert_busy' };

// The fake converter: notes its pid and that of a child it leaves sleeping (both must
// die with it), writes a partial output, then does what the file `mode` says.
const FAKE = `#!/bin/sh
dir=$(dirname "$0")
echo $$ > "$dir/pid"
sleep 1000 &
echo $! > "$dir/child"
echo partial > "$2"
case $(cat "$dir/mode") in
  wait) while [ ! -e "$dir/release" ]; do sleep 0.1; done; kill $!; cp "$1" "$2"; exit 0 ;;
  noisy) i=0; while [ $i -lt 200 ]; do printf '%01000d\\n' $i; i=$((i+1)); done; head -c 100000 /dev/zero | tr '\\\\0' e >&2; kill $!; exit 1 ;;
  forever) exec sleep 1000 ;;
esac
`;

let fake;
let host;

before(async () => {
  fake = await mkdtemp(join(tmpdir(), 'quorin-fake-'));
  await writeFile(join(fake, 'ebook-convert'), FAKE);
  await chmod(join(fake, 'ebook-convert'), 0o755);
});
after(async () => {
  await host?.close();
  await rm(fake, { recursive: true, force: true });
});

async function setMode(mode) {
  for (const f of ['pid', 'child', 'release']) await rm(join(fake, f), { force: true });
  await writeFile(join(fake, 'mode'), mode);
}

const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };
// The two pids, once the fake has written both: a file can exist before its number is
// in it, and an empty one would read as pid 0 (the test's own process group).
async function pidsOfFake(ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    const pids = await Promise.all(['pid', 'child'].map(async (f) => Number(await readFile(join(fake, f), 'utf8'))));
    if (pids.every((p) => p > 0)) return pids;
    if (Date.now() > end) throw new Error(`the fake converter's pids: ${pids}`);
    await sleep(50);
  }
}
async function waitGone(pids, ms = 20000) {
  const end = Date.now() + ms;
  while (pids.some(alive)) {
    if (Date.now() > end) return false;
    await sleep(100);
  }
  return true;
}
async function waitForFile(path, ms = 30000) {
  const end = Date.now() + ms;
  while (!existsSync(path)) {
    if (Date.now() > end) throw new Error(`no ${path}`);
    await sleep(50);
  }
}

function start(limitMs) {
  const env = { PATH: `${fake}:${process.env.PATH}` };
  if (limitMs) env.QUORIN_READER_CONVERT_LIMIT_MS = String(limitMs);
  return startHost({ env });
}

// Starts a conversion from the page and leaves its outcome in window.__converted.
async function startConversion(h, name) {
  const input = join(h.cacheDir, `in-${name}.mobi`);
  const output = join(h.cacheDir, `out-${name}.epub`);
  await writeFile(input, 'libro');
  await h.execute(`window.__converted = undefined;
    window.__QUORIN__.core.invoke('ebook_convert', { input: arguments[0], output: arguments[1] })
      .then((v) => { window.__converted = { ok: true, v }; },
        (e) => { window.__converted = { ok: false, e: e.details ? { ...e.details } : e }; });`,
  input, output);
  return { input, output };
}

const pngSize = (png) => ({ width: png.readUInt32BE(16), height: png.readUInt32BE(20) });

test('while a conversion runs the window answers, repaints after a resize and refuses a second one', async () => {
  host = await start();
  await setMode('wait');
  const { output } = await startConversion(host, 'a');
  await waitForFile(join(fake, 'child'));

  const times = [];
  for (let i = 0; i < 7; i++) {
    const t0 = performance.now();
    await host.execute('return document.title');
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  assert.ok(times[3] < 200, `script round trips took ${times.map(Math.round).join(', ')} ms`);

  const second = join(host.cacheDir, 'in-a2.mobi');
  await writeFile(second, 'otro libro');
  const t0 = performance.now();
  const refused = await host.evaluate((input, output) => window.__QUORIN__.core.invoke('ebook_convert', { input, output })
    .then(() => 'resolved', (e) => (e.details ? { ...e.details } : e)), second, join(host.cacheDir, 'out-a2.epub'));
  assert.deepEqual(refused, BUSY);
  assert.ok(performance.now() - t0 < 5000, 'the refusal came at once');

  await run('xdotool', ['windowsize', String(host.windowId), '900', '600'], { timeout: 15000 });
  await host.waitFor('window.innerWidth === 900 && window.innerHeight === 600', 20000);
  assert.deepEqual(pngSize(await host.screenshot()), { width: 900, height: 600 });
  assert.equal(await host.execute('return window.__converted === undefined'), true, 'still converting');

  await writeFile(join(fake, 'release'), '');
  await host.waitFor('window.__converted !== undefined', 30000);
  assert.deepEqual(await host.execute('return window.__converted'), { ok: true, v: null });
  assert.equal(await readFile(output, 'utf8'), 'libro');
  // Its turn is over: another conversion may start.
  await setMode('noisy');
  await startConversion(host, 'b');
  await host.waitFor('window.__converted !== undefined', 60000);
});

test('long converter output: a bounded failure text, a dialog inside the window, no output copy left', async () => {
  const failed = await host.execute('return window.__converted');
  assert.equal(failed.ok, false);
  // The converter's code, and a bounded part of its output for the page to show.
  assert.equal(failed.e.code, 'convert_failed');
  assert.equal(failed.e.exit, 1);
  const shown = `${failed.e.stdout}\n${failed.e.stderr}`;
  const lines = shown.split('\n');
  assert.ok(lines.length <= 22, `${lines.length} lines`);
  assert.ok(shown.length < 8000, `${shown.length} characters`);
  assert.ok(!existsSync(join(host.cacheDir, 'out-b.epub')), 'the failed conversion\'s output is removed');
  assert.ok(await waitGone(await pidsOfFake()));

  // The text the page words from it, in the host's dialog.
  await host.execute('window.alert(arguments[0]); return null',
    `ebook-convert terminó con código ${failed.e.exit}\nSTDOUT:\n${failed.e.stdout}\nSTDERR:\n${failed.e.stderr}`);
  const dialog = await host.waitForDialog();
  const geometry = async (id) => {
    const { stdout } = await run('xdotool', ['getwindowgeometry', '--shell', String(id)], { timeout: 15000 });
    return Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
  };
  const [box, main] = [await geometry(dialog), await geometry(host.windowId)];
  assert.ok(box.HEIGHT <= main.HEIGHT && box.WIDTH <= main.WIDTH,
    `dialog ${box.WIDTH}×${box.HEIGHT} in a window of ${main.WIDTH}×${main.HEIGHT}`);
  await host.answerDialog('Return');
});

test('closing the window mid-conversion kills the converter and leaves no files', async () => {
  host ??= await start();
  await setMode('wait');
  await startConversion(host, 'c');
  await waitForFile(join(fake, 'child'));
  const pids = await pidsOfFake();
  const hostPid = host.hostPid();
  assert.ok(hostPid > 0);
  await host.closeWindow();
  assert.ok(await waitGone([hostPid]), 'the host ended');
  assert.ok(await waitGone(pids), 'the converter and its child are gone');
  // This conversion's two files (earlier steps left theirs for the page to remove).
  const left = (await readdir(host.cacheDir)).filter((f) => /^(in|out)-c\./.test(f));
  assert.deepEqual(left, []);
  await host.close();
  host = null;
});

test('a converter that never ends is killed at the time limit', async () => {
  await host?.close(); // an earlier step that failed may have left its window open
  host = await start(3000);
  await setMode('forever');
  const t0 = Date.now();
  await startConversion(host, 'd');
  await host.waitFor('window.__converted !== undefined', 60000);
  assert.deepEqual(await host.execute('return window.__converted'),
    { ok: false, e: { code: 'convert_timed_out', limitMs: 3000 } });
  assert.ok(Date.now() - t0 >= 2500);
  assert.ok(await waitGone(await pidsOfFake()), 'the converter and its child are gone');
  assert.ok(!existsSync(join(host.cacheDir, 'out-d.epub')));
});
