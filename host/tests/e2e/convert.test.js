// A real conversion through the ebook_convert command with Debian's calibre: a MOBI
// made here from a small EPUB goes back to EPUB, all from the page through the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { writeFile } from 'node:fs/promises';
import { promisify } from 'node:util';
import { join } from 'node:path';
import JSZip from 'jszip';
import { startHost } from './harness.mjs';

const run = promisify(execFile);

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

test('a MOBI made by calibre converts back to EPUB through the command', async () => {
  // The command converts only MOBI and AZW3 books: the test makes its MOBI itself.
  const source = join(host.dirs.root, 'source.epub');
  await writeFile(source, await makeEPUB());
  await run('ebook-convert', [source, join(host.cacheDir, 'in-1.mobi')], { timeout: 120000 });
  const result = await host.evaluate(async () => {
    const { fs, path, core } = window.__QUORIN__;
    const dir = await path.appCacheDir();
    const mobi = await path.join(dir, 'in-1.mobi');
    const back = await path.join(dir, 'out-1.EPUB');
    const done = await core.invoke('ebook_convert', { input: mobi, output: back });
    const epubBytes = await fs.readBinaryFile(back);
    return { done, mobiHead: Array.from((await fs.readBinaryFile(mobi)).subarray(60, 68)), epub: Array.from(epubBytes) };
  });
  assert.equal(result.done, null);
  assert.equal(String.fromCharCode(...result.mobiHead), 'BOOKMOBI');
  const zip = await JSZip.loadAsync(Buffer.from(result.epub));
  const texts = await Promise.all(Object.values(zip.files).filter((f) => /\.x?html?$/.test(f.name)).map((f) => f.async('string')));
  assert.ok(texts.some((t) => t.includes(SENTENCE)), 'the sentence survives the round trip');
});

test('a failing conversion rejects with the converter\'s exit code and output', async () => {
  const missing = join(host.cacheDir, 'no-such-book.mobi');
  await writeFile(missing, 'not a book');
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
  assert.equal(existsSync(join(host.cacheDir, 'out-2.epub')), false);
});

// The requests that once had the converter read any file, overwrite any file or run
// a calibre recipe as Python: refused in Spanish before any converter starts.
test('paths outside the scope, recipes and options never reach the converter', async () => {
  const outsideFile = join(host.dirs.data, 'outside.txt');
  await writeFile(outsideFile, 'secret');
  await writeFile(join(host.cacheDir, 'x.recipe'), `open(${JSON.stringify(join(host.dirs.root, 'pwned'))}, 'w')`);
  await writeFile(join(host.cacheDir, 'in-3.mobi'), 'book');
  const cached = (name) => join(host.cacheDir, name);
  const attempts = [
    [outsideFile, cached('out-3.epub'), 'el libro está fuera de las carpetas permitidas'],
    [cached('in-3.mobi'), join(host.dirs.data, 'victim.epub'), 'el resultado está fuera de las carpetas permitidas'],
    [cached('x.recipe'), cached('out-3.epub'), 'el libro debe ser un archivo .mobi o .azw3'],
    ['--version', cached('out-3.epub'), 'la ruta del libro no es absoluta'],
  ];
  for (const [input, output, why] of attempts) {
    const r = await host.evaluate(async (i, o) => {
      try {
        await window.__QUORIN__.core.invoke('ebook_convert', { input: i, output: o });
        return 'resolved';
      } catch (e) {
        return e;
      }
    }, input, output);
    const named = why.includes('resultado') ? output : input;
    assert.equal(r, `No se puede convertir: ${why}: ${named}`);
  }
  assert.equal(existsSync(join(host.dirs.root, 'pwned')), false);
  assert.equal(existsSync(join(host.dirs.data, 'victim.epub')), false);
  assert.equal(existsSync(cached('out-3.epub')), false);
});
