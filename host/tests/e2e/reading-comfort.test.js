// Reading comfort in the real window (WebKitGTK): the text around the word while
// paused, a sentence key, and a word too wide for the display drawn to fit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHost } from './harness.mjs';

let host;
let dir;
before(async () => {
  host = await startHost();
  dir = await mkdtemp(join(tmpdir(), 'quorin-comfort-'));
});
after(async () => {
  await host?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
});

const state = () => host.execute(`
  const box = document.getElementById('context');
  const cur = box.querySelector('.current');
  const st = stage.getBoundingClientRect();
  const ln = line.getBoundingClientRect();
  const p = pivotChar.getBoundingClientRect();
  const doc = document.scrollingElement;
  return {
    label: progressLabel.textContent,
    contextShown: !box.hidden,
    spans: box.querySelectorAll('span[data-i]').length,
    current: cur ? cur.textContent : null,
    word: left.textContent + pivotChar.textContent + right.textContent,
    inside: ln.left >= st.left - 0.5 && ln.right <= st.right + 0.5,
    err: p.left + p.width / 2 - (st.left + Math.round(st.width) / 2),
    overflow: doc.scrollWidth > doc.clientWidth,
  };`);

test('the paused context, a sentence step and a click on a word in the window', async () => {
  await host.waitFor('document.readyState === "complete" && document.getElementById("btnSample")');
  await host.execute(`document.getElementById('btnSample').click();`);
  let s = await state();
  assert.deepEqual([s.label, s.contextShown, s.current, s.word], ['0 / 31', true, 'CAPÍTULO', 'CAPÍTULO']);
  // "CAPÍTULO 1" is a line of its own: the next sentence starts at word 2 and
  // ends at word 8, so the context holds words 0 to 8.
  assert.equal(s.spans, 9);
  await host.execute(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', code: 'ArrowDown', bubbles: true }));`);
  s = await state();
  assert.deepEqual([s.label, s.current], ['2 / 31', 'Ésta']);
  await host.execute(`document.querySelector('#context span[data-i="5"]').click();`);
  s = await state();
  assert.deepEqual([s.label, s.current, s.word], ['5 / 31', 'demo', 'demo']);
});

test('a 120-character word at the largest size stays inside the display, pivot centred', async () => {
  const file = join(dir, 'largo.txt');
  const long = `https://ejemplo.org/${'abcdefghij'.repeat(10)}`;
  await writeFile(file, `corto ${long} fin`);
  await host.sendFile('#fileInput', file);
  const answer = host.waitForDialog().then(() => host.answerDialog('Escape'));
  await host.waitFor(`progressLabel.textContent === '0 / 3'`);
  await answer;
  await host.execute(`size.value = '64'; size.dispatchEvent(new Event('input')); seek.value = '1'; seek.dispatchEvent(new Event('input'));`);
  const s = await state();
  assert.equal(s.word, long);
  assert.ok(s.inside, 'inside the display box');
  assert.equal(s.overflow, false);
  assert.ok(Math.abs(s.err) <= 0.5, `${s.err} px off the centre line`);
  // The X screen, not the web view: WebKitGTK's WebDriver screenshot never answers
  // while the page fits the window without scrolling, as it does here.
  await host.screenshotScreen('reading-comfort.png');
});
