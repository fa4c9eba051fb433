// Shared set-up for the browser tests: serves public/ on 127.0.0.1 and drives
// Debian's Chromium (headless) through playwright-core. Never downloads a browser.
import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../../serve.mjs';

export const ROOT = fileURLToPath(new URL('../../../', import.meta.url));
export const PUBLIC = join(ROOT, 'public');
export const FIXTURES = join(ROOT, 'web/test/fixtures');

const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
const FLAGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// Starts the static server and a fresh browser profile. `viewport` defaults to a
// desktop-sized window. Returns { url, context, page, close }.
export async function launch({ viewport = { width: 1280, height: 800 }, colorScheme = 'dark', root = PUBLIC } = {}) {
  const server = await startServer({ root });
  const profile = await mkdtemp(join(tmpdir(), 'quorin-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    viewport,
    colorScheme,
  });
  const page = context.pages()[0] || (await context.newPage());
  return {
    url: server.url,
    server,
    context,
    page,
    async close() {
      await context.close().catch(() => {});
      await server.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Opens index.html and waits until the page script has run.
export async function openReader(page, url) {
  await page.goto(`${url}index.html`);
  await page.waitForFunction(() => document.readyState === 'complete');
}

// Waits until `check()` (sync or async) holds, at most `timeout` ms; fails naming `what`.
// The resume question, a saved record, a load's end: every test waits for what it
// means through this.
export async function until(what, check, timeout = 20000) {
  const end = Date.now() + timeout;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 10));
  }
}

// Records every alert/confirm the page shows and answers confirms with `answer`
// (a boolean, or a function of the message). Returns the list of seen dialogs.
export function recordDialogs(page, answer = false) {
  const seen = [];
  page.on('dialog', async (d) => {
    seen.push({ type: d.type(), message: d.message() });
    const yes = typeof answer === 'function' ? answer(d.message(), d.type()) : answer;
    if (d.type() === 'confirm' && yes) await d.accept();
    else await d.dismiss();
  });
  return seen;
}

// Chooses a file through the page's real file input: `file` is a path on disk or
// { name, mimeType, buffer }.
export async function chooseFile(page, file) {
  await page.setInputFiles('#fileInput', file);
}
