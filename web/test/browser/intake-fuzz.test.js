// Damaged copies of the fixtures (truncated, bytes flipped; fixed seed) through
// Loaders.loadFile in Chromium: every load must settle, a failure with a message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchIntake, inPage } from './intake-support.js';

let h;
before(async () => { h = await launchIntake(); });
after(async () => { await h?.close(); });

const FIXTURES = ['epub/book.epub', 'epub/counts.epub', 'pdf/text.pdf'];
const COPIES = 200; // per fixture
const BOUND_MS = 10000; // far above any real load of these small files

for (const name of FIXTURES) {
  test(`every damaged copy of ${name} settles`, async () => {
    const r = await inPage(h.page, async ({ name, copies, bound, seed }) => {
      // mulberry32
      let s = seed >>> 0;
      const rand = () => {
        s = (s + 0x6d2b79f5) >>> 0;
        let t = s;
        t = Math.imul(t ^ (t >>> 15), t | 1);
        t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
        return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
      };
      const original = new Uint8Array(await fixture(name));
      const fileName = name.split('/').pop();
      const mutants = [];
      for (let k = 0; k < copies; k++) {
        if (k % 3 === 0) {
          mutants.push(original.slice(0, Math.floor(rand() * original.length)));
        } else {
          const bytes = original.slice();
          const flips = 1 + Math.floor(rand() * 8);
          for (let f = 0; f < flips; f++) bytes[Math.floor(rand() * bytes.length)] ^= 1 + Math.floor(rand() * 255);
          mutants.push(bytes);
        }
      }
      const out = { ok: 0, failed: 0, hung: [], noMessage: [], slowest: 0 };
      const loadOne = async (k) => {
        const t0 = performance.now();
        let timer;
        const outcome = await Promise.race([
          intake.Loaders.loadFile(new File([mutants[k]], fileName)).then(() => 'ok', (e) => e),
          new Promise((r) => { timer = setTimeout(() => r('hung'), bound); }),
        ]);
        clearTimeout(timer);
        out.slowest = Math.max(out.slowest, performance.now() - t0);
        if (outcome === 'ok') out.ok++;
        else if (outcome === 'hung') out.hung.push(k);
        else {
          out.failed++;
          const message = outcome && typeof outcome.message === 'string' ? outcome.message : String(outcome);
          if (!message.trim()) out.noMessage.push(k);
        }
      };
      // Two loads under way at once, as when a second file is chosen during a load.
      let next = 0;
      const runner = async () => { while (next < copies) await loadOne(next++); };
      await Promise.all([runner(), runner()]);
      // The untouched file still loads afterwards.
      const doc = await intake.Loaders.loadFile(new File([original], fileName));
      out.intact = doc.text.length > 0;
      return out;
    }, { name, copies: COPIES, bound: BOUND_MS, seed: 20240101 + name.length });
    assert.equal(r.error, undefined);
    const { hung, noMessage, intact, ok, failed, slowest } = r.value;
    assert.deepEqual(hung, [], `copies that never settled (slowest ${Math.round(slowest)} ms)`);
    assert.deepEqual(noMessage, []);
    assert.equal(ok + failed, COPIES);
    assert.equal(intact, true);
  });
}
