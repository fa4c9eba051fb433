// The text work of a load, done once per piece of a document: NFC, the split
// into words (each distinct word held once), the line starts, the heading lines
// that chapters are guessed from and each word's timing class. Pure, so that it
// runs in the text worker and, where no worker can run, on the page itself.
import { toNFC, scanWords, guessChaptersFromText, createWordTable } from './text.js';
import { wordClasses } from './timing-table.js';
import { endsSentence } from './sentences.js';

// A piece ready for the engine: { words, lineStarts, classes, clusters,
// guessedStarts, guessedTitles, distinct, ids } (classes and cluster counts as
// timing-table.js keeps them; the titles of the heading lines parallel to
// [0, ...guessedStarts]; each word's index into the distinct words `distinct`).
// `before` is the number of words ahead of the piece in its document; guessed
// chapter starts are counted from the piece's first word. Headings are read from
// the text as given, the words from its NFC form (they agree for NFC text,
// which is what every loader gives).
export function prepareText(text, before = 0) {
  const given = text == null ? '' : String(text);
  const scanned = scanWords(toNFC(given));
  const guessedTitles = [];
  const piece = fromScan(scanned, guessChaptersFromText(given, guessedTitles, before));
  piece.guessedTitles = guessedTitles;
  return piece;
}

// The piece of a scan ({ distinct, ids, lineStarts }): classes are found per
// distinct word.
function fromScan({ distinct, ids, lineStarts }, guessedStarts) {
  const { classes, clusters } = perWord(distinct, ids);
  const words = new Array(ids.length);
  for (let k = 0; k < ids.length; k++) words[k] = distinct[ids[k]];
  return { words, lineStarts, classes, clusters, guessedStarts, distinct, ids };
}

// Classes and cluster counts of every word, found once per distinct word.
function perWord(distinct, ids) {
  const of = wordClasses(distinct);
  const n = ids.length;
  const classes = new Uint8Array(n);
  const clusters = new Uint8Array(n);
  for (let k = 0; k < n; k++) {
    classes[k] = of.classes[ids[k]];
    clusters[k] = of.clusters[ids[k]];
  }
  return { classes, clusters };
}

// Pieces in a form that crosses to another thread cheaply, for the pieces of one
// document in order: one word table over all of them, so each piece carries only
// the distinct words not seen before (joined by spaces: no word holds whitespace)
// and typed arrays whose buffers can be transferred. pack(text, before,
// continues) gives { packed, transfer }; a piece cut inside a line passes
// `continues`.
export function createPacker() {
  const table = createWordTable();
  let known = 0; // distinct words handed over so far
  let classesOf = new Uint8Array(0); // per distinct word
  let clustersOf = new Uint8Array(0);
  let endsOf = new Uint8Array(0); // whether the word ends a sentence
  let lastId = -1; // the last word of the pieces so far
  return (text, before = 0, continues = false) => {
    const given = text == null ? '' : String(text);
    const { distinct, ids, lineStarts } = scanWords(toNFC(given), !continues, table);
    const fresh = distinct.slice(known);
    if (fresh.length > 0) {
      const of = wordClasses(fresh);
      const grownClasses = new Uint8Array(distinct.length);
      grownClasses.set(classesOf);
      grownClasses.set(of.classes, known);
      const grownClusters = new Uint8Array(distinct.length);
      grownClusters.set(clustersOf);
      grownClusters.set(of.clusters, known);
      classesOf = grownClasses;
      clustersOf = grownClusters;
      const grownEnds = new Uint8Array(distinct.length);
      grownEnds.set(endsOf);
      for (let k = known; k < distinct.length; k++) grownEnds[k] = endsSentence(distinct[k]) ? 1 : 0;
      endsOf = grownEnds;
    }
    known = distinct.length;
    const n = ids.length;
    const classes = new Uint8Array(n);
    const clusters = new Uint8Array(n);
    // Sentence starts, counted from the piece's first word (see sentences.js).
    const sentences = new Uint32Array(n);
    let m = 0;
    for (let k = 0; k < n; k++) {
      const id = ids[k];
      classes[k] = classesOf[id];
      clusters[k] = clustersOf[id];
      const before = k === 0 ? lastId : ids[k - 1];
      if (before < 0 || lineStarts[k] || endsOf[before]) sentences[m++] = k;
    }
    if (n > 0) lastId = ids[n - 1];
    const titles = [];
    const guessed = Uint32Array.from(guessChaptersFromText(given, titles, before, continues));
    const starts = sentences.slice(0, m);
    const packed = {
      fresh: fresh.join(' '), freshCount: fresh.length, ids, lineStarts, classes, clusters, guessed, titles, sentences: starts,
    };
    return { packed, transfer: [ids.buffer, lineStarts.buffer, classes.buffer, clusters.buffer, guessed.buffer, starts.buffer] };
  };
}

// The engine's pieces from packed ones, for the pieces of one document in order.
// `inOrder`: they were packed by one packer, right after each other, so that
// their sentence starts took the words before them into account. `shared`, a Map
// kept by the caller over pieces unpacked apart, keeps each distinct word as one
// string for all of them.
export function createUnpacker(inOrder = false, shared = null) {
  const list = [];
  const keep = (w) => {
    const known = shared.get(w);
    if (known !== undefined) return known;
    shared.set(w, w);
    return w;
  };
  return ({ fresh, freshCount, ids, lineStarts, classes, clusters, guessed, titles, sentences }) => {
    if (freshCount > 0) for (const w of fresh.split(' ')) list.push(shared ? keep(w) : w);
    const n = ids.length;
    const words = new Array(n);
    for (let k = 0; k < n; k++) words[k] = list[ids[k]];
    return {
      words, lineStarts, classes, clusters, guessedStarts: Array.from(guessed), guessedTitles: titles, sentenceStarts: sentences,
      packedInOrder: inOrder, distinct: list, ids,
    };
  };
}
