// The installed Debian package: run by scripts/package-check.sh between installing
// and removing it. The installed /usr/bin/quorin-reader, started with a book on its
// command line, opens the book; the package put its desktop entry, metadata and
// icons where desktops look for them.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost } from '../e2e/harness.mjs';
import { sampleEPUB } from '../../../web/test/fixtures/sample-book.mjs';

const INSTALLED = '/usr/bin/quorin-reader';
let host;
let work;
after(async () => {
  await host?.close();
  if (work) await rm(work, { recursive: true, force: true });
});

test('the installed files are in place', () => {
  const files = [
    INSTALLED,
    '/usr/share/applications/com.quorin.reader.desktop',
    '/usr/share/metainfo/com.quorin.reader.metainfo.xml',
    '/usr/share/doc/quorin-reader/copyright',
    ...[16, 24, 32, 48, 64, 128, 256, 512].map((n) => `/usr/share/icons/hicolor/${n}x${n}/apps/com.quorin.reader.png`),
  ];
  assert.deepEqual(files.filter((f) => !existsSync(f)), []);
  // The web process's sandbox needs bubblewrap and the D-Bus proxy.
  const depends = execFileSync('dpkg-query', ['-W', '-f=${Depends}', 'quorin-reader'], { encoding: 'utf8' }).split(/,\s*/);
  for (const pkg of ['bubblewrap', 'xdg-dbus-proxy']) assert.ok(depends.some((d) => d.split(' ')[0] === pkg), pkg);
});

test('the installed reader opens a book named on its command line', async () => {
  work = await mkdtemp(join(tmpdir(), 'quorin-installed-'));
  const book = join(work, 'libro instalado.epub');
  await writeFile(book, await sampleEPUB());
  host = await startHost({ exe: INSTALLED, args: [book] });
  await host.waitForDialog(60000); // the resume question: the book is on screen
  const shown = await host.execute(`return [document.getElementById('docName').textContent,
    ['left', 'pivotChar', 'right'].map((id) => document.getElementById(id).textContent).join('')]`);
  assert.deepEqual(shown, ['libro instalado.epub', 'Capítulo']);
  await host.answerDialog('Escape');
});
