// A generated book-sized text for the reading-core benchmark: Spanish-looking
// prose with accents, punctuation, quotation marks and dashes, paragraphs, a
// "Capítulo N" heading every few thousand words, and a sprinkling of words that
// need the grapheme segmenter (combining accents, emoji, flags). Deterministic.
// The same prose can be made of Russian-looking syllables instead.

const SYLLABLES = ['la', 'de', 'que', 'el', 'en', 'ra', 'mo', 'ción', 'ta', 'ri', 'co', 'pú', 'ñan', 'dú', 'pin', 'güi',
  'no', 'sa', 'bre', 'tu', 'mi', 'es', 'pa', 'lo', 'ver', 'cia', 'dad', 'men', 'te', 'ble', 'gen', 'to'];
const CYRILLIC_SYLLABLES = ['ла', 'то', 'ра', 'ни', 'ко', 'вый', 'ость', 'пре', 'ще', 'жи', 'ём', 'ий', 'ся', 'до', 'мы', 'ель'];
const ENDINGS = ['', '', '', '', '', '', '', ',', ',', '.', ';', ':', '?', '!', '…', '»'];
const RARE = ['informacio\u0301n', '👍', '🇪🇸', 'cafe\u0301', '❤️', '👨‍👩‍👧'];

export function bookText(wordCount = 500_000, seed = 12345, { cyrillic = false } = {}) {
  const syllables = cyrillic ? CYRILLIC_SYLLABLES : SYLLABLES;
  let s = seed >>> 0;
  const rnd = (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return (s >>> 8) % n;
  };
  const parts = [];
  let chapter = 1;
  let inParagraph = 0;
  for (let k = 0; k < wordCount; k++) {
    if (k % 4000 === 0 && k + 2 < wordCount) {
      parts.push(`${k ? '\n\n' : ''}Capítulo ${chapter++}\n`);
      k += 2; // the heading's two words
    }
    let word;
    if (rnd(200) === 0) word = RARE[rnd(RARE.length)];
    else {
      word = '';
      const n = 1 + rnd(4);
      for (let j = 0; j < n; j++) word += syllables[rnd(syllables.length)];
      if (rnd(12) === 0) word = `«${word}`;
      else if (rnd(40) === 0) word = `—${word}`;
      word += ENDINGS[rnd(ENDINGS.length)];
    }
    inParagraph++;
    const sep = inParagraph > 60 + rnd(80) ? '\n\n' : ' ';
    if (sep !== ' ') inParagraph = 0;
    parts.push(word, sep);
  }
  return parts.join('').trimEnd();
}
