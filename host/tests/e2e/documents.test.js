// Documents beyond the ebook formats in the real window: an RTF document converted
// by Debian's calibre through the host, and books locked by DRM, which are refused
// before any conversion or walk, with the open document kept.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { mkdtemp, readdir, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startHost, recordDialogs } from './harness.mjs';
import { BOOK_WORDS, DOCUMENTS } from '../../../web/test/fixtures/make-documents.mjs';
import { makeEPUB, xhtml } from '../../../web/test/fixtures/make-epub.mjs';
import { shownWords } from '../../../web/test/browser/shown-words.js';

const DRM = 'Este libro está protegido con DRM y no se puede abrir aquí.';

let work;
let host;
before(async () => {
  work = await mkdtemp(join(tmpdir(), 'quorin-documents-'));
  host = await startHost();
  await recordDialogs(host);
});
after(async () => {
  await host?.close();
  await rm(work, { recursive: true, force: true });
});

// Opens a file through the page's file input and answers the open flow's dialogs:
// OK for a message, Cancel for the resume question. Resolves with the messages.
async function openFile(path) {
  const seen = await host.execute('return window.__dialogs.length');
  await host.sendFile('#fileInput', path);
  const messages = [];
  for (let n = seen; ; n++) {
    await host.waitFor(`window.__dialogs.length > ${n}`, 120000);
    const [kind, text] = (await host.execute('return window.__dialogs'))[n];
    if (kind === 'alert') {
      messages.push(text);
      await host.answerDialog('Return');
    } else {
      await host.answerDialog('Escape');
      return messages;
    }
  }
}

const cacheEntries = async () => (existsSync(host.cacheDir) ? (await readdir(host.cacheDir)).sort() : []);
const docName = () => host.execute("return document.getElementById('docName').textContent");

test('an RTF document is converted by the host and reads as its source\'s words', { timeout: 150000 }, async () => {
  const before = await cacheEntries();
  assert.deepEqual(await openFile(fileURLToPath(new URL('book.rtf', DOCUMENTS))), []);
  assert.equal(await docName(), 'book.rtf');
  const words = (await host.evaluate(shownWords)).filter((w) => /[\p{L}\p{N}]/u.test(w));
  assert.deepEqual(words, BOOK_WORDS);
  assert.deepEqual(await cacheEntries(), before, 'nothing left in the cache directory');
});

// A Palm database whose first record names encryption type 2 (Mobipocket DRM).
function lockedMobi() {
  const b = Buffer.alloc(78 + 16 + 256);
  b.write('BOOKMOBI', 60, 'latin1');
  b.writeUInt16BE(2, 76);
  b.writeUInt32BE(94, 78);
  b.writeUInt32BE(94 + 128, 86);
  b.writeUInt16BE(2, 94 + 12);
  return b;
}

test('books locked by DRM are refused plainly, before any conversion, and the open document stays', { timeout: 60000 }, async (t) => {
  const chapter = xhtml('<p>Texto cifrado.</p>');
  const rights = join(work, 'derechos.epub');
  await writeFile(rights, await makeEPUB({
    items: [{ id: 'c1', href: 'c1.xhtml' }],
    files: { 'OEBPS/c1.xhtml': chapter, 'META-INF/rights.xml': '<rights/>' },
  }));
  const encrypted = join(work, 'cifrado.epub');
  await writeFile(encrypted, await makeEPUB({
    items: [{ id: 'c1', href: 'c1.xhtml' }],
    files: {
      'OEBPS/c1.xhtml': chapter,
      'META-INF/encryption.xml': `<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container"
        xmlns:enc="http://www.w3.org/2001/04/xmlenc#"><enc:EncryptedData>
        <enc:EncryptionMethod Algorithm="http://www.w3.org/2001/04/xmlenc#aes128-cbc"/>
        <enc:CipherData><enc:CipherReference URI="OEBPS/c1.xhtml"/></enc:CipherData></enc:EncryptedData></encryption>`,
    },
  }));
  const azw3 = join(work, 'bloqueado.azw3');
  await writeFile(azw3, lockedMobi());

  assert.deepEqual(await openFile(fileURLToPath(new URL('book.md', DOCUMENTS))), []);
  const before = await cacheEntries();
  for (const path of [rights, encrypted, azw3]) {
    const started = Date.now();
    assert.deepEqual(await openFile(path), [DRM], path);
    // The whole refusal, dialogs included, is reported; no conversion could have run.
    t.diagnostic(`${path}: refused after ${Date.now() - started} ms`);
    assert.equal(await docName(), 'book.md', path);
    assert.deepEqual(await cacheEntries(), before, `${path}: nothing handed to the converter`);
  }
});
