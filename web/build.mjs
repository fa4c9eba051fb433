// Builds the page into public/: bundles web/src/main.js into one readable classic
// script inlined into index.html, and copies the worker, the manifest, the icons
// and the vendor libraries beside it. public/ is exactly the asset set that
// the desktop host embeds and a web server serves. A file is written only when its
// content changes and files that are no longer built are removed, so an unchanged
// tree leaves public/ untouched and the host's embedded assets need no rebuild.
import { build } from 'esbuild';
import { mkdir, readFile, writeFile, readdir, rm } from 'node:fs/promises';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { patchPDFWorker } from './pdfjs-patch.mjs';
import { contractModule, readContract, MODULE_FILE } from './contract.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(root, 'web');
const out = join(root, 'public');

// The vendor libraries: the PDF library's module and the module its worker runs
// (`load`). The page imports them when it first reads a PDF (web/src/intake/pdf.js
// names the same files); the offline worker's list and the tests come from this list.
export const VENDOR = [
  { from: 'node_modules/pdfjs-dist/build/pdf.min.mjs', name: 'pdf.min.mjs', load: 'module' },
  { from: 'node_modules/pdfjs-dist/build/pdf.worker.min.mjs', name: 'pdf.worker.min.mjs', load: 'worker', patch: patchPDFWorker },
];

const vendorPath = (load) => VENDOR.filter((v) => v.load === load).map((v) => `./vendor/${v.name}`);

// Tags that load PDF.js up front as window.pdfjsLib, its worker loaded from `worker`
// (the built one unless given): the tests' scratch pages use them.
export function vendorTags(worker = vendorPath('worker')[0]) {
  const [pdf] = vendorPath('module');
  return [
    '<script type="module">',
    `  import * as pdfjsLib from '${pdf}';`,
    `  try { pdfjsLib.GlobalWorkerOptions.workerSrc = '${worker}'; } catch {}`,
    '  window.pdfjsLib = pdfjsLib;',
    '</script>',
  ].join('\n');
}

// The reading faces of "Letra", from their pinned @fontsource packages: the bold
// weight the word line uses, WOFF2 only, Latin and Latin-extended subsets only
// (a package that has no Latin-extended subset brings its Latin one alone). They
// are built into fonts/ and declared in the page head; a browser fetches a face
// only once the reader picks it, so they cost the first paint nothing.
const FONT_PACKAGES = [
  { pkg: 'atkinson-hyperlegible', family: 'Atkinson Hyperlegible' },
  { pkg: 'opendyslexic', family: 'OpenDyslexic' },
  { pkg: 'literata', family: 'Literata' },
  { pkg: 'jetbrains-mono', family: 'JetBrains Mono' },
];
const FONT_SUBSETS = ['latin', 'latin-ext'];
const FONT_WEIGHT = 700;

// The faces' files (name in fonts/, source path) and @font-face rules, read from
// each package's own stylesheet for the weight, which holds each subset's
// unicode range.
export async function fontFaces() {
  const files = [];
  const rules = [];
  for (const { pkg, family } of FONT_PACKAGES) {
    const dir = join(root, 'node_modules/@fontsource', pkg);
    const css = await readFile(join(dir, `${FONT_WEIGHT}.css`), 'utf8');
    for (const subset of FONT_SUBSETS) {
      const name = `${pkg}-${subset}-${FONT_WEIGHT}-normal.woff2`;
      const block = css.split('@font-face').find((b) => b.includes(`/${name}`));
      if (!block) continue;
      const range = /unicode-range:\s*([^;]+);/.exec(block);
      files.push({ name, from: join(dir, 'files', name) });
      rules.push(`@font-face { font-family: '${family}'; font-style: normal; font-weight: ${FONT_WEIGHT}; font-display: swap; `
        + `src: url(./fonts/${name}) format('woff2');${range ? ` unicode-range: ${range[1].trim()};` : ''} }`);
    }
  }
  // The rules stay switched off (media "not all") until a face is first chosen:
  // WebKit's view snapshot waits on declared faces that were never fetched.
  return { files, style: `<style id="fontFaces" media="not all">\n${rules.join('\n')}\n</style>` };
}

// The marker in web/index.html that the font rules replace.
const FONT_MARKER = '<!-- font-faces -->';

// The marker in web/sw.js's precache list that the vendor files replace.
const WORKER_MARKER = '/* vendor files */';

