// Buttons, sliders and keyboard shortcuts of the built page, with the
// demonstration text, in Debian's Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openReader, recordDialogs } from './harness.js';

let r;
before(async () => { r = await launch({ viewport: { width: 1280, height: 800 } }); });
after(async () => { await r?.close(); });

async function demoPage() {
  const page = await r.context.newPage();
  const dialogs = recordDialogs(page, false);
  await openReader(page, r.url);
  await page.click('#btnSample');
  return { page, dialogs };
}

const read = (page) => page.evaluate(() => ({
  label: progressLabel.textContent,
  eta: eta.textContent,
  word: left.textContent + pivotChar.textContent + right.textContent,
}));
const index = async (page) => Number((await read(page)).label.split(' / ')[0]);

// Playing means the shown word moves on by itself: with the play button pressed,
// waited for until it moves (bounded); with it unpressed, the word must stay put
// over a few word times.
async function isPlaying(page) {
  const a = await index(page);
  if (await page.getAttribute('#play', 'aria-pressed') === 'true') {
    return page.waitForFunction((from) => Number(progressLabel.textContent.split(' / ')[0]) !== from, a, { timeout: 5000 })
      .then(() => true, () => false);
  }
  await page.waitForTimeout(300);
  return (await index(page)) !== a;
}

test('the demonstration text: 31 words, chapters at 0 and 19, remaining times', async () => {
  const { page, dialogs } = await demoPage();
  assert.deepEqual(await read(page), { label: '0 / 31', eta: '0:06', word: 'CAPÍTULO' });
  assert.equal(await page.textContent('#docName'), 'Demo interna');
  assert.deepEqual(await page.evaluate(() => [prevChapter.disabled, nextChapter.disabled]), [false, false]);
  await page.click('#nextChapter');
  assert.deepEqual(await read(page), { label: '19 / 31', eta: '0:03', word: 'CAPÍTULO' });
  await page.click('#nextChapter');
  assert.equal((await read(page)).label, '19 / 31');
  await page.click('#prevChapter');
  assert.equal((await read(page)).label, '0 / 31');
  // Demo and Limpiar neither ask nor change the cursor.
  await page.click('#btnClear');
  assert.deepEqual(await read(page), { label: '0 / 0', eta: '0:00', word: '' });
  assert.equal(await page.textContent('#docName'), '(sin documento)');
  assert.deepEqual(await page.evaluate(() => [prevChapter.disabled, nextChapter.disabled]), [true, true]);
  assert.deepEqual(dialogs, []);
  assert.equal(await page.evaluate(() => document.body.style.cursor), '');
  await page.close();
});

test('reading buttons and sliders', async () => {
  const { page } = await demoPage();
  await page.click('#forward');
  assert.equal((await read(page)).label, '10 / 31');
  await page.click('#forward');
  await page.click('#forward');
  assert.equal((await read(page)).label, '30 / 31');
  await page.click('#back');
  assert.equal((await read(page)).label, '20 / 31');
  await page.locator('#seek').fill('5');
  assert.deepEqual(await read(page), { label: '5 / 31', eta: '0:06', word: 'demo' });
  await page.locator('#wpm').fill('1200');
  assert.equal(await page.textContent('#wpmVal'), '1200');
  assert.equal((await read(page)).eta, '0:03'); // 2,483.5 ms from word 5 at 1,200
  await page.locator('#wpm').fill('400');
  await page.click('#play');
  assert.ok(await isPlaying(page));
  await page.click('#pause');
  assert.ok(!(await isPlaying(page)));
  await page.close();
});

test('Space toggles playback, also with a focused button, which is not pressed', async () => {
  const { page } = await demoPage();
  await page.focus('#pause');
  await page.keyboard.press('Space');
  assert.ok(await isPlaying(page), 'Space started playback and the focused pause button stayed unpressed');
  await page.keyboard.press('Space');
  assert.ok(!(await isPlaying(page)));
  // The page does not scroll either.
  assert.equal(await page.evaluate(() => window.scrollY), 0);
  // Held down: every auto-repeat toggles again (play, pause, play).
  await page.click('#prevChapter');
  await page.keyboard.down('Space');
  await page.keyboard.down('Space');
  await page.keyboard.down('Space');
  await page.keyboard.up('Space');
  assert.ok(await isPlaying(page));
  await page.click('#pause');
  await page.close();
});

test('arrows keep their default action on a focused slider', async () => {
  const { page } = await demoPage();
  await page.focus('#seek');
  await page.keyboard.press('ArrowRight');
  assert.equal((await read(page)).label, '11 / 31');
  await page.keyboard.press('ArrowLeft');
  assert.equal((await read(page)).label, '0 / 31');
  await page.focus('#wpm');
  await page.keyboard.press('ArrowRight');
  assert.equal((await read(page)).label, '10 / 31');
  assert.equal(await page.textContent('#wpmVal'), '410');
  await page.focus('#play');
  await page.keyboard.press('ArrowLeft');
  assert.equal((await read(page)).label, '0 / 31');
  await page.close();
});

test('page keys by physical code; the keypad keys act by their own codes', async () => {
  const { page } = await demoPage();
  await page.keyboard.press('PageDown');
  assert.equal((await read(page)).label, '19 / 31');
  await page.keyboard.press('PageUp');
  assert.equal((await read(page)).label, '0 / 31');
  // The keypad with Num Lock off: page keys report Numpad3/Numpad9, arrows Numpad6/Numpad4.
  const cdp = await page.context().newCDPSession(page);
  const key = async (code, k, vk) => {
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', code, key: k, windowsVirtualKeyCode: vk, location: 3 });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', code, key: k, windowsVirtualKeyCode: vk, location: 3 });
  };
  await key('Numpad3', 'PageDown', 34);
  assert.equal((await read(page)).label, '0 / 31');
  await key('Numpad6', 'ArrowRight', 39);
  assert.equal((await read(page)).label, '10 / 31');
  await key('Numpad9', 'PageUp', 33);
  assert.equal((await read(page)).label, '10 / 31');
  await key('Numpad4', 'ArrowLeft', 37);
  assert.equal((await read(page)).label, '0 / 31');
  await page.close();
});
