import { test } from 'node:test';
import assert from 'node:assert/strict';
import { checkXmlSource, declaresEntities } from '../../src/intake/xml-guard.js';

const XHTML11 = '<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.1//EN" "http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd">';
const body = '<html xmlns="http://www.w3.org/1999/xhtml"><body><p>Caf&eacute;&nbsp;solo [1] &lt;!ENTITY&gt;</p></body></html>';

test('ordinary headers of real books pass, named entities and all', () => {
  const passing = [
    ['no DOCTYPE', `<?xml version="1.0" encoding="UTF-8"?>\n${body}`],
    ['HTML5', `<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE html>\n${body}`],
    ['XHTML 1.1', `<?xml version="1.0" encoding="utf-8"?>\n${XHTML11}\n${body}`],
    ['XHTML 1.0 Strict, lower case keyword', `<!doctype html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN"\n  "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">${body}`],
    ['NCX', '<?xml version="1.0"?><!DOCTYPE ncx PUBLIC "-//NISO//DTD ncx 2005-1//EN" "http://www.daisy.org/z3986/2005/ncx-2005-1.dtd"><ncx/>'],
    ['OPF 2 with a comment before', '<?xml version="1.0"?><!-- calibre --><package xmlns="http://www.idpf.org/2007/opf"/>'],
    ['"[" and ">" inside quoted identifiers', '<!DOCTYPE html PUBLIC "a [b> c" \'d]\'><html/>'],
    ['internal subset without entities', '<!DOCTYPE html [ <!ATTLIST p id ID #IMPLIED> ]><html/>'],
    ['entity declaration as text without a subset', `<!DOCTYPE html>${body}<![CDATA[<!ENTITY x "y">]]>`],
  ];
  for (const [name, source] of passing) {
    assert.equal(declaresEntities(source), false, name);
    assert.equal(checkXmlSource(source, '/OEBPS/a.xhtml'), source, name);
  }
});

test('entity declarations in an internal subset are refused, however they are written', () => {
  const laughs = Array.from({ length: 9 }, (_, k) => `<!ENTITY l${k + 1} "&l${k};&l${k};&l${k};&l${k};&l${k};">`).join('');
  const refused = [
    ['billion laughs', `<?xml version="1.0"?><!DOCTYPE container [<!ENTITY l0 "ja">${laughs}]><container>&l9;</container>`],
    ['external file entity', '<!DOCTYPE ncx [<!ENTITY xxe SYSTEM "file:///etc/passwd">]><ncx>&xxe;</ncx>'],
    ['external URL entity after a public id', `${XHTML11.slice(0, -1)} [<!ENTITY r SYSTEM "http://127.0.0.1:9/x">]>${body}`],
    ['parameter entity', '<!DOCTYPE x [<!ENTITY % p SYSTEM "http://127.0.0.1:9/x.dtd"> %p;]><x/>'],
    ['lower case keywords', '<!doctype x [<!entity a "b">]><x/>'],
    ['declaration behind a literal holding "]>"', '<!DOCTYPE x [<!ATTLIST x y CDATA "]>"><!ENTITY a "b">]><x/>'],
    ['second DOCTYPE after one without a subset', '<!DOCTYPE x><!DOCTYPE y [<!ENTITY a "b">]><x/>'],
  ];
  for (const [name, source] of refused) {
    assert.equal(declaresEntities(source), true, name);
    assert.throws(() => checkXmlSource(source, '/OEBPS/toc.ncx'),
      { message: 'El EPUB no se puede abrir: su archivo interno /OEBPS/toc.ncx declara entidades XML, que no se admiten por seguridad.' },
      name);
  }
});