// The offline worker's script with its precache list completed from VENDOR.
export function offlineWorkerSource(source, fonts = []) {
  if (!source.includes(WORKER_MARKER)) throw new Error(`web/sw.js lacks ${WORKER_MARKER}`);
  const names = [...VENDOR.map((v) => `./vendor/${v.name}`), ...fonts.map((f) => `./fonts/${f.name}`)];
  return source.replace(WORKER_MARKER, () => names.map((n) => `'${n}'`).join(', '));
}

// The marker in web/index.html that the bundled page script replaces.
const SCRIPT_MARKER = '<!-- page-script -->';

const BUNDLE_OPTIONS = { bundle: true, format: 'iife', write: false, target: 'es2022', charset: 'utf8', legalComments: 'none' };

// The text worker's script is bundled on its own and carried inside the page
// script as a string (the page starts it from a blob), so the page stays one file.
async function bundle() {
  const worker = await build({ ...BUNDLE_OPTIONS, entryPoints: [join(web, 'src/work/text-worker.js')], minify: true });
  const result = await build({
    ...BUNDLE_OPTIONS,
    entryPoints: [join(web, 'src/main.js')],
    minify: false,
    define: { __TEXT_WORKER__: JSON.stringify(new TextDecoder().decode(worker.outputFiles[0].contents)) },
  });
  return new TextDecoder().decode(result.outputFiles[0].contents);
}

// Writes `data` to `path` unless the file already holds exactly that.
async function writeIfChanged(path, data) {
  const bytes = typeof data === 'string' ? Buffer.from(data) : data;
  try {
    if (bytes.equals(await readFile(path))) return;
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
  }
  await mkdir(dirname(path), { recursive: true });
  await writeFile(path, bytes);
}

// Removes every file under `dir` that `keep` (paths relative to `dir`) does not hold.
async function removeOthers(dir, keep) {
  for (const e of await readdir(dir, { withFileTypes: true, recursive: true })) {
    const path = join(e.parentPath, e.name);
    if (e.isFile() && !keep.has(relative(dir, path))) await rm(path);
  }
}

async function readOptional(path) {
  try { return await readFile(path); } catch (e) { if (e.code === 'ENOENT') return null; throw e; }
}

// The marker in web/index.html's file input that the accepted extensions replace.
const ACCEPT_MARKER = '@FORMATS_ACCEPT@';

// The file input's accept list: every format's extension.
const acceptList = (formats) => formats.map((f) => `.${f.ext}`).join(',');

export async function buildPage() {
  const files = new Map();  // path in public/ -> contents
  // The page imports the contract's module: brought up to date before bundling.
  const contract = await readContract();
  await writeIfChanged(MODULE_FILE, contractModule(contract));
  let html = await readFile(join(web, 'index.html'), 'utf8');
  for (const marker of [SCRIPT_MARKER, ACCEPT_MARKER, FONT_MARKER]) {
    if (!html.includes(marker)) throw new Error(`web/index.html lacks ${marker}`);
  }
  // "</script" inside the bundle would end the inline script early.
  const script = (await bundle()).replace(/<\/script/gi, '<\\/script');
  html = html.replace(ACCEPT_MARKER, () => acceptList(contract.formats));
  const fonts = await fontFaces();
  html = html.replace(FONT_MARKER, () => fonts.style.replaceAll('\n', '\n  '));
  for (const f of fonts.files) files.set(join('fonts', f.name), await readFile(f.from));
  files.set('index.html', html.replace(SCRIPT_MARKER, () => `<script>\n${script}</script>`));
  for (const v of VENDOR) {
    const data = await readFile(join(root, v.from));
    files.set(join('vendor', v.name), v.patch ? v.patch(data.toString('utf8')) : data);
  }
  const worker = await readOptional(join(web, 'sw.js'));
  if (worker) files.set('sw.js', offlineWorkerSource(worker.toString('utf8'), fonts.files));
  const manifest = await readOptional(join(web, 'manifest.webmanifest'));
  if (manifest) files.set('manifest.webmanifest', manifest);
  for (const e of await readdir(join(web, 'icons'), { withFileTypes: true }).catch(() => [])) {
    if (e.isFile() && !e.name.endsWith('.mjs')) files.set(join('icons', e.name), await readFile(join(web, 'icons', e.name)));
  }
  await mkdir(out, { recursive: true });
  await removeOthers(out, new Set(files.keys()));
  for (const [name, data] of files) await writeIfChanged(join(out, name), data);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await buildPage();
  console.log(`built ${out}`);
}
