// The check every XML (and HTML) source of an EPUB passes before it is parsed. An
// XML parser expands the entities that a document type's internal subset declares;
// a few nested declarations ("billion laughs") expand a 1 KB file into gigabytes,
// and an external entity names a file or a URL for the parser to read. Books never
// need either: the named entities of XHTML (&nbsp;, &eacute;) come from the parser's
// own table, not from a declaration in the book. So a source whose DOCTYPE opens an
// internal subset in which an entity declaration appears is refused before any
// parser sees it. An ordinary DOCTYPE (public and system identifiers, no subset)
// passes.
import { xmlEntities } from '../ui/messages.js';

const DOCTYPE = /<!DOCTYPE/gi;
const ENTITY = /<!ENTITY/gi;

// Where the internal subset of the DOCTYPE whose keyword ends at `from` opens (the
// index after its "["), or -1 when the declaration ends without one. Quoted
// identifiers are skipped, so a "[" or ">" inside them counts for nothing.
function subsetStart(text, from) {
  for (let k = from; k < text.length; k++) {
    const c = text[k];
    if (c === '"' || c === "'") {
      const end = text.indexOf(c, k + 1);
      if (end < 0) return -1;
      k = end;
    } else if (c === '>') {
      return -1;
    } else if (c === '[') {
      return k + 1;
    }
  }
  return -1;
}

// Whether `text` has a DOCTYPE with an internal subset that declares an entity.
// Everything after the subset's "[" is searched: where the subset ends depends on
// how its literals are read, and a source that opens a subset has no business
// naming an entity declaration anywhere later either.
export function declaresEntities(text) {
  DOCTYPE.lastIndex = 0;
  for (let m = DOCTYPE.exec(text); m; m = DOCTYPE.exec(text)) {
    const start = subsetStart(text, DOCTYPE.lastIndex);
    if (start >= 0) {
      ENTITY.lastIndex = start;
      return ENTITY.test(text);
    }
  }
  return false;
}

// Gives `text` back unchanged, or refuses it with the message naming `path` (the
// entry's path in the archive, as the reader is told it) and `kind`, the format.
export function checkXmlSource(text, path, kind = 'EPUB') {
  if (typeof text === 'string' && declaresEntities(text)) throw new Error(xmlEntities(path, kind));
  return text;
}
