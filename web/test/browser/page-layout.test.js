// Layout, themes and pivot alignment of the built page in Debian's Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openReader, recordDialogs } from './harness.js';

let r;
before(async () => { r = await launch({ viewport: { width: 1280, height: 800 }, colorScheme: 'dark' }); });
after(async () => { await r?.close(); });

// A fresh page of the shared profile, with the theme storage emptied first.
async function freshPage({ width = 1280, height = 800, colorScheme = 'dark', clear = true } = {}) {
  const page = await r.context.newPage();
  await page.setViewportSize({ width, height });
  await page.emulateMedia({ colorScheme });
  recordDialogs(page, false);
  await openReader(page, r.url);
  if (clear) {
    await page.evaluate(() => localStorage.clear());
    await openReader(page, r.url);
  }
  return page;
}

const rect = (page, sel) => page.locator(sel).evaluate((e) => {
  const b = e.getBoundingClientRect();
  return { left: b.left, top: b.top, width: b.width, height: b.height, right: b.right, bottom: b.bottom };
});
const themeState = (page) => page.evaluate(() => ({
  attr: document.documentElement.getAttribute('data-theme'),
  meta: document.querySelector('meta[name="theme-color"]').content,
  bg: getComputedStyle(document.body).backgroundColor,
  stored: localStorage.getItem('tessal-theme'),
}));
const setSlider = (page, id, v) => page.evaluate(([id, v]) => {
  const s = document.getElementById(id);
  s.value = String(v);
  s.dispatchEvent(new Event('input', { bubbles: true }));
}, [id, v]);

test('start-up texts and the display box at its default size', async () => {
  const page = await freshPage();
  const texts = await page.evaluate(() => Object.fromEntries(
    ['docName', 'eta', 'progressLabel', 'wpmVal', 'sizeVal', 'pivotVal'].map((id) => [id, document.getElementById(id).textContent])));
  assert.deepEqual(texts, { docName: '(sin documento)', eta: '0:00', progressLabel: '0 / 0', wpmVal: '400', sizeVal: '32px', pivotVal: '1.0' });
  assert.equal(await page.title(), 'Quorin-Reader · RSVP (PDF/EPUB/TXT/MOBI)');
  assert.equal((await rect(page, '#stage')).height, 144);
  // Both chapter buttons start enabled; the empty line stands at the centre.
  assert.deepEqual(await page.evaluate(() => [prevChapter.disabled, nextChapter.disabled]), [false, false]);
  const w = (await rect(page, '#stage')).width;
  assert.equal(await page.evaluate(() => line.style.getPropertyValue('--x')), `${Math.round(w) / 2}px`);
  await page.close();
});

test('two columns above 900 px, one column at 900 px with the display area first', async () => {
  const page = await freshPage({ width: 901 });
  let side = await rect(page, '.sidebar');
  let stage = await rect(page, '.stage-wrap');
  assert.equal(side.width, 320);
  assert.equal(side.left, 14);
  assert.equal(stage.left, 14 + 320 + 14);
  assert.equal(stage.top, side.top);
  await page.setViewportSize({ width: 900, height: 800 });
  side = await rect(page, '.sidebar');
  stage = await rect(page, '.stage-wrap');
  assert.equal(side.width, 900 - 28);
  assert.equal(stage.left, 14);
  assert.equal(side.top, stage.bottom + 14);
  await page.close();
});

