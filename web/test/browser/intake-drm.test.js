// EPUBs with encryption files through the real EPUB loader in Chromium: fonts
// obfuscated by the IDPF or Adobe algorithms leave the book readable; a rights file
// or encrypted content is refused as DRM before the walk.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchIntake, inPage } from './intake-support.js';
import { makeEPUB, xhtml } from '../fixtures/make-epub.mjs';
import { DRM_PROTECTED } from '../../src/intake/drm.js';

let h;
before(async () => { h = await launchIntake(); });
after(async () => { await h?.close(); });

const encryption = (...refs) => `<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container"
  xmlns:enc="http://www.w3.org/2001/04/xmlenc#">${refs.map(([algorithm, uri]) => `<enc:EncryptedData>
  <enc:EncryptionMethod Algorithm="${algorithm}"/><enc:CipherData><enc:CipherReference URI="${uri}"/></enc:CipherData>
  </enc:EncryptedData>`).join('')}</encryption>`;

async function load(extra) {
  const bytes = await makeEPUB({
    items: [{ id: 'c1', href: 'c1.xhtml' }],
    files: { 'OEBPS/c1.xhtml': xhtml('<p>Texto legible.</p>'), 'OEBPS/fonts/letra.otf': 'no es una fuente', ...extra },
  });
  return inPage(h.page, (data) => intake.parseEPUBArrayBuffer(new Uint8Array(data)), [...bytes]);
}

test('EPUB encryption: obfuscated fonts open, a rights file or encrypted content is DRM', async () => {
  const cases = [
    ['IDPF-obfuscated font', { 'META-INF/encryption.xml': encryption(['http://www.idpf.org/2008/embedding', 'OEBPS/fonts/letra.otf']) }, null],
    ['Adobe-obfuscated font', { 'META-INF/encryption.xml': encryption(['http://ns.adobe.com/pdf/enc#RC', 'OEBPS/fonts/letra.otf']) }, null],
    ['rights file', { 'META-INF/rights.xml': '<rights/>' }, DRM_PROTECTED],
    ['encrypted chapter', { 'META-INF/encryption.xml': encryption(['http://www.w3.org/2001/04/xmlenc#aes128-cbc', 'OEBPS/c1.xhtml']) }, DRM_PROTECTED],
  ];
  for (const [name, extra, refused] of cases) {
    const { value, error } = await load(extra);
    if (refused) assert.equal(error, refused, name);
    else assert.equal(value?.text.trim(), 'Texto legible.', `${name}: ${error}`);
  }
});
