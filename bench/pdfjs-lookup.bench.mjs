// PDF.js page lookup in Chromium, with the worker as built (the direct lookup of a
// flat page tree's kids patched in) and with the package's original worker: the
// time to get every page (no text) and a whole extraction, for our writer's flat
// and nested 2,000-page files and a flat 5,000-page file. Target: with the patch,
// getting a page of a flat tree costs no more than one of a nested tree.
// Figures go to stdout and bench/out/pdfjs-lookup.json.
import { writeFile, access } from 'node:fs/promises';
import { join } from 'node:path';
import { makeInputs, OUT } from './intake-inputs.mjs';
import { settle } from './settle.mjs';
import { launchIntake, inPage } from '../web/test/browser/intake-support.js';
import { ROOT } from '../web/test/browser/harness.js';
import { makePDF } from '../web/test/fixtures/make-pdf.mjs';
import { median } from './stats.mjs';

const TURNS = 3;

const inputs = await makeInputs();
const flat5000 = `${OUT}pdfjs-5000-pages-flat.pdf`;
try {
  await access(flat5000);
} catch {
  const pages = Array.from({ length: 5000 }, (_, k) => Array.from({ length: 10 }, (__, l) => (
    { x: 56, y: 760 - l * 15, text: `página ${k + 1} línea ${l + 1} con unas palabras`, size: 10 })));
  await writeFile(flat5000, makePDF(pages));
}
const FILES = { 'flat-2000.pdf': inputs.pdf, 'nested-2000.pdf': inputs.pdfNested, 'flat-5000.pdf': flat5000 };

async function measure(h, name) {
  await inPage(h.page, async (file) => { window.benchPDF = new Uint8Array(await fixture(`../${file}`)); }, name);
  const lookups = [];
  const extractions = [];
  let pages = 0;
  for (let t = 0; t < TURNS; t++) {
    await settle();
    const r = await inPage(h.page, async () => {
      const task = pdfjsLib.getDocument({ data: window.benchPDF.slice(), isEvalSupported: false, disableFontFace: true, useWorkerFetch: false });
      const doc = await task.promise;
      const t0 = performance.now();
      for (let n = 1; n <= doc.numPages; n++) await doc.getPage(n);
      const ms = performance.now() - t0;
      const count = doc.numPages;
      await task.destroy();
      return { ms, count };
    });
    if (r.error) throw new Error(r.error);
    lookups.push(r.value.ms);
    pages = r.value.count;
    await settle();
    const x = await inPage(h.page, async () => {
      const bytes = window.benchPDF.slice();
      const t0 = performance.now();
      await intake.extractPDFText(bytes);
      return performance.now() - t0;
    });
    if (x.error) throw new Error(x.error);
    extractions.push(x.value);
  }
  const lookupMs = Math.round(median(lookups));
  return { pages, getPageAllMs: lookupMs, getPageUsPerPage: Math.round((median(lookups) / pages) * 1000), extractMs: Math.round(median(extractions)) };
}

const results = {};
for (const [label, options] of [
  ['patched', {}],
  ['original', { files: { 'pdf.worker.orig.mjs': join(ROOT, 'node_modules/pdfjs-dist/build/pdf.worker.min.mjs') }, workerSrc: './pdf.worker.orig.mjs' }],
]) {
  const h = await launchIntake({ ...options, files: { ...options.files, ...FILES } });
  try {
    results[label] = {};
    for (const name of Object.keys(FILES)) {
      results[label][name] = await measure(h, name);
      const r = results[label][name];
      console.log(`PDF.js ${label.padEnd(8)} ${name.padEnd(15)} getPage x${r.pages}: ${r.getPageAllMs} ms (${r.getPageUsPerPage} µs/page); whole extraction ${r.extractMs} ms`);
    }
  } finally {
    await h.close();
  }
}
const p = results.patched;
const met = p['flat-2000.pdf'].getPageUsPerPage <= p['nested-2000.pdf'].getPageUsPerPage * 1.1;
console.log(`Target (patched: flat no slower per page than nested, 10 % noise allowed): ${met ? 'met' : 'NOT met'}`);
await writeFile(`${OUT}pdfjs-lookup.json`, `${JSON.stringify(results, null, 2)}\n`);
if (!met) process.exitCode = 1;
