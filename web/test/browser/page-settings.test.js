// The settings panel in Debian's Chromium: keyboard use, storage across reloads,
// the reading faces, word groups at speed, ten-word steps and small windows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, openReader, recordDialogs } from './harness.js';

let r;
before(async () => { r = await launch({ viewport: { width: 1280, height: 800 } }); });
after(async () => { await r?.close(); });

async function freshPage({ width = 1280, height = 800 } = {}) {
  const page = await r.context.newPage();
  await page.setViewportSize({ width, height });
  recordDialogs(page, false);
  await openReader(page, r.url);
  await page.evaluate(() => localStorage.clear());
  await openReader(page, r.url);
  return page;
}

async function loadText(page, text, name = 't.txt') {
  await page.setInputFiles('#fileInput', { name, mimeType: 'text/plain', buffer: Buffer.from(text) });
  const n = text.split(/\s+/).filter(Boolean).length;
  await page.waitForFunction((n) => progressLabel.textContent === `0 / ${n}`, n);
}

const setSlider = (page, id, v) => page.evaluate(([id, v]) => {
  const s = document.getElementById(id);
  s.value = String(v);
  s.dispatchEvent(new Event('input', { bubbles: true }));
}, [id, v]);

// Changes one setting the way the panel does.
const choose = (page, id, value) => page.evaluate(([id, value]) => {
  const el = document.getElementById(id);
  if (el.type === 'checkbox') el.checked = value;
  else el.value = value;
  el.dispatchEvent(new Event('change', { bubbles: true }));
}, [id, value]);

const lineText = (page) => page.evaluate(() => left.textContent + pivotChar.textContent + right.textContent);
const words = (n, w = (k) => `w${k}`) => Array.from({ length: n }, (_, k) => w(k)).join(' ');

test('the panel from the keyboard: opens on its button, works its controls, Escape closes it', async () => {
  const page = await freshPage();
  await loadText(page, words(30));
  await page.focus('#btnSettings');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => settings.open), true);
  // Focus moves inside the panel; Space ticks a box there and does not play.
  await page.focus('#setWarmup');
  await page.keyboard.press('Space');
  await page.focus('#setWords');
  await page.keyboard.press('ArrowDown');
  const inside = await page.evaluate(() => ({
    warmup: setWarmup.checked, words: setWords.value, playing: play.getAttribute('aria-pressed'),
    stored: JSON.parse(localStorage.getItem('tessal-settings')),
  }));
  assert.deepEqual(inside, {
    warmup: true, words: '2', playing: 'false',
    stored: { wordsPerFlash: 2, naturalRhythm: false, warmup: true, font: 'system', neighbours: false },
  });
  // Applied at once, without reloading the document.
  assert.equal(await lineText(page), 'w0 w1');
  // The context on pause highlights the whole group.
  assert.deepEqual(await page.evaluate(() => [...contextText.querySelectorAll('.current')].map((e) => e.textContent)), ['w0', 'w1']);
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => settings.open), false);
  await page.close();
});

test('every setting persists across a reload; refused storage leaves the defaults', async () => {
  const page = await freshPage();
  const chosen = [['setWords', '3'], ['setRhythm', true], ['setWarmup', true], ['setFont', 'literata'], ['setNeighbours', true]];
  for (const [id, v] of chosen) await choose(page, id, v);
  await openReader(page, r.url);
  const state = () => page.evaluate(() => ({
    words: setWords.value, rhythm: setRhythm.checked, warmup: setWarmup.checked, font: setFont.value,
    neighbours: setNeighbours.checked, face: stage.style.fontFamily.split(',')[0].replaceAll('"', ''), dimmed: stage.classList.contains('neighbours'),
  }));
  await page.waitForFunction(() => stage.style.fontFamily !== '');
  assert.deepEqual(await state(), {
    words: '3', rhythm: true, warmup: true, font: 'literata', neighbours: true, face: 'Literata', dimmed: true,
  });
  await loadText(page, words(10));
  assert.equal(await lineText(page), 'w0 w1 w2');

  const refusing = await r.context.newPage();
  await refusing.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', { get() { throw new Error('SecurityError'); } });
  });
  const seen = recordDialogs(refusing, false);
  await openReader(refusing, r.url);
  assert.deepEqual(await refusing.evaluate(() => [setWords.value, setFont.value, stage.style.fontFamily]), ['1', 'system', '']);
  await refusing.evaluate(() => {
    setWords.value = '2';
    setWords.dispatchEvent(new Event('change'));
  });
  assert.deepEqual(seen, []);
  await page.close();
  await refusing.close();
});

// The pivot's distance from the display box's centre line for each word and size.
function pivotErrors([sizes, n]) {
  const $ = (id) => document.getElementById(id);
  const set = (id, v) => { $(id).value = String(v); $(id).dispatchEvent(new Event('input')); };
  const rows = [];
  for (const size of sizes) {
    set('size', size);
    for (let k = 0; k < n; k++) {
      set('seek', k);
      const st = $('stage').getBoundingClientRect();
      const p = $('pivotChar').getBoundingClientRect();
      rows.push({ size, k, err: p.left + p.width / 2 - (st.left + Math.round(st.width) / 2), wider: $('line').getBoundingClientRect().width > st.width });
    }
  }
  return rows;
}

