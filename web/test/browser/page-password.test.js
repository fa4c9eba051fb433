// Locked PDFs through the page's real file input in Debian's Chromium: the page's own
// password question, wrong answers, cancelling, and PDFs that only restrict copying.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { launch, openReader, chooseFile, recordDialogs, FIXTURES } from './harness.js';

const pdf = (name) => join(FIXTURES, 'pdf', name);
const txt = (name) => join(FIXTURES, 'txt', name);

let r;
before(async () => { r = await launch(); });
after(async () => { await r?.close(); });

const shown = (page, id) => page.isVisible(`#${id}`);
const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 10000 });
const docName = (page, name) => waitFor(page, (n) => document.getElementById('docName').textContent === n, name);
const asked = (page) => waitFor(page, () => !document.getElementById('passwordDialog').hidden);

test('a locked PDF asks for its password in the page: a wrong one asks again, the right one opens it', async () => {
  const page = await r.context.newPage();
  const seen = recordDialogs(page, false);
  await openReader(page, r.url);
  for (const name of ['password.pdf', 'password-rc4.pdf']) {
    seen.length = 0;
    await chooseFile(page, pdf(name));
    await asked(page);
    assert.equal(await shown(page, 'passwordError'), false, name);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'passwordInput', name);
    await page.keyboard.type('mal');
    await page.keyboard.press('Enter');
    await waitFor(page, () => !document.getElementById('passwordError').hidden);
    assert.equal(await page.textContent('#passwordError'), 'Contraseña incorrecta');
    assert.equal(await page.inputValue('#passwordInput'), '', 'the field is emptied');
    await page.fill('#passwordInput', 'secreto');
    await page.click('#passwordOpen');
    await docName(page, name);
    assert.equal(await shown(page, 'passwordDialog'), false, name);
    await waitFor(page, () => document.getElementById('loadStatus').hidden);
    assert.equal(await page.textContent('#progressLabel'), '0 / 20', name);
    // No alert: only the resume question; the password is nowhere in the page or its storage.
    await waitFor(page, () => true);
    assert.deepEqual(seen.map((d) => d.type), ['confirm'], name);
    assert.equal(await page.evaluate(() => JSON.stringify(localStorage).includes('secreto')
      || document.documentElement.outerHTML.includes('secreto')), false, name);
  }
  await page.close();
});

test('Cancelar keeps the open document; a PDF that only restricts copying and printing opens without a question', async () => {
  const page = await r.context.newPage();
  const seen = recordDialogs(page, false);
  await openReader(page, r.url);
  await chooseFile(page, txt('utf8.txt'));
  await docName(page, 'utf8.txt');
  await page.locator('#seek').fill('3');
  seen.length = 0;
  for (const leave of [() => page.click('#passwordCancel'), () => page.keyboard.press('Escape')]) {
    await chooseFile(page, pdf('password.pdf'));
    await asked(page);
    await leave();
    await waitFor(page, () => document.getElementById('loadStatus').hidden && document.getElementById('passwordDialog').hidden);
    assert.equal(await page.textContent('#docName'), 'utf8.txt');
    assert.equal(await page.textContent('#progressLabel'), '3 / 10');
    assert.equal(await page.evaluate(() => document.body.style.cursor), 'default');
  }
  assert.deepEqual(seen, [], 'no message and no resume question');
  await chooseFile(page, pdf('restricted.pdf'));
  await docName(page, 'restricted.pdf');
  await waitFor(page, () => document.getElementById('loadStatus').hidden);
  assert.equal(await page.textContent('#progressLabel'), '0 / 20');
  assert.equal(await shown(page, 'passwordDialog'), false);
  await page.close();
});
