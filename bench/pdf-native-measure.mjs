// The desktop's native PDF text path against poppler's pdftotext on the same file,
// in turns from a quiet machine (the anchor timed just before and just after ours,
// as in the intake benchmark), for a book and a typeset technical book made by
// calibre and our writer's flat and nested 2,000-page files:
//  - helper: quorin-pdf-text run directly plus the page's rebuilding of its output
//    (in node);
//  - window: in the real host, from the file choice (the file input's change event)
//    to the document's first word on screen.
// Also the words read against `pdftotext -raw`'s. Target: window ≤ 1.5× pdftotext.
// Figures go to stdout and bench/out/pdf-native.json.
import { execFile } from 'node:child_process';
import { writeFile } from 'node:fs/promises';
import { performance } from 'node:perf_hooks';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { makeInputs, OUT } from './intake-inputs.mjs';
import { settle } from './settle.mjs';
import { startHost } from '../host/tests/e2e/harness.mjs';
import { nativePDFText } from '../web/src/intake/pdf.js';

const HELPER = fileURLToPath(new URL('../host/build/quorin-pdf-text', import.meta.url));
const TURNS = Number(process.env.TURNS || 5);
const TARGET = 1.5;
const run = promisify(execFile);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const words = (t) => t.split(/\s+/).filter(Boolean).length;

async function timed(fn) {
  const t0 = performance.now();
  const value = await fn();
  return { ms: performance.now() - t0, value };
}
const pdftotext = async (path) => (await timed(() => run('pdftotext', [path, '/dev/null']))).ms;

// Runs `ours` in turns between two anchor runs; the ratio of each turn against the
// mean of its two anchors, median over the turns.
async function inTurns(path, ours) {
  const turns = [];
  for (let t = 0; t < TURNS; t++) {
    await settle();
    const before = await pdftotext(path);
    await settle();
    const ms = await ours();
    await settle();
    const anchor = (before + await pdftotext(path)) / 2;
    turns.push({ ms, anchor });
  }
  return {
    ms: Math.round(median(turns.map((t) => t.ms))),
    pdftotextMs: Math.round(median(turns.map((t) => t.anchor))),
    ratio: +median(turns.map((t) => t.ms / t.anchor)).toFixed(2),
  };
}

const inputs = await makeInputs();
const FILES = {
  'book made by calibre': inputs.pdfBook,
  'typeset book made by calibre from HTML': inputs.pdfTypeset,
  'our writer, flat page tree': inputs.pdf,
  'our writer, nested page tree': inputs.pdfNested,
};
const results = {};

for (const [label, path] of Object.entries(FILES)) {
  let text = '';
  const helper = await inTurns(path, async () => {
    const r = await timed(async () => nativePDFText((await run(HELPER, [path], { maxBuffer: 1 << 30 })).stdout));
    text = r.value;
    return r.ms;
  });
  const raw = words((await run('pdftotext', ['-raw', path, '-'], { maxBuffer: 1 << 30 })).stdout);
  results[label] = { helper, words: words(text), pdftotextRawWords: raw };
}

const host = await startHost();
try {
  await host.execute(`
    window.confirm = () => Promise.resolve(false);
    window.alert = (t) => { window.__benchFailure = String(t); };
    document.getElementById('fileInput').addEventListener('change', () => { window.__chosenAt = performance.now(); }, true);
    new MutationObserver(() => { window.__shownAt = performance.now(); })
      .observe(document.getElementById('pivotChar'), { childList: true, characterData: true, subtree: true });`);
  for (const [label, path] of Object.entries(FILES)) {
    results[label].window = await inTurns(path, async () => {
      await host.execute('window.__chosenAt = 0; window.__shownAt = 0; window.__benchFailure = null;');
      await host.sendFile('#fileInput', path);
      await host.waitFor(`window.__benchFailure || (window.__shownAt > window.__chosenAt && window.__chosenAt > 0
        && document.getElementById('docName').textContent === ${JSON.stringify(path.split('/').pop())})`, 300000);
      const r = await host.execute('return [window.__benchFailure, window.__shownAt - window.__chosenAt]');
      if (r[0]) throw new Error(`${label}: ${r[0]}`);
      // The next file must show a change again: clear the reader in between.
      await host.execute("document.getElementById('btnClear').click();");
      return r[1];
    });
  }
} finally {
  await host.close();
}

let met = true;
for (const [label, r] of Object.entries(results)) {
  const ok = r.window.ratio <= TARGET;
  met &&= ok;
  console.log(`PDF native, ${label}: helper + rebuilding ${r.helper.ms} ms (${r.helper.ratio}× pdftotext ${r.helper.pdftotextMs} ms);`
    + ` file choice to first word in the window ${r.window.ms} ms (${r.window.ratio}× pdftotext ${r.window.pdftotextMs} ms,`
    + ` target ≤ ${TARGET}: ${ok ? 'met' : 'NOT met'}); words ${r.words}, pdftotext -raw ${r.pdftotextRawWords}`);
}
await writeFile(`${OUT}pdf-native.json`, `${JSON.stringify(results, null, 2)}\n`);
if (!met) process.exitCode = 1;
