// A real conversion through the ebook_convert command with Debian's calibre: an EPUB
// made here goes to MOBI and back to EPUB, all from the page through the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import JSZip from 'jszip';
import { startHost } from './harness.mjs';

const SENTENCE = 'El zorro veloz salta sobre el perro perezoso junto al río';

async function makeEPUB() {
  const zip = new JSZip();
  zip.file('mimetype', 'application/epub+zip', { compression: 'STORE' });
  zip.file('META-INF/container.xml', `<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>`);
  zip.file('OEBPS/content.opf', `<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:title>Prueba</dc:title><dc:language>es</dc:language><dc:identifier id="id">quorin-test-1</dc:identifier>
  </metadata>
  <manifest>
    <item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>
    <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
  </manifest>
  <spine toc="ncx"><itemref idref="c1"/></spine>
</package>`);
  zip.file('OEBPS/toc.ncx', `<?xml version="1.0" encoding="UTF-8"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/" version="2005-1">
  <head><meta name="dtb:uid" content="quorin-test-1"/></head><docTitle><text>Prueba</text></docTitle>
  <navMap><navPoint id="n1" playOrder="1"><navLabel><text>Uno</text></navLabel><content src="c1.xhtml"/></navPoint></navMap>
</ncx>`);
  zip.file('OEBPS/c1.xhtml', `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Uno</title></head>
<body><h1>Capítulo uno</h1><p>${SENTENCE}.</p></body></html>`);
  return zip.generateAsync({ type: 'nodebuffer' });
}

let host;
before(async () => { host = await startHost(); });
after(async () => { await host?.close(); });

test('an EPUB converts to MOBI and back through the command', async () => {
  const epub = await makeEPUB();
  const result = await host.evaluate(async (bytes) => {
    const { fs, path, core } = window.__QUORIN__;
    const dir = await path.appCacheDir();
    const source = await path.join(dir, 'source.epub');
    const mobi = await path.join(dir, 'in-1.mobi');
    const back = await path.join(dir, 'out-1.epub');
    await fs.writeBinaryFile({ path: source, contents: new Uint8Array(bytes) });
    const first = await core.invoke('ebook_convert', { input: source, output: mobi });
    const second = await core.invoke('ebook_convert', { input: mobi, output: back });
    const epubBytes = await fs.readBinaryFile(back);
    return { first, second, mobiHead: Array.from((await fs.readBinaryFile(mobi)).subarray(60, 68)), epub: Array.from(epubBytes) };
  }, [...epub]);
  assert.equal(result.first, null);
  assert.equal(result.second, null);
  assert.equal(String.fromCharCode(...result.mobiHead), 'BOOKMOBI');
  const zip = await JSZip.loadAsync(Buffer.from(result.epub));
  const texts = await Promise.all(Object.values(zip.files).filter((f) => /\.x?html?$/.test(f.name)).map((f) => f.async('string')));
  assert.ok(texts.some((t) => t.includes(SENTENCE)), 'the sentence survives the round trip');
});

test('a failing conversion rejects with the converter\'s exit code and output', async () => {
  const missing = join(host.cacheDir, 'no-such-book.mobi');
  const r = await host.evaluate(async (input, output) => {
    try {
      await window.__QUORIN__.core.invoke('ebook_convert', { input, output });
      return { resolved: true };
    } catch (e) {
      return { type: typeof e, text: e };
    }
  }, missing, join(host.cacheDir, 'out-2.epub'));
  assert.equal(r.type, 'string');
  assert.match(r.text, /^ebook-convert terminó con código 1\nSTDOUT:\n[\s\S]*\nSTDERR:\n/);
  assert.match(r.text, /no-such-book\.mobi/);
  assert.equal(existsSync(join(host.cacheDir, 'out-2.epub')), false);
});