test('the pivot stays on the centre line in every face at sizes 18, 32 and 64', async () => {
  const page = await freshPage();
  const list = ['a', 'Electroencefalografistas'.repeat(4), 'Ñandú', 'información', '¿Qué?', 'mm', 'WAVE', 'ſţŵ'];
  await loadText(page, list.join(' '));
  const faces = [['system', null], ['atkinson', 'Atkinson Hyperlegible'], ['opendyslexic', 'OpenDyslexic'], ['literata', 'Literata'], ['mono', 'JetBrains Mono']];
  for (const [face, family] of faces) {
    await choose(page, 'setFont', face);
    if (family) {
      await page.waitForFunction((f) => stage.style.fontFamily.replaceAll('"', '').startsWith(f) && document.fonts.check(`700 32px "${f}"`), family);
    }
    const rows = await page.evaluate(pivotErrors, [[18, 32, 64], list.length]);
    for (const row of rows) {
      const at = `${face}, size ${row.size}, word ${row.k}`;
      assert.ok(!row.wider, `${at}: the word is drawn within the box`);
      assert.ok(Math.abs(row.err) <= 0.05, `${at}: ${row.err} px off`);
    }
  }
  await page.close();
});

test('neighbouring words: dimmed either side while playing, the pivot unmoved, clipped at the stage', async () => {
  const page = await freshPage();
  await loadText(page, 'uno Electroencefalografistas tres cuatro');
  await choose(page, 'setNeighbours', true);
  await setSlider(page, 'wpm', 100);
  const look = () => page.evaluate(() => {
    const st = stage.getBoundingClientRect();
    const p = pivotChar.getBoundingClientRect();
    const shown = (el) => getComputedStyle(el).display !== 'none';
    return {
      before: shown(wordBefore) ? wordBefore.textContent : null, after: shown(wordAfter) ? wordAfter.textContent : null,
      opacity: getComputedStyle(wordAfter).opacity, clip: getComputedStyle(stage).overflowX,
      err: Math.abs(p.left + p.width / 2 - (st.left + Math.round(st.width) / 2)),
      scrollWidth: document.documentElement.scrollWidth <= innerWidth,
    };
  });
  assert.deepEqual((({ before, after }) => [before, after])(await look()), [null, null], 'paused: none');
  await setSlider(page, 'seek', 1);
  await page.click('#play');
  const playing = await look();
  await page.click('#pause');
  assert.deepEqual(playing, { before: 'uno', after: 'tres', opacity: '0.35', clip: 'clip', err: playing.err, scrollWidth: true });
  assert.ok(playing.err <= 0.05, `${playing.err} px off`);
  await page.close();
});

test('2 and 3 words per flash at 1,000 wpm show 1,000 words a minute', async () => {
  const page = await freshPage();
  // Short words with no punctuation: 60 ms each at 1,000 wpm, three to a group.
  await loadText(page, words(600, (k) => `p${k % 10}`));
  await setSlider(page, 'wpm', 1000);
  for (const size of ['2', '3']) {
    await choose(page, 'setWords', size);
    await setSlider(page, 'seek', 0);
    const rate = await page.evaluate(() => new Promise((done) => {
      const marks = [];
      const watch = new MutationObserver(() => marks.push([performance.now(), Number(progressLabel.textContent.split(' / ')[0])]));
      watch.observe(progressLabel, { childList: true, characterData: true, subtree: true });
      play.click();
      setTimeout(() => {
        pause.click();
        watch.disconnect();
        const [t0, i0] = marks[0];
        const [t1, i1] = marks[marks.length - 2]; // the last mark is the pause's own render
        done({ wpm: ((i1 - i0) / (t1 - t0)) * 60000, steps: [...new Set(marks.slice(1, -2).map((m, k) => m[1] - marks[k][1]))] });
      }, 5000);
    }));
    assert.ok(Math.abs(rate.wpm - 1000) <= 10, `${size} a flash: ${rate.wpm} wpm`);
    assert.deepEqual(rate.steps, [Number(size)]);
  }
  await page.close();
});

test('ten-word steps after a pause count from the word on screen', async () => {
  const page = await freshPage();
  await loadText(page, words(200));
  await page.keyboard.press('Space');
  await page.waitForFunction(() => Number(progressLabel.textContent.split(' / ')[0]) >= 25);
  await page.keyboard.press('Space');
  const onScreen = async () => {
    const [label, word] = await page.evaluate(() => [progressLabel.textContent, left.textContent + pivotChar.textContent + right.textContent]);
    return { index: Number(label.split(' / ')[0]), word };
  };
  const paused = await onScreen();
  assert.equal(paused.word, `w${paused.index}`);
  await page.keyboard.press('ArrowLeft');
  assert.deepEqual(await onScreen(), { index: paused.index - 10, word: `w${paused.index - 10}` });
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await onScreen(), { index: paused.index + 10, word: `w${paused.index + 10}` });
  await page.close();
});

test('small windows: the stage, the context and the countdown stay in view at every text size', async () => {
  const page = await freshPage();
  await loadText(page, `${words(120)}.`);
  await setSlider(page, 'seek', 60); // paused: the context shows
  const sizes = [[800, 600], [900, 800], [901, 600], [1024, 768], [1280, 800], [1400, 900]];
  for (const [width, height] of sizes) {
    await page.setViewportSize({ width, height });
    for (const size of [18, 32, 64]) {
      await setSlider(page, 'size', size);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const out = await page.evaluate(() => {
        const inView = (el) => {
          const b = el.getBoundingClientRect();
          return b.top >= 0 && b.left >= 0 && b.bottom <= innerHeight && b.right <= innerWidth && b.height > 0;
        };
        return { scrolled: scrollY, stage: inView(stage), context: inView(context), eta: inView(eta), docName: inView(docName) };
      });
      assert.deepEqual(out, { scrolled: 0, stage: true, context: true, eta: true, docName: true }, `${width}×${height} at ${size}`);
    }
  }
  await page.close();
});
