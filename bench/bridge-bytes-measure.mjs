// File bytes across the desktop bridge: 200 MB written through
// __QUORIN__.fs.writeBinaryFile and read back through readBinaryFile in the real
// window, in turns from a quiet machine; the median times and the host's peak
// resident memory over the turns, against its resident memory before them.
// Targets: the round trip under 5 s, the host's peak growth under twice the bytes.
// Figures go to stdout and bench/out/bridge-bytes.json.
import { writeFile, mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { settle } from './settle.mjs';
import { startHost, peakMemory, resetPeakMemory, ROOT } from '../host/tests/e2e/harness.mjs';
import { median } from './stats.mjs';

const TURNS = Number(process.env.TURNS || 3);
const MB = 200;
const TARGET_MS = 5000;

const host = await startHost();
let result;
try {
  const path = join(host.cacheDir, 'bench.bin');
  await host.evaluate(async (size) => {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i++) bytes[i] = Math.imul(i, 2654435761) >>> 24;
    window.__benchBytes = bytes;
  }, MB * 2 ** 20);
  const hostPid = host.hostPid();
  const before = peakMemory(hostPid);
  await resetPeakMemory(hostPid);
  const turns = [];
  for (let t = 0; t < TURNS; t++) {
    await settle();
    turns.push(await host.evaluate(async (p) => {
      const t0 = performance.now();
      await window.__QUORIN__.fs.writeBinaryFile({ path: p, contents: window.__benchBytes });
      const t1 = performance.now();
      const back = await window.__QUORIN__.fs.readBinaryFile(p);
      const t2 = performance.now();
      if (back.length !== window.__benchBytes.length) throw new Error('short read');
      return { writeMs: t1 - t0, readMs: t2 - t1 };
    }, path));
  }
  const peak = peakMemory(hostPid);
  result = {
    megabytes: MB,
    turns: TURNS,
    writeMs: Math.round(median(turns.map((t) => t.writeMs))),
    readMs: Math.round(median(turns.map((t) => t.readMs))),
    roundTripMs: Math.round(median(turns.map((t) => t.writeMs + t.readMs))),
    hostRssBeforeMB: Math.round(before / 2 ** 20),
    hostPeakRssMB: Math.round(peak / 2 ** 20),
  };
} finally {
  await host.close();
}

const growth = result.hostPeakRssMB - result.hostRssBeforeMB;
const fast = result.roundTripMs < TARGET_MS;
const lean = growth < 2 * MB;
console.log(`Bridge bytes, ${MB} MB: write ${result.writeMs} ms, read ${result.readMs} ms, round trip ${result.roundTripMs} ms`
  + ` (target < ${TARGET_MS}: ${fast ? 'met' : 'NOT met'}); host peak RSS ${result.hostPeakRssMB} MB from`
  + ` ${result.hostRssBeforeMB} MB, +${growth} MB (target < ${2 * MB}: ${lean ? 'met' : 'NOT met'})`);
await mkdir(join(ROOT, 'bench/out'), { recursive: true });
await writeFile(join(ROOT, 'bench/out/bridge-bytes.json'), `${JSON.stringify(result, null, 2)}\n`);
if (!fast || !lean) process.exitCode = 1;
