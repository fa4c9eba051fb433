// A small streaming reader of XML and HTML markup: it walks the text once and
// calls `open(name, attrs)`, `close(name)` and `text(data)` in document order.
// It builds no tree and never fails: ill-formed markup is read as far as it makes
// sense, which is what text extraction needs. Names keep their prefix ("w:p",
// "text:h"); HTML names are brought to lower case.
//
// Entities: the five of XML and numeric references always, HTML's common named
// entities in HTML mode. Entities declared in a document type are never expanded
// (the declaration is skipped whole), so a file cannot make its text grow by
// nesting entity definitions.

const XML_ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

// HTML's named entities that books use: spacing, punctuation, Latin-1 letters.
const HTML_ENTITIES = {
  ...XML_ENTITIES,
  nbsp: '\u00a0', ensp: '\u2002', emsp: '\u2003', thinsp: '\u2009', shy: '\u00ad', zwnj: '\u200c', zwj: '\u200d',
  ndash: '–', mdash: '—', hellip: '…', lsquo: '‘', rsquo: '’', sbquo: '‚', ldquo: '“', rdquo: '”', bdquo: '„',
  laquo: '«', raquo: '»', lsaquo: '‹', rsaquo: '›', iexcl: '¡', iquest: '¿', middot: '·', bull: '•',
  dagger: '†', Dagger: '‡', sect: '§', para: '¶', copy: '©', reg: '®', trade: '™', deg: '°', plusmn: '±',
  times: '×', divide: '÷', frac12: '½', frac14: '¼', frac34: '¾', sup1: '¹', sup2: '²', sup3: '³',
  ordf: 'ª', ordm: 'º', euro: '€', pound: '£', yen: '¥', cent: '¢', micro: 'µ', prime: '′', Prime: '″',
  aacute: 'á', Aacute: 'Á', agrave: 'à', Agrave: 'À', acirc: 'â', Acirc: 'Â', atilde: 'ã', Atilde: 'Ã',
  auml: 'ä', Auml: 'Ä', aring: 'å', Aring: 'Å', aelig: 'æ', AElig: 'Æ', ccedil: 'ç', Ccedil: 'Ç',
  eacute: 'é', Eacute: 'É', egrave: 'è', Egrave: 'È', ecirc: 'ê', Ecirc: 'Ê', euml: 'ë', Euml: 'Ë',
  iacute: 'í', Iacute: 'Í', igrave: 'ì', Igrave: 'Ì', icirc: 'î', Icirc: 'Î', iuml: 'ï', Iuml: 'Ï',
  ntilde: 'ñ', Ntilde: 'Ñ', oacute: 'ó', Oacute: 'Ó', ograve: 'ò', Ograve: 'Ò', ocirc: 'ô', Ocirc: 'Ô',
  otilde: 'õ', Otilde: 'Õ', ouml: 'ö', Ouml: 'Ö', oslash: 'ø', Oslash: 'Ø', oelig: 'œ', OElig: 'Œ',
  uacute: 'ú', Uacute: 'Ú', ugrave: 'ù', Ugrave: 'Ù', ucirc: 'û', Ucirc: 'Û', uuml: 'ü', Uuml: 'Ü',
  yacute: 'ý', Yacute: 'Ý', yuml: 'ÿ', szlig: 'ß', eth: 'ð', ETH: 'Ð', thorn: 'þ', THORN: 'Þ',
};

