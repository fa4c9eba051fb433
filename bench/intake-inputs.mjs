// Generates the large inputs of the intake benchmark into bench/out/: 2,000-page
// text PDFs and a 500,000-word EPUB of 60 chapters. One PDF is a book as a real
// producer writes it: a plain-text book of 60 chapters converted by calibre's
// ebook-convert (Chromium's PDF writer: embedded subset fonts, a nested page
// tree), kept with its source text; another is a typeset technical book (headings,
// italics, code blocks) that calibre makes from HTML. Two more come from our own
// small writer, the same pages with a flat page tree and with a nested one. Deterministic but for
// the converter's dates; made only when missing. Run: node bench/intake-inputs.mjs
import { access, mkdir, open, rename, writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { makePDF } from '../web/test/fixtures/make-pdf.mjs';
import { bookEPUB } from '../web/test/fixtures/make-epub.mjs';
import { convertWithCalibre, typesetHTML } from '../web/test/fixtures/calibre.mjs';
import { bookText as proseText } from './core-text.mjs';

export const OUT = fileURLToPath(new URL('./out/', import.meta.url));
export const PDF_PATH = `${OUT}intake-2000-pages.pdf`;
export const PDF_NESTED_PATH = `${OUT}intake-2000-pages-nested.pdf`;
export const PDF_BOOK_PATH = `${OUT}intake-2000-pages-book.pdf`;
export const PDF_BOOK_TEXT_PATH = `${OUT}intake-2000-pages-book.txt`;
export const PDF_TYPESET_PATH = `${OUT}intake-typeset-book.pdf`;
export const PDF_TYPESET_HTML_PATH = `${OUT}intake-typeset-book.html`;
export const EPUB_PATH = `${OUT}intake-500k-words.epub`;
export const TXT_100MB_PATH = `${OUT}reading-100mb.txt`;

const VOCAB = ('el la de que y en un una los se del las por con para como más pero sus le ya o este sí porque '
  + 'esta entre cuando muy sin sobre también me hasta hay donde quien desde todo nos durante todos uno les ni contra '
  + 'otros ese eso ante ellos e esto mí antes algunos qué unos yo otro otras otra él tanto esa estos mucho quienes '
  + 'nada muchos cual poco ella estar estas algunas algo nosotros casa camino río montaña ciudad tiempo noche día '
  + 'palabra libro lectura mirada silencio ventana puerta invierno verano corazón memoria').split(' ');

function words(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return VOCAB[s % VOCAB.length];
  };
}

function pdfPages(pages = 2000, lines = 45, perLine = 11) {
  const next = words(7);
  return Array.from({ length: pages }, () => Array.from({ length: lines }, (_, l) => ({
    x: 56, y: 760 - l * 15, text: Array.from({ length: perLine }, next).join(' '), size: 10,
  })));
}

// About 2,000 pages at the converter's default page and font sizes.
function bookText(chapters = 60, paragraphs = 158, perParagraph = 90) {
  const next = words(13);
  const parts = [];
  for (let c = 1; c <= chapters; c++) {
    parts.push(`Capítulo ${c}`);
    for (let p = 0; p < paragraphs; p++) parts.push(Array.from({ length: perParagraph }, next).join(' '));
  }
  return `${parts.join('\n\n')}\n`;
}

function epubBytes(chapters = 60, total = 500000, perParagraph = 120) {
  const next = words(11);
  const book = Array.from({ length: chapters }, (_, c) => {
    const count = Math.floor(total / chapters) + (c < total % chapters ? 1 : 0);
    const paragraphs = [];
    for (let done = 0; done < count; done += perParagraph) {
      paragraphs.push(Array.from({ length: Math.min(perParagraph, count - done) }, next).join(' '));
    }
    return { paragraphs };
  });
  return bookEPUB(book, { title: 'Bench', identifier: 'bench' });
}

const exists = (p) => access(p).then(() => true, () => false);

// Only the 500,000-word EPUB (for the desktop benchmarks).
export async function makeEPUBInput() {
  await mkdir(OUT, { recursive: true });
  if (!(await exists(EPUB_PATH))) await writeFile(EPUB_PATH, await epubBytes());
  return EPUB_PATH;
}

// 100 MB of generated prose (one 5 MB stretch written over and over), for the
// reading benchmarks.
export async function makeTextInput() {
  await mkdir(OUT, { recursive: true });
  if (await exists(TXT_100MB_PATH)) return TXT_100MB_PATH;
  const chunk = Buffer.from(`${proseText(700_000)}\n`);
  const file = await open(TXT_100MB_PATH, 'w');
  for (let written = 0; written < 100 * 1024 * 1024; written += chunk.length) await file.write(chunk);
  await file.close();
  return TXT_100MB_PATH;
}

export async function makeInputs() {
  await mkdir(OUT, { recursive: true });
  if (!(await exists(PDF_PATH))) await writeFile(PDF_PATH, makePDF(pdfPages()));
  if (!(await exists(PDF_NESTED_PATH))) await writeFile(PDF_NESTED_PATH, makePDF(pdfPages(), { kidsPerNode: 10 }));
  if (!(await exists(PDF_BOOK_PATH))) {
    await writeFile(PDF_BOOK_TEXT_PATH, bookText());
    const partial = `${OUT}partial-book.pdf`;
    await convertWithCalibre(PDF_BOOK_TEXT_PATH, partial);
    await rename(partial, PDF_BOOK_PATH);
  }
  if (!(await exists(PDF_TYPESET_PATH))) {
    await writeFile(PDF_TYPESET_HTML_PATH, typesetHTML(VOCAB));
    const partial = `${OUT}partial-typeset.pdf`;
    await convertWithCalibre(PDF_TYPESET_HTML_PATH, partial);
    await rename(partial, PDF_TYPESET_PATH);
  }
  if (!(await exists(EPUB_PATH))) await writeFile(EPUB_PATH, await epubBytes());
  return {
    pdf: PDF_PATH, pdfNested: PDF_NESTED_PATH, pdfBook: PDF_BOOK_PATH, pdfBookText: PDF_BOOK_TEXT_PATH,
    pdfTypeset: PDF_TYPESET_PATH, epub: EPUB_PATH,
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) console.log(await makeInputs());
