// The built-in demonstration text: two chapters, accents included.
export const DEMO_TEXT = [
  'CAPÍTULO 1',
  'Ésta es una demo de lectura RSVP. Palabras con acentos: rápido, acción, pingüino, público, información, corazón, Ñandú.',
  '',
  'CAPÍTULO 2',
  'Siguiente bloque de texto para probar el salto por capítulos.',
].join('\n');

export const DEMO_KEY = 'demo:1';
export const DEMO_NAME = 'Demo interna';
