// Gathers a document's text chapter by chapter, as a loader walks it, and gives
// the loaded text with its chapter starts and titles. A chapter begins at
// `chapter()`; the text between `beginTitle()` and `endTitle()` is its title (and
// stays part of its text, so the reader reads the heading too). Blocks are kept
// apart by `line()`. Chapters without a word are dropped, so no two starts meet.
// (The loaded text's word count is checked by the loader dispatch, as for TXT.)
import { cleanItemText } from './epub.js';
import { simpleTokenize } from './common.js';

const oneLine = (s) => cleanItemText(s).replace(/\s+/g, ' ');

export function createChapters() {
  const chapters = [{ title: null, parts: [] }];
  let title = null; // the parts of the title being read, or null

  const current = () => chapters[chapters.length - 1];
  return {
    text(s) {
      if (!s) return;
      current().parts.push(s);
      if (title) title.push(s);
    },
    line() { current().parts.push('\n'); },
    chapter() {
      if (current().parts.length > 0 || current().title !== null) chapters.push({ title: null, parts: [] });
    },
    beginTitle() { title = []; },
    endTitle() {
      if (!title) return;
      const t = oneLine(title.join(''));
      if (t) current().title = current().title ? `${current().title} ${t}` : t;
      title = null;
    },
    // { text, chapterStarts, chapterTitles }
    finish() {
      const texts = [];
      const chapterStarts = [];
      const chapterTitles = [];
      let words = 0;
      for (const c of chapters) {
        const text = cleanItemText(c.parts.join('').replace(/[ \t]*\n[ \t]*/g, '\n'));
        const count = simpleTokenize(text).length;
        if (count === 0) continue;
        chapterStarts.push(words);
        chapterTitles.push(c.title);
        texts.push(text);
        words += count;
      }
      return { text: texts.join('\n'), chapterStarts, chapterTitles };
    },
  };
}
