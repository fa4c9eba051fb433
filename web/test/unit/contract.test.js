import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { contractModule, readContract, MODULE_FILE } from '../../contract.mjs';
import { FORMATS, LIMITS } from '../../src/contract.js';
import * as messages from '../../src/ui/messages.js';
import { loadText } from '../../src/ui/load-status.js';

test('the page module is the one the contract file makes', async () => {
  assert.equal(await readFile(MODULE_FILE, 'utf8'), contractModule(await readContract()),
    'web/src/contract.js is stale: run node web/build.mjs');
});

test('limit texts read as they stand and follow their limits', () => {
  const MB = 1024 * 1024;
  const cases = [
    [messages.txtTooLarge(), 'El archivo es demasiado grande: un texto puede ocupar como máximo 200 MB.'],
    [messages.fileTooLarge(), 'El archivo es demasiado grande: puede ocupar como máximo 1 GB.'],
    [messages.tooManyWords(), 'El documento es demasiado largo: tiene más de 30 millones de palabras.'],
    [messages.archiveTooLarge(), 'El EPUB no se puede abrir: descomprimido ocuparía más de 1 GB.'],
    [messages.entryTooLarge('a.xhtml'), 'El EPUB no se puede abrir: su archivo interno a.xhtml ocupa más de 256 MB descomprimido.'],
    [messages.entryRatio('a.xhtml'),
      'El EPUB no se puede abrir: su archivo interno a.xhtml está comprimido más de 1.000 veces (posible bomba de descompresión).'],
    [messages.unsupportedFormat(), 'Formato no soportado. Usa PDF, EPUB, TXT, MOBI, AZW3, FB2, DOCX, ODT, RTF, HTML o Markdown.'],
    // Another limit, another text.
    [messages.txtTooLarge(150 * MB), 'El archivo es demasiado grande: un texto puede ocupar como máximo 150 MB.'],
    [messages.fileTooLarge(2048 * MB), 'El archivo es demasiado grande: puede ocupar como máximo 2 GB.'],
    [messages.tooManyWords(1_000_000), 'El documento es demasiado largo: tiene más de 1 millón de palabras.'],
    [messages.entryRatio('b', 2500), 'El EPUB no se puede abrir: su archivo interno b está comprimido más de 2.500 veces (posible bomba de descompresión).'],
    [messages.unsupportedFormat(FORMATS.slice(0, 2)), 'Formato no soportado. Usa PDF o EPUB.'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
  assert.equal(LIMITS.txtBytes, 200 * MB);
});

test('unit texts: bytes, counts and durations', () => {
  const cases = [
    [messages.bytesText(1536), '1.536 bytes'], [messages.bytesText(64 * 1024), '64 KB'],
    [messages.bytesText(1024 * 1024), '1 MB'], [messages.countText(999, 'veces'), '999 veces'],
    [messages.countText(12_500_000, 'palabras'), '12.500.000 palabras'], [messages.durationText(120_000), '2 minutos'],
    [messages.durationText(60_000), '1 minuto'], [messages.durationText(90_000), '90 segundos'],
    [messages.durationText(1000), '1 segundo'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('every format has its progress noun or is converted first', () => {
  for (const f of FORMATS) {
    const line = loadText(f.ext, 0, 3);
    if (f.unit) assert.equal(line, `Leyendo ${f.unit} 1 de 3…`);
    else assert.equal(line, f.convert ? 'Convirtiendo con ebook-convert…' : 'Leyendo archivo…');
  }
});

test('every error code the host may answer is worded, as the texts always read', async () => {
  const codes = Object.keys((await readContract()).errors.codes).sort();
  assert.deepEqual(messages.hostErrorCodes().sort(), codes);
  const host = (code, details = {}) => messages.hostErrorText({ code, details });
  const cases = [
    [host('pdf_empty'), 'The PDF file is empty, i.e. its size is zero bytes.'],
    [host('pdf_invalid'), 'Invalid PDF structure.'],
    [host('pdf_password'), 'No password given'],
    [host('pdf_timed_out', { limitMs: LIMITS.pdfTimeMs }),
      'El PDF tardó demasiado en leerse (más de 2 minutos); se dejó de leer.'],
    [host('pdf_helper_failed', { signal: 11 }),
      'No se pudo leer el PDF: el lector de PDF terminó de forma inesperada (puede que el archivo esté dañado o ' +
      'necesite más memoria de la permitida). Señal 11.'],
    [host('pdf_helper_failed', { exit: 1 }).endsWith('permitida). Código 1.'), true],
    [host('convert_timed_out', { limitMs: 700 }), 'La conversión se detuvo: ebook-convert no terminó en 1 segundo.'],
    [host('convert_timed_out', { limitMs: 600000 }), 'La conversión se detuvo: ebook-convert no terminó en 10 minutos.'],
    [host('request_too_large', { limit: LIMITS.requestBytes }), 'La solicitud al host supera el tamaño máximo de 1 MiB.'],
    [host('convert_cancelled'), 'La conversión se canceló.'],
    [host('convert_failed', { exit: 1, stdout: 'x', stderr: '' }), 'ebook-convert terminó con código 1\nSTDOUT:\nx\nSTDERR:\n'],
    [host('convert_failed', { signal: 9, signalName: 'Killed', stdout: '', stderr: 'e\n' }),
      'ebook-convert terminó por la señal 9 (Killed)\nSTDOUT:\n\nSTDERR:\ne\n'],
    [host('convert_start_failed', { packaged: true, reason: 'Permission denied (os error 13)' }),
      'No se pudo ejecutar sidecar ebook-convert: Permission denied (os error 13)'],
    [host('convert_start_failed', { packaged: false, reason: 'program not found' }),
      'No se pudo lanzar ebook-convert del PATH: program not found'],
    [host('convert_refused', { reason: 'input_kind', path: '/c/x.recipe' }),
      'No se puede convertir: el libro debe ser un archivo .mobi, .azw3 o .rtf: /c/x.recipe'],
    [host('convert_refused', { reason: 'output_outside', path: '/o.epub' }),
      'No se puede convertir: el resultado está fuera de las carpetas permitidas: /o.epub'],
    [host('cache_full', { maxDirBytes: 2 * 2 ** 30, minFreeBytes: 2 ** 30, path: '/c/d.pdf' }),
      'No hay espacio para guardar el archivo: los archivos de la carpeta de caché ocuparían más de 2 GB o ' +
      'quedaría menos de 1 GB libre en el disco: /c/d.pdf'],
    [host('cache_full', { maxDirBytes: 1536 * 2 ** 20 + 5, minFreeBytes: 100, path: '/p' }),
      'No hay espacio para guardar el archivo: los archivos de la carpeta de caché ocuparían más de 1536 MB o ' +
      'quedaría menos de 0 MB libre en el disco: /p'],
    [host('task_start_failed', { reason: 'Resource temporarily unavailable' }),
      'no se pudo iniciar la tarea: Resource temporarily unavailable'],
    [messages.hostErrorText('No such file or directory (os error 2)'), null],
    [messages.hostErrorText({ code: 'toString' }), null],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});
