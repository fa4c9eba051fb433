// The desktop's native PDF text path against poppler's pdftotext on the same file,
// in turns from a quiet machine (the anchor timed just before and just after ours,
// as in the intake benchmark), for a book and a typeset technical book made by
// calibre and our writer's flat and nested 2,000-page files:
//  - helper: quorin-pdf-text run directly plus the page's rebuilding of its output
//    (in node);
//  - window: in the real host, from the file choice (the file input's change event)
//    to the document's first word on screen.
// Also the words read against `pdftotext -raw`'s. Target: window ≤ 1.5× pdftotext.
// Then two PDF bombs opened in the window (a 1 MB file whose page content inflates
// to 1 GB of spaces, and one whose content inflates to 200 MB of text operators on
// the page): the message shown, the time to it, the peak resident memory of the
// host with its WebKit processes, and of the helper, which runs under its own
// address-space limit.
// Figures go to stdout and bench/out/pdf-native.json.
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { deflateSync } from 'node:zlib';
import { performance } from 'node:perf_hooks';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';
import { makeInputs, OUT } from './intake-inputs.mjs';
import { settle } from './settle.mjs';
import { startHost } from '../host/tests/e2e/harness.mjs';
import { nativePDFText } from '../web/src/intake/pdf.js';
import { median } from './stats.mjs';

// A one-page PDF whose content stream is `content`, deflated.
function bombPDF(content) {
  const stream = deflateSync(content, { level: 9 });
  const objects = [
    Buffer.from('<< /Type /Catalog /Pages 2 0 R >>'),
    Buffer.from('<< /Type /Pages /Kids [3 0 R] /Count 1 >>'),
    Buffer.from('<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>'),
    Buffer.concat([Buffer.from(`<< /Length ${stream.length} /Filter /FlateDecode >>\nstream\n`), stream, Buffer.from('\nendstream')]),
    Buffer.from('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'),
  ];
  const chunks = [Buffer.from('%PDF-1.4\n')];
  let offset = chunks[0].length;
  const offsets = objects.map((body, k) => {
    const bytes = Buffer.concat([Buffer.from(`${k + 1} 0 obj\n`), body, Buffer.from('\nendobj\n')]);
    chunks.push(bytes);
    const at = offset;
    offset += bytes.length;
    return at;
  });
  chunks.push(Buffer.from(`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('')}`
    + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${offset}\n%%EOF\n`));
  return Buffer.concat(chunks);
}

const BOMBS = {
  'bomb-spaces.pdf': () => bombPDF(Buffer.concat([Buffer.from('BT /F1 12 Tf 72 700 Td '), Buffer.alloc(1 << 30, 0x20), Buffer.from(' ET')])),
  // Each run one line below the last by a hair, so that all of them stay on the page.
  'bomb-text.pdf': () => bombPDF(Buffer.from(`BT /F1 12 Tf 0.00005 TL 72 700 Td ${'(abcdefghij) Tj T* '.repeat(200e6 / 19)} ET`)),
};

function rssKB(pid) {
  try {
    return Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
  } catch {
    return 0;
  }
}
const commandOf = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
  } catch {
    return '';
  }
};

const HELPER = fileURLToPath(new URL('../host/build/quorin-pdf-text', import.meta.url));
const TURNS = Number(process.env.TURNS || 5);
const TARGET = 1.5;
const run = promisify(execFile);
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
    text = r.value.text;
    return r.ms;
  });
  const raw = words((await run('pdftotext', ['-raw', path, '-'], { maxBuffer: 1 << 30 })).stdout);
  results[label] = { helper, words: words(text), pdftotextRawWords: raw };
  console.log(`(${label}: helper ${JSON.stringify(results[label])})`);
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
    console.log(`(${label}: window ${JSON.stringify(results[label].window)})`);
  }
  for (const [name, make] of Object.entries(BOMBS)) {
    const path = `${OUT}${name}`;
    await writeFile(path, make());
    await settle();
    await host.execute('window.__benchFailure = null;');
    const t0 = performance.now();
    await host.sendFile('#fileInput', path);
    let peakHost = 0;
    let peakHelper = 0;
    // A bomb is either refused (a message) or read as a page without text.
    const ended = `return window.__benchFailure || document.getElementById('docName').textContent === ${JSON.stringify(name)}`;
    while (!(await host.execute(ended))) {
      let sum = 0;
      for (const pid of host.pids()) {
        if (commandOf(pid) === HELPER) peakHelper = Math.max(peakHelper, rssKB(pid));
        else sum += rssKB(pid);
      }
      peakHost = Math.max(peakHost, sum);
      if (performance.now() - t0 > 300000) throw new Error(`${name}: no message after 5 minutes`);
      await new Promise((r) => setTimeout(r, 100));
    }
    results[name] = {
      bytes: readFileSync(path).length,
      message: await host.execute('return window.__benchFailure') || '(no message: read as a page without text)',
      ms: Math.round(performance.now() - t0),
      peakHostAndWebMB: Math.round(peakHost / 1024),
      peakHelperMB: Math.round(peakHelper / 1024),
    };
    console.log(`(${name}: ${JSON.stringify(results[name])})`);
  }
} finally {
  await host.close();
}

let met = true;
for (const [label, r] of Object.entries(results)) {
  if (label in BOMBS) {
    const ok = r.peakHostAndWebMB < 1024;
    met &&= ok;
    console.log(`PDF bomb ${label} (${r.bytes} bytes): "${r.message}" after ${r.ms} ms; peak RSS host + WebKit ${r.peakHostAndWebMB} MB`
      + ` (target < 1024: ${ok ? 'met' : 'NOT met'}), helper ${r.peakHelperMB} MB (limit: 2 GiB of address space)`);
    continue;
  }
  const ok = r.window.ratio <= TARGET;
  met &&= ok;
  console.log(`PDF native, ${label}: helper + rebuilding ${r.helper.ms} ms (${r.helper.ratio}× pdftotext ${r.helper.pdftotextMs} ms);`
    + ` file choice to first word in the window ${r.window.ms} ms (${r.window.ratio}× pdftotext ${r.window.pdftotextMs} ms,`
    + ` target ≤ ${TARGET}: ${ok ? 'met' : 'NOT met'}); words ${r.words}, pdftotext -raw ${r.pdftotextRawWords}`);
}
await writeFile(`${OUT}pdf-native.json`, `${JSON.stringify(results, null, 2)}\n`);
if (!met) process.exitCode = 1;