const ENTITY = /&(#[0-9]+|#[xX][0-9a-fA-F]+|[A-Za-z][A-Za-z0-9]*);/g;

function codePointText(n) {
  return Number.isInteger(n) && n > 0 && n <= 0x10ffff && !(n >= 0xd800 && n <= 0xdfff)
    ? String.fromCodePoint(n) : '\ufffd';
}

// The text with its character and entity references replaced; unknown entities
// stay as written.
export function decodeEntities(text, html = false) {
  if (text.indexOf('&') < 0) return text;
  const table = html ? HTML_ENTITIES : XML_ENTITIES;
  return text.replace(ENTITY, (whole, ref) => {
    if (ref[0] === '#') {
      const hex = ref[1] === 'x' || ref[1] === 'X';
      return codePointText(parseInt(ref.slice(hex ? 2 : 1), hex ? 16 : 10));
    }
    return Object.hasOwn(table, ref) ? table[ref] : whole;
  });
}

const ATTRIBUTE = /([^\s=/>"']+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>"']+)))?/g;

function attributesOf(source, html) {
  const attrs = {};
  for (const m of source.matchAll(ATTRIBUTE)) {
    const name = html ? m[1].toLowerCase() : m[1];
    attrs[name] = decodeEntities(m[2] ?? m[3] ?? m[4] ?? '', html);
  }
  return attrs;
}

// Where the tag that starts at `from` ends (the index of its ">"), quotes
// respected; -1 when it never ends.
function tagEnd(s, from) {
  let quote = 0;
  for (let k = from; k < s.length; k++) {
    const c = s.charCodeAt(k);
    if (quote) {
      if (c === quote) quote = 0;
    } else if (c === 0x22 || c === 0x27) {
      quote = c;
    } else if (c === 0x3e) {
      return k;
    }
  }
  return -1;
}

// The end of a document type declaration, internal subset included.
function doctypeEnd(s, from) {
  const bracket = s.indexOf('[', from);
  const close = s.indexOf('>', from);
  if (bracket < 0 || (close >= 0 && close < bracket)) return close;
  const subsetEnd = s.indexOf(']', bracket);
  return subsetEnd < 0 ? -1 : s.indexOf('>', subsetEnd);
}

// HTML elements whose content is raw text, not markup.
const RAW_TEXT = new Set(['script', 'style']);
// HTML elements that never have content or a closing tag.
const VOID_ELEMENTS = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'param', 'source', 'track', 'wbr',
]);

// Walks `source`. `handler` = { open(name, attrs), close(name), text(data) }; a
// self-closing tag (and, in HTML, a void element) is an open followed by a close.
export function walkMarkup(source, handler, { html = false } = {}) {
  const s = String(source);
  const emit = (data) => { if (data) handler.text(decodeEntities(data, html)); };
  let at = 0;
  while (at < s.length) {
    const lt = s.indexOf('<', at);
    if (lt < 0) { emit(s.slice(at)); return; }
    emit(s.slice(at, lt));
    if (s.startsWith('<!--', lt)) {
      const end = s.indexOf('-->', lt + 4);
      at = end < 0 ? s.length : end + 3;
    } else if (s.startsWith('<![CDATA[', lt)) {
      const end = s.indexOf(']]>', lt + 9);
      const data = s.slice(lt + 9, end < 0 ? s.length : end);
      if (data) handler.text(data);
      at = end < 0 ? s.length : end + 3;
    } else if (s.startsWith('<!', lt) || s.startsWith('<?', lt)) {
      const end = /^<!doctype/i.test(s.slice(lt, lt + 9)) ? doctypeEnd(s, lt) : s.indexOf('>', lt);
      at = end < 0 ? s.length : end + 1;
    } else {
      const end = tagEnd(s, lt + 1);
      if (end < 0) { emit(s.slice(lt)); return; }
      at = end + 1;
      const inner = s.slice(lt + 1, end);
      const closing = inner[0] === '/';
      const nameMatch = /^\/?\s*([^\s/>]+)/.exec(inner);
      if (!nameMatch) { emit(s.slice(lt, at)); continue; }
      const name = html ? nameMatch[1].toLowerCase() : nameMatch[1];
      if (closing) { handler.close(name); continue; }
      const selfClosing = inner.endsWith('/');
      handler.open(name, attributesOf(inner.slice(nameMatch[0].length, selfClosing ? -1 : undefined), html));
      if (selfClosing || (html && VOID_ELEMENTS.has(name))) {
        handler.close(name);
      } else if (html && RAW_TEXT.has(name)) {
        const closeTag = new RegExp(`</${name}\\s*>`, 'ig');
        closeTag.lastIndex = at;
        const m = closeTag.exec(s);
        at = m ? m.index + m[0].length : s.length;
        handler.close(name);
      }
    }
  }
}

// The encoding that an XML declaration or an HTML meta tag near the start of the
// bytes names, or null.
export function declaredEncoding(bytes) {
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, 1024));
  const m = /^<\?xml[^>]*\sencoding\s*=\s*["']([\w.:-]+)["']/.exec(head)
    || /<meta[^>]*charset\s*=\s*["']?([\w.:-]+)/i.exec(head);
  return m ? m[1] : null;
}
