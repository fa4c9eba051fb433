// Reading comfort in Debian's Chromium: the context shown while paused, the
// sentence and word keys, the shortcuts overlay, the play and pause buttons'
// state, and words too wide for the display drawn smaller to fit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openReader, recordDialogs } from './harness.js';

let r;
before(async () => { r = await launch({ viewport: { width: 1280, height: 800 } }); });
after(async () => { await r?.close(); });

// Sentences start at words 0, 3, 8 and 9 (the last one after a line break).
const TEXT = 'Había una vez. Un lector «muy rápido» leía. Fin.\nOtra línea sin punto final';

async function pageWith(text, { width = 1280, height = 800 } = {}) {
  const page = await r.context.newPage();
  await page.setViewportSize({ width, height });
  recordDialogs(page, false);
  await openReader(page, r.url);
  await page.setInputFiles('#fileInput', { name: 't.txt', mimeType: 'text/plain', buffer: Buffer.from(text) });
  const n = text.split(/\s+/).filter(Boolean).length;
  await page.waitForFunction((m) => progressLabel.textContent === `0 / ${m}`, n);
  return page;
}

const index = async (page) => Number((await page.textContent('#progressLabel')).split(' / ')[0]);
const word = (page) => page.evaluate(() => left.textContent + pivotChar.textContent + right.textContent);
const context = (page) => page.evaluate(() => {
  const box = document.getElementById('context');
  const spans = [...box.querySelectorAll('span[data-i]')];
  const cur = box.querySelector('.current');
  return {
    hidden: box.hidden || getComputedStyle(box).display === 'none',
    first: spans.length ? Number(spans[0].dataset.i) : null,
    last: spans.length ? Number(spans.at(-1).dataset.i) : null,
    current: cur ? Number(cur.dataset.i) : null,
    currentText: cur ? cur.textContent : null,
    currentColor: cur ? getComputedStyle(cur).color : null,
    pivotColor: getComputedStyle(pivotChar).color,
    session: document.getElementById('session').textContent,
  };
});

test('context: shown when paused with the word on screen highlighted, hidden while playing, a click seeks', async () => {
  const page = await pageWith(TEXT);
  // The word line's vertical place, which the context must not change.
  const lineY = () => page.evaluate(() => { const b = line.getBoundingClientRect(); return [b.top, b.height]; });
  const yShown = await lineY();
  let c = await context(page);
  // Word 0's sentence and the one after it.
  assert.deepEqual([c.hidden, c.first, c.last, c.current, c.currentText], [false, 0, 7, 0, 'Había']);
  assert.equal(c.currentColor, c.pivotColor);
  assert.match(c.session, /^Esta sesión: 0 palabras · 0:00 · 0 ppm reales$/);

  await page.click('#play');
  assert.equal((await context(page)).hidden, true);
  assert.deepEqual(await lineY(), yShown);
  await page.waitForFunction(() => Number(progressLabel.textContent.split(' / ')[0]) >= 3, null, { timeout: 20000 });
  await page.click('#pause');
  c = await context(page);
  const onScreen = await word(page);
  assert.equal(c.hidden, false);
  assert.equal(c.currentText, onScreen, 'the highlighted word is the word on screen');
  assert.match(c.session, /^Esta sesión: \d+ palabras? · 0:0\d · \d+ ppm reales$/);
  assert.ok(Number(c.session.match(/(\d+) palabra/)[1]) >= 3);

  assert.deepEqual(await lineY(), yShown);

  await page.evaluate(() => { seek.value = '0'; seek.dispatchEvent(new Event('input')); });
  await page.locator('#context span[data-i="4"]').click();
  assert.deepEqual([await index(page), await word(page)], [4, 'lector']);
  c = await context(page);
  assert.deepEqual([c.current, c.currentText], [4, 'lector']);
  await page.close();
});

test('sentence and word keys, Escape pauses', async () => {
  const page = await pageWith(TEXT);
  const steps = [
    // key, index after it
    ['ArrowDown', 3],
    ['ArrowDown', 8],
    ['ArrowDown', 9],
    ['ArrowDown', 9], // the last sentence: nothing to go to
    ['Period', 10],
    ['Period', 11],
    ['ArrowUp', 9], // inside a sentence: its start
    ['ArrowUp', 8], // at a start: the sentence before
    ['Comma', 7],
    ['ArrowUp', 3],
    ['ArrowUp', 0],
    ['ArrowUp', 0],
    ['Comma', 0],
  ];
  for (const [key, at] of steps) {
    await page.keyboard.press(key);
    assert.equal(await index(page), at, `after ${key}`);
  }
  // ArrowDown with the seek slider focused moves by sentence only: its default
  // action (one slider step) is suppressed.
  await page.focus('#seek');
  await page.keyboard.press('ArrowDown');
  assert.equal(await index(page), 3);
  await page.click('#play');
  assert.equal(await page.evaluate(() => document.getElementById('context').hidden), true);
  await page.keyboard.press('Escape');
  const a = await index(page);
  await page.waitForTimeout(600);
  assert.equal(await index(page), a, 'Escape paused');
  assert.equal(await page.evaluate(() => document.getElementById('context').hidden), false);
  await page.close();
});

