// Waits until the machine is quiet (all its cores together use less than `busy`
// of one core over `windowMs`) or `maxMs` have passed. Timed turns start from a
// quiet machine, so that work left over from the previous turn (a browser's
// garbage collection, a worker shutting down) is not charged to the next one.
// Resolves to the time waited, or -1 when the machine never became quiet.
import { readFileSync } from 'node:fs';
import { cpus } from 'node:os';

function cpuTimes() {
  const fields = readFileSync('/proc/stat', 'utf8').split('\n', 1)[0].trim().split(/\s+/).slice(1).map(Number);
  return { idle: fields[3] + fields[4], total: fields.reduce((a, b) => a + b, 0) };
}

export async function settle({ busy = 0.05, windowMs = 300, maxMs = 10000 } = {}) {
  const cores = cpus().length;
  const t0 = Date.now();
  while (Date.now() - t0 < maxMs) {
    const a = cpuTimes();
    await new Promise((resolve) => setTimeout(resolve, windowMs));
    const b = cpuTimes();
    const used = (1 - (b.idle - a.idle) / Math.max(1, b.total - a.total)) * cores;
    if (used < busy) return Date.now() - t0;
  }
  return -1;
}
