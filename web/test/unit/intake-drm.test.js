import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkEPUBRights, DRM_PROTECTED, mobiEncryption } from '../../src/intake/drm.js';
import { Loaders } from '../../src/intake/loaders.js';
import { MOBI_REFUSED } from '../../src/intake/mobi.js';

const encryption = (...refs) => `<?xml version="1.0"?>
<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">
${refs.map(([algorithm, uri]) => `<enc:EncryptedData><enc:EncryptionMethod Algorithm="${algorithm}"/>
<enc:CipherData><enc:CipherReference URI="${uri}"/></enc:CipherData></enc:EncryptedData>`).join('\n')}
</encryption>`;
const IDPF = 'http://www.idpf.org/2008/embedding';
const ADOBE = 'http://ns.adobe.com/pdf/enc#RC';
const AES = 'http://www.w3.org/2001/04/xmlenc#aes128-cbc';
const BOOK = ['mimetype', 'META-INF/container.xml', 'OEBPS/content.opf', 'OEBPS/c1.xhtml'];

test('EPUB: rights files and encrypted content are DRM; obfuscated fonts are not', () => {
  const cases = [
    ['no encryption at all', BOOK, null, false],
    ['a rights file', [...BOOK, 'META-INF/rights.xml'], null, true],
    ['IDPF-obfuscated fonts', BOOK, encryption([IDPF, 'OEBPS/fonts/a.otf'], [IDPF, 'OEBPS/fonts/b.ttf']), false],
    ['Adobe-obfuscated fonts, names percent-encoded', BOOK, encryption([ADOBE, 'OEBPS/Fonts/Mi%20letra.woff2']), false],
    ['encrypted chapters beside the fonts', BOOK, encryption([IDPF, 'OEBPS/a.otf'], [AES, 'OEBPS/c1.xhtml']), true],
    ['an encrypted image', BOOK, encryption([AES, 'OEBPS/cover.jpg']), true],
    ['an encryption file that lists nothing', BOOK, encryption(), false],
  ];
  for (const [name, names, xml, drm] of cases) {
    if (drm) assert.throws(() => checkEPUBRights(names, xml), { message: DRM_PROTECTED }, name);
    else assert.doesNotThrow(() => checkEPUBRights(names, xml), name);
  }
});

// A Palm database of two records whose first record (the MOBI header) names the
// encryption type.
function palmBook(encryptionType) {
  const b = new Uint8Array(78 + 16 + 32);
  const v = new DataView(b.buffer);
  b.set(new TextEncoder().encode('BOOKMOBI'), 60);
  v.setUint16(76, 2);
  v.setUint32(78, 94);
  v.setUint32(86, 110);
  v.setUint16(94 + 12, encryptionType);
  return b;
}

test('MOBI and AZW3: a header encryption type other than 0 is refused as DRM before any conversion', async () => {
  assert.deepEqual([0, 1, 2].map((t) => mobiEncryption(palmBook(t))), [0, 1, 2]);
  assert.equal(mobiEncryption(new Uint8Array(20)), null);
  // In the browser an unlocked book meets the usual refusal; a locked one is told
  // so first, whichever extension it has.
  const file = (name, t) => new File([palmBook(t)], name);
  await assert.rejects(Loaders.loadFile(file('libro.mobi', 0)), { message: MOBI_REFUSED });
  await assert.rejects(Loaders.loadFile(file('libro.mobi', 2)), { message: DRM_PROTECTED });
  await assert.rejects(Loaders.loadFile(file('libro.azw3', 1)), { message: DRM_PROTECTED });
});
