// Closing the real window while a book plays keeps the reading position: the window
// is closed the way a window manager closes it, the host is started again on the
// same storage, and the reader resumes within 2 s of reading of where it was.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startHost, ROOT } from './harness.mjs';

const run = promisify(execFile);
const CLOSE_WINDOW = join(ROOT, 'host/build/close-window');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Plain words without punctuation: each shows for 50 ms at 1,200 wpm, so 2 s of
// reading are 40 words.
const WORDS_IN_2_S = 40;
const BOOK = Array.from({ length: 5000 }, (_, k) => `palabra${k}`).join(' ');

const index = (h) => h.execute("return Number(document.getElementById('progressLabel').textContent.split(' / ')[0])");

// Closes the window as a window manager does and waits until the host has ended.
async function closeWindow(h) {
  const pid = h.hostPid();
  await run(CLOSE_WINDOW, [String(h.windowId)], { timeout: 10000 });
  const end = Date.now() + 30000;
  while (h.pids().includes(pid)) {
    assert.ok(Date.now() < end, 'the host ends after its window is closed');
    await sleep(50);
  }
}

// Chooses the book and answers the resume question with `key`.
async function openBook(h, path, key) {
  await h.sendFile('#fileInput', path);
  await h.answerDialog(key);
  await h.waitFor("document.getElementById('docName').textContent === 'libro.txt'", 30000);
}

test('closing the window while playing at 1,200 wpm, or right after a movement, keeps the place', async () => {
  let host = await startHost();
  const { dirs } = host;
  try {
    const book = join(dirs.root, 'libro.txt');
    await writeFile(book, BOOK);
    await openBook(host, book, 'Escape');
    await host.execute(`const wpm = document.getElementById('wpm');
      wpm.value = '1200'; wpm.dispatchEvent(new Event('input'));
      document.getElementById('play').click();`);
    // Until well past the first 2 s of reading.
    await host.waitFor(`Number(document.getElementById('progressLabel').textContent.split(' / ')[0]) > ${2 * WORDS_IN_2_S}`, 30000);
    const shown = await index(host);
    const asked = Date.now();
    await closeWindow(host);
    // Words shown between reading the position and the close.
    const late = Math.ceil((Date.now() - asked) / 50);
    await host.close({ keepDirs: true });

    host = await startHost({ dirs });
    await openBook(host, book, 'Return');
    const resumed = await index(host);
    assert.ok(shown > WORDS_IN_2_S, `playback ran (${shown})`);
    assert.ok(resumed >= shown - WORDS_IN_2_S && resumed <= shown + late + WORDS_IN_2_S,
      `resumed at ${resumed}, was reading ${shown}`);
    assert.equal(await host.execute("return document.getElementById('wpm').value"), '1200');

    // A movement's save waits 300 ms for the position to settle; a close right
    // after it still writes it.
    await host.execute(`const seek = document.getElementById('seek');
      seek.value = '3210'; seek.dispatchEvent(new Event('input'));`);
    await closeWindow(host);
    await host.close({ keepDirs: true });
    host = await startHost({ dirs });
    await openBook(host, book, 'Return');
    assert.equal(await index(host), 3210);
  } finally {
    await host.close({ keepDirs: true });
    await rm(dirs.root, { recursive: true, force: true });
  }
});

test('a page that does not answer does not keep the window open', async () => {
  const host = await startHost();
  try {
    // The page's thread is stuck from here on: the host's question is never answered.
    await host.execute('setTimeout(() => { for (;;); }, 200);');
    await sleep(500);
    await closeWindow(host); // bounded: it fails when the host has not ended 30 s after the close
  } finally {
    await host.close();
  }
});
