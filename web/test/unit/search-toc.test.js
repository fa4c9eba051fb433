import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createSearchIndex, findMatches, nextMatch } from '../../src/core/search.js';
import { tocRows, WHOLE_DOCUMENT } from '../../src/ui/toc.js';
import { contextOf, countText } from '../../src/ui/search-panel.js';

const WORDS = '«Ás» dijo: —¿Asno o casa? El AÑO nuevo — año viejo. Ästhetik ﬁn; São Paulo, 2.º piso'.split(' ');
const found = (query) => findMatches(createSearchIndex(WORDS), query).map((m) => [WORDS[m.index], m.words]);

test('search ignores case, accents and punctuation, at the start of words', () => {
  const cases = [
    ['as', [['«Ás»', 1], ['—¿Asno', 1], ['Ästhetik', 1]]],
    ['ÁS', [['«Ás»', 1], ['—¿Asno', 1], ['Ästhetik', 1]]],
    ['asa', []], // inside "casa", not at its start
    ['casa', [['casa?', 1]]],
    ['año', [['AÑO', 1], ['año', 1]]],
    ['ano', [['AÑO', 1], ['año', 1]]],
    ['año nue', [['AÑO', 2]]], // a phrase: whole words, then the start of the last
    ['ño nuevo', []],
    ['nuevo año', [['nuevo', 3]]], // across a word that is punctuation only
    ['aesthetik', []],
    ['asthetik', [['Ästhetik', 1]]],
    ['fin', [['ﬁn;', 1]]], // the ligature decomposed
    ['sao   paulo', [['São', 2]]],
    ['2o', [['2.º', 1]]],
    ['', []],
    ['¿?', []],
  ];
  for (const [query, want] of cases) assert.deepEqual(found(query), want, query);
});

test('next and previous match from the word on screen wrap around', () => {
  const matches = [{ index: 3 }, { index: 10 }, { index: 20 }];
  const cases = [[0, false, 3], [3, false, 10], [20, false, 3], [15, true, 10], [3, true, 20], [25, true, 20]];
  for (const [from, backward, want] of cases) assert.equal(nextMatch(matches, from, backward).index, want, `${from} ${backward}`);
  assert.equal(nextMatch([], 0), null);
});

test('match context and count texts', () => {
  const words = 'a b c d e f g h i j k l m n'.split(' ');
  assert.deepEqual(contextOf(words, { index: 6, words: 2 }), { before: '… c d e f', match: 'g h', after: 'i j k l m n' });
  assert.deepEqual(contextOf(words, { index: 1, words: 1 }), { before: 'a', match: 'b', after: 'c d e f g h …' });
  assert.deepEqual([0, 1, 12, 1500].map((n) => countText(n)),
    ['Sin coincidencias', '1 coincidencia', '12 coincidencias', '1500 coincidencias (se muestran las 200 primeras)'.replace('1500', (1500).toLocaleString('es-ES'))]);
});

test('table of contents rows: titles or "Capítulo N", percentages, time to reach, the current chapter', () => {
  // Ten words of 100 ms each: suffix[i] is the time from word i to the end.
  const suffix = Float64Array.from({ length: 11 }, (_, i) => (10 - i) * 100 * 60);
  const state = { words: Array(10).fill('w'), chapterStarts: [0, 4, 8], chapterTitles: ['Uno', null, ''], suffix, shown: 5 };
  assert.deepEqual(tocRows(state), [
    { title: 'Uno', start: 0, percent: '0 %', eta: '', current: false },
    { title: 'Capítulo 2', start: 4, percent: '40 %', eta: '', current: true },
    { title: 'Capítulo 3', start: 8, percent: '80 %', eta: '0:18', current: false },
  ]);
  const whole = { ...state, chapterStarts: [0], chapterTitles: [] };
  assert.deepEqual(tocRows(whole).map((r) => [r.title, r.current]), [[WHOLE_DOCUMENT, true]]);
  assert.equal(tocRows({ ...whole, chapterTitles: ['Título'] })[0].title, 'Título');
  assert.deepEqual(tocRows({ words: [], chapterStarts: [0], chapterTitles: [], suffix: new Float64Array(1), shown: 0 })[0],
    { title: WHOLE_DOCUMENT, start: 0, percent: '0 %', eta: '', current: true });
});
