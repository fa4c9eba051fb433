// Set-up for the intake tests that call the loaders directly in Chromium: a scratch
// page with the same libraries as the reader (from the built public/vendor/) and a
// bundle of the loaders exposed as `window.intake`, plus the committed fixtures
// under fixtures/.
import { build } from 'esbuild';
import { cp, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { FIXTURES, PUBLIC, ROOT, launch } from './harness.js';
import { vendorTags } from '../../build.mjs';

// epub.js with its ZIP library, for the tests that compare the loader with the
// reader's earlier epub.js-based one.
const EPUBJS = [['jszip.min.js', 'node_modules/jszip/dist/jszip.min.js'], ['epub.min.js', 'node_modules/epubjs/dist/epub.min.js']];

const page = (workerSrc, epubjs) => `<!doctype html><meta charset="utf-8">
${epubjs ? EPUBJS.map(([name]) => `<script src="./${name}"></script>`).join('\n') : ''}
${vendorTags(workerSrc)}
<script src="./intake.js"></script>`;

// Returns { page, close } with the scratch page open and its libraries loaded.
// `files` maps further names in the page's root to paths on disk; `workerSrc` is
// the PDF.js worker's address (the built, patched one unless given); `epubjs` also
// loads epub.js and JSZip.
export async function launchIntake({ files = {}, workerSrc = './vendor/pdf.worker.min.mjs', epubjs = false } = {}) {
  const dir = await mkdtemp(join(tmpdir(), 'quorin-intake-'));
  const bundle = await build({
    entryPoints: [join(ROOT, 'web/test/browser/intake-entry.js')],
    bundle: true, format: 'iife', write: false, target: 'es2022', charset: 'utf8',
  });
  await writeFile(join(dir, 'intake.js'), bundle.outputFiles[0].contents);
  await writeFile(join(dir, 'index.html'), page(workerSrc, epubjs));
  if (epubjs) for (const [name, from] of EPUBJS) await cp(join(ROOT, from), join(dir, name));
  await cp(join(PUBLIC, 'vendor'), join(dir, 'vendor'), { recursive: true });
  await cp(FIXTURES, join(dir, 'fixtures'), { recursive: true });
  for (const [name, path] of Object.entries(files)) await cp(path, join(dir, name));
  const browser = await launch({ root: dir });
  await browser.page.goto(`${browser.url}index.html`);
  await browser.page.waitForFunction((withEpubjs) => window.pdfjsLib && window.intake && (!withEpubjs || window.ePub), epubjs);
  return {
    page: browser.page,
    async close() {
      await browser.close();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

// Runs `fn(name)` in the page, where `fixture(name)` fetches a fixture's bytes as an
// ArrayBuffer; resolves to { value } or { error } (the message of the failure).
export function inPage(page, fn, arg) {
  return page.evaluate(async ([src, a]) => {
    const fixture = async (name) => (await fetch(`fixtures/${name}`)).arrayBuffer();
    try {
      return { value: await new Function('fixture', 'intake', 'arg', `return (${src})(arg)`)(fixture, window.intake, a) };
    } catch (e) {
      return { error: e && typeof e.message === 'string' ? e.message : String(e) };
    }
  }, [fn.toString(), arg]);
}
