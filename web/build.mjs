// Builds the page into public/: bundles web/src/main.js into one readable classic
// script inlined into index.html, and copies the worker, the manifest, the icons
// and the three vendor libraries beside it. public/ is exactly the asset set that
// the desktop host embeds and a web server serves.
import { build } from 'esbuild';
import { mkdir, readFile, writeFile, copyFile, readdir, rm } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { patchPDFWorkerFile } from './pdfjs-patch.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(root, 'web');
const out = join(root, 'public');

const VENDOR = [
  ['node_modules/pdfjs-dist/build/pdf.min.mjs', 'pdf.min.mjs'],
  ['node_modules/pdfjs-dist/build/pdf.worker.min.mjs', 'pdf.worker.min.mjs'],
  ['node_modules/epubjs/dist/epub.min.js', 'epub.min.js'],
  ['node_modules/jszip/dist/jszip.min.js', 'jszip.min.js'],
];

// The marker in web/index.html that the bundled page script replaces.
const SCRIPT_MARKER = '<!-- page-script -->';

async function bundle() {
  const result = await build({
    entryPoints: [join(web, 'src/main.js')],
    bundle: true,
    format: 'iife',
    minify: false,
    write: false,
    target: 'es2022',
    charset: 'utf8',
    legalComments: 'none',
  });
  return new TextDecoder().decode(result.outputFiles[0].contents);
}

async function copyDir(from, to) {
  let entries;
  try { entries = await readdir(from, { withFileTypes: true }); } catch { return; }
  await mkdir(to, { recursive: true });
  for (const e of entries) {
    if (e.isFile() && !e.name.endsWith('.mjs')) await copyFile(join(from, e.name), join(to, e.name));
  }
}

export async function buildPage() {
  await rm(out, { recursive: true, force: true });
  await mkdir(join(out, 'vendor'), { recursive: true });
  const html = await readFile(join(web, 'index.html'), 'utf8');
  if (!html.includes(SCRIPT_MARKER)) throw new Error(`web/index.html lacks ${SCRIPT_MARKER}`);
  // "</script" inside the bundle would end the inline script early.
  const script = (await bundle()).replace(/<\/script/gi, '<\\/script');
  await writeFile(join(out, 'index.html'), html.replace(SCRIPT_MARKER, () => `<script>\n${script}</script>`));
  for (const [from, name] of VENDOR) await copyFile(join(root, from), join(out, 'vendor', name));
  await patchPDFWorkerFile(join(out, 'vendor', 'pdf.worker.min.mjs'));
  for (const name of ['sw.js', 'manifest.webmanifest']) {
    try { await copyFile(join(web, name), join(out, name)); } catch (e) { if (e.code !== 'ENOENT') throw e; }
  }
  await copyDir(join(web, 'icons'), join(out, 'icons'));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await buildPage();
  console.log(`built ${out}`);
}