test('theme: system preference on first start, then the stored choice; theme-color follows', async () => {
  const page = await freshPage({ colorScheme: 'light' });
  assert.deepEqual(await themeState(page), { attr: 'light', meta: '#f7f9fc', bg: 'rgb(247, 249, 252)', stored: 'light' });
  // The stored choice now wins over a dark system preference.
  await page.emulateMedia({ colorScheme: 'dark' });
  await openReader(page, r.url);
  assert.equal((await themeState(page)).attr, 'light');
  await page.click('#btnTheme');
  assert.deepEqual(await themeState(page), { attr: 'dark', meta: '#0b0f14', bg: 'rgb(11, 15, 20)', stored: 'dark' });
  await openReader(page, r.url);
  assert.equal((await themeState(page)).attr, 'dark');
  // An unknown stored value is applied as is with the dark palette; the button then gives light.
  await page.evaluate(() => localStorage.setItem('tessal-theme', 'sepia'));
  await openReader(page, r.url);
  assert.deepEqual(await themeState(page), { attr: 'sepia', meta: '#0b0f14', bg: 'rgb(11, 15, 20)', stored: 'sepia' });
  await page.click('#btnTheme');
  assert.equal((await themeState(page)).attr, 'light');
  // A stored empty value counts as nothing stored.
  await page.evaluate(() => localStorage.setItem('tessal-theme', ''));
  await page.emulateMedia({ colorScheme: 'light' });
  await openReader(page, r.url);
  assert.equal((await themeState(page)).stored, 'light');
  await page.close();
});