test('the shortcuts overlay opens on "?" and the footer button, closes on Escape and on a click', async () => {
  const page = await pageWith(TEXT);
  const open = () => page.evaluate(() => !document.getElementById('shortcuts').hidden && getComputedStyle(shortcuts).display !== 'none');
  assert.equal(await open(), false);
  await page.keyboard.press('?');
  assert.equal(await open(), true);
  const rows = await page.locator('#shortcuts th').allTextContents();
  assert.deepEqual(rows, ['Espacio', '← / →', 'PageUp / PageDown', '↑', '↓', ', / .', 'Esc', '?', 'T', 'Ctrl+F', 'F3 / Mayús+F3']);
  // The keys still act with the overlay open; Escape closes it and leaves
  // playback alone, the next Escape pauses.
  const playing = () => page.evaluate(() => play.getAttribute('aria-pressed') === 'true');
  await page.keyboard.press('Space');
  assert.equal(await playing(), true);
  await page.keyboard.press('Escape');
  assert.deepEqual([await open(), await playing()], [false, true]);
  await page.keyboard.press('Escape');
  assert.equal(await playing(), false);
  await page.click('#btnHelp');
  assert.equal(await open(), true);
  await page.mouse.click(20, 20);
  assert.equal(await open(), false);
  await page.close();
});

test('play and pause show the state in force', async () => {
  const page = await r.context.newPage();
  recordDialogs(page, false);
  await openReader(page, r.url);
  const state = () => page.evaluate(() => [play, pause].map((b) => `${b.classList.contains('primary')}/${b.getAttribute('aria-pressed')}`));
  // Nothing loaded: play keeps its primary style, neither is pressed.
  assert.deepEqual(await state(), ['true/false', 'false/false']);
  await page.click('#btnSample');
  assert.deepEqual(await state(), ['false/false', 'true/true']);
  await page.click('#play');
  assert.deepEqual(await state(), ['true/true', 'false/false']);
  await page.keyboard.press('Space');
  assert.deepEqual(await state(), ['false/false', 'true/true']);
  await page.click('#btnClear');
  assert.deepEqual(await state(), ['true/false', 'false/false']);
  await page.close();
});

// Where the shown word lies against the display box, and whether the page
// scrolls sideways.
const fitState = () => {
  const st = stage.getBoundingClientRect();
  const ln = line.getBoundingClientRect();
  const p = pivotChar.getBoundingClientRect();
  const doc = document.scrollingElement;
  return {
    inside: ln.left >= st.left - 0.5 && ln.right <= st.right + 0.5,
    err: p.left + p.width / 2 - (st.left + Math.round(st.width) / 2),
    overflow: doc.scrollWidth > doc.clientWidth,
    size: parseFloat(getComputedStyle(line).fontSize),
  };
};

test('a 120-character word fits the stage at the largest size in an 800 px window, pivot centred', async () => {
  const long = `https://ejemplo.org/${'abcdefghij'.repeat(10)}`;
  assert.equal(long.length, 120);
  const page = await pageWith(`corto ${long} normal`, { width: 800 });
  await page.evaluate(() => { size.value = '64'; size.dispatchEvent(new Event('input')); });
  await page.keyboard.press('Period');
  let s = await page.evaluate(fitState);
  assert.ok(s.inside, 'inside the stage');
  assert.ok(Math.abs(s.err) <= 0.05, `${s.err} px off`);
  assert.equal(s.overflow, false);
  assert.ok(s.size < 64 && s.size >= 4, `drawn at ${s.size} px`);
  // Drawn at the largest size that fits: a quarter pixel more would not fit.
  const tighter = await page.evaluate((px) => {
    const m = document.getElementById('measure');
    m.style.fontSize = `${px + 0.5}px`;
    const w = (t) => { m.textContent = t; return m.getBoundingClientRect().width; };
    const reach = Math.max(w(left.textContent), w(right.textContent)) + w(pivotChar.textContent) / 2;
    m.style.fontSize = '';
    return reach > Math.round(stage.getBoundingClientRect().width) / 2 - 1;
  }, s.size);
  assert.ok(tighter, 'half a pixel larger would not fit');
  // The next ordinary word is back at the chosen size.
  await page.keyboard.press('Period');
  s = await page.evaluate(fitState);
  assert.equal(s.size, 64);
  await page.close();
});

test('no horizontal overflow for long words from 800 to 1,400 px at every size', async () => {
  const words = ['Donaudampfschifffahrtsgesellschaftskapitänswitwe', 'x'.repeat(300), `${'ab'.repeat(40)}.`, 'palabra'];
  const page = await pageWith(words.join(' '));
  for (const width of [800, 1100, 1400]) {
    await page.setViewportSize({ width, height: 800 });
    const rows = await page.evaluate(([n, fit]) => {
      const f = new Function(`return (${fit})`)();
      const out = [];
      for (const px of [18, 41, 64]) {
        size.value = String(px);
        size.dispatchEvent(new Event('input'));
        for (let k = 0; k < n; k++) {
          seek.value = String(k);
          seek.dispatchEvent(new Event('input'));
          out.push({ px, k, ...f() });
        }
      }
      return out;
    }, [words.length, fitState.toString()]);
    for (const row of rows) {
      const at = `${width} px, size ${row.px}, word ${row.k}`;
      assert.ok(row.inside && !row.overflow, `${at}: ${JSON.stringify(row)}`);
      assert.ok(Math.abs(row.err) <= 0.05, `${at}: ${row.err} px off`);
    }
  }
  await page.close();
});