test('with storage that refuses every access the page still comes up and works', async () => {
  const page = await r.context.newPage();
  await page.emulateMedia({ colorScheme: 'light' });
  await page.addInitScript(() => {
    for (const name of ['getItem', 'setItem']) {
      Storage.prototype[name] = () => { throw new DOMException('denied', 'SecurityError'); };
    }
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  recordDialogs(page, true);
  await openReader(page, r.url);
  assert.equal((await themeState(page).catch(() => null)), null, 'the test storage refuses reads');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'light');
  await page.click('#btnTheme');
  assert.equal(await page.evaluate(() => document.querySelector('meta[name="theme-color"]').content), '#0b0f14');
  await page.click('#btnSample');
  await page.click('#forward');
  await page.waitForTimeout(400); // a save falls due and is refused
  assert.equal(await page.textContent('#progressLabel'), '10 / 31');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the primary button keeps its background under the pointer; the others change', async () => {
  const page = await freshPage();
  const bg = (sel) => page.locator(sel).evaluate((e) => getComputedStyle(e).backgroundColor);
  const before = [await bg('#play'), await bg('#pause')];
  await page.hover('#play');
  assert.equal(await bg('#play'), before[0]);
  await page.hover('#pause');
  assert.notEqual(await bg('#pause'), before[1]);
  await page.close();
});

// Changes the window's width and waits until the page has realigned the shown
// word for it (the resize is handled at the next frame, not at once).
async function resizeTo(page, width) {
  const x = await page.evaluate(() => line.style.getPropertyValue('--x'));
  await page.setViewportSize({ width, height: 800 });
  await page.waitForFunction((v) => line.style.getPropertyValue('--x') !== v, x);
}

// How far the pivot's middle lies from the display box's centre line, for each
// size and each word, measured inside the page after the controls' own events.
function pivotErrors([sizes, count]) {
  const $ = (id) => document.getElementById(id);
  const set = (id, v) => { $(id).value = String(v); $(id).dispatchEvent(new Event('input', { bubbles: true })); };
  const rows = [];
  for (const size of sizes) {
    set('size', size);
    for (let k = 0; k < count; k++) {
      set('seek', k);
      const st = $('stage').getBoundingClientRect();
      const p = $('pivotChar').getBoundingClientRect();
      rows.push({
        size, k, word: $('left').textContent + $('pivotChar').textContent + $('right').textContent,
        err: p.left + p.width / 2 - (st.left + Math.round(st.width) / 2),
        wider: $('line').getBoundingClientRect().width > st.width,
        height: st.height, readout: $('sizeVal').textContent,
      });
    }
  }
  return rows;
}

test('the pivot stays on the centre line at sizes 18, 32 and 64, also after a resize', async () => {
  const page = await freshPage();
  const long = 'Electroencefalografistas'.repeat(6);
  const words = ['a', long, 'Ñandú', 'información', '¿Qué?', 'mm', 'WAVE', 'ffi'];
  await page.setInputFiles('#fileInput', { name: 'w.txt', mimeType: 'text/plain', buffer: Buffer.from(words.join(' ')) });
  await page.waitForFunction((n) => progressLabel.textContent === `0 / ${n}`, words.length);
  for (const width of [1280, 900]) {
    await page.setViewportSize({ width, height: 800 });
    const rows = await page.evaluate(pivotErrors, [[18, 32, 64], words.length]);
    assert.equal(rows.length, 3 * words.length);
    for (const row of rows) {
      const at = `width ${width}, size ${row.size}, ${row.word.slice(0, 12)}`;
      assert.equal(row.word, words[row.k]);
      assert.equal(row.height, 4.5 * row.size, at);
      assert.equal(row.readout, `${row.size}px`, at);
      assert.ok(!row.wider, `${at}: the word is drawn within the box`);
      assert.ok(Math.abs(row.err) <= 0.05, `${at}: ${row.err} px off`);
    }
  }
  // Resizing realigns the word on screen without a new render.
  await setSlider(page, 'seek', 0);
  await setSlider(page, 'size', 32);
  await resizeTo(page, 1280);
  await resizeTo(page, 700);
  const err = await page.evaluate(() => {
    const st = stage.getBoundingClientRect();
    const p = pivotChar.getBoundingClientRect();
    return p.left + p.width / 2 - (st.left + Math.round(st.width) / 2);
  });
  assert.ok(Math.abs(err) <= 0.05, `${err} px off after the resize`);
  await page.close();
});

// Remembered widths and the remembered box width must never outlive the size
// they were taken at: the shown word is realigned after a font-size change and
// after a resize, and a word seen before is aligned right at the new size.
test('the pivot stays centred through font-size changes and resizes, for new and repeated words', async () => {
  const page = await freshPage();
  const words = ['información', 'a', 'WAVE', 'información', 'a'];
  await page.setInputFiles('#fileInput', { name: 'r.txt', mimeType: 'text/plain', buffer: Buffer.from(words.join(' ')) });
  await page.waitForFunction((n) => progressLabel.textContent === `0 / ${n}`, words.length);
  const check = async (at) => {
    const { err, word } = await page.evaluate(() => {
      const st = stage.getBoundingClientRect();
      const p = pivotChar.getBoundingClientRect();
      return { err: p.left + p.width / 2 - (st.left + Math.round(st.width) / 2), word: left.textContent + pivotChar.textContent + right.textContent };
    });
    assert.ok(Math.abs(err) <= 0.05, `${at} (${word}): ${err} px off`);
  };
  const steps = [
    ['first word at 32', () => setSlider(page, 'seek', 0)],
    ['same word, size 64', () => setSlider(page, 'size', 64)],
    ['repeated word at 64', () => setSlider(page, 'seek', 3)],
    ['one-letter word at 64', () => setSlider(page, 'seek', 1)],
    ['same word, size 18', () => setSlider(page, 'size', 18)],
    ['repeated one-letter word at 18', () => setSlider(page, 'seek', 4)],
    ['same word, window 700 px', () => resizeTo(page, 700)],
    ['new word after the resize', () => setSlider(page, 'seek', 2)],
    ['repeated word after the resize', () => setSlider(page, 'seek', 0)],
    ['back to size 32', () => setSlider(page, 'size', 32)],
    ['same word, window 1280 px', () => resizeTo(page, 1280)],
    ['repeated word after widening', () => setSlider(page, 'seek', 3)],
  ];
  for (const [at, act] of steps) {
    await act();
    await check(at);
  }
  await page.close();
});

test('pivot contrast: readout and filter on the pivot only', async () => {
  const page = await freshPage();
  const state = () => page.evaluate(() => ({
    val: pivotVal.textContent, pivot: pivotChar.style.filter, left: getComputedStyle(left).filter, right: getComputedStyle(right).filter,
  }));
  assert.deepEqual(await state(), { val: '1.0', pivot: 'contrast(1) saturate(1) brightness(1.05)', left: 'none', right: 'none' });
  await setSlider(page, 'pivotContrast', 0.3);
  assert.deepEqual(await state(), { val: '0.3', pivot: 'contrast(0.3) saturate(0.3) brightness(0.8)', left: 'none', right: 'none' });
  await setSlider(page, 'pivotContrast', 1.7);
  const s = await state();
  assert.equal(s.val, '1.7');
  assert.match(s.pivot, /^contrast\(1\.7\) saturate\(1\.7\) brightness\(1\.3\d*\)$/);
  await page.close();
});
