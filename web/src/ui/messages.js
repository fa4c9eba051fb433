// The page's Spanish texts for what can go wrong, in one place. A text that states a
// limit is built from the limit itself (LIMITS, from the contract), so changing a
// limit changes what the reader is told. Texts are functions of what they name.
import { ERRORS, FORMATS, LIMITS } from '../contract.js';

// 1259 -> "1.259": Spanish digit grouping, also for four digits.
export function groupDigits(n) {
  return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, '.');
}

const KB = 1024;
const MB = KB * KB;
const GB = KB * MB;

// 209715200 -> "200 MB", 1073741824 -> "1 GB": the largest whole unit.
export function bytesText(n) {
  if (n >= GB && n % GB === 0) return `${groupDigits(n / GB)} GB`;
  if (n >= MB && n % MB === 0) return `${groupDigits(n / MB)} MB`;
  if (n >= KB && n % KB === 0) return `${groupDigits(n / KB)} KB`;
  return `${groupDigits(n)} bytes`;
}

// (30000000, 'palabras') -> "30 millones de palabras", (1000, 'veces') -> "1.000 veces".
export function countText(n, noun) {
  if (n === 1_000_000) return `1 millón de ${noun}`;
  if (n > 1_000_000 && n % 1_000_000 === 0) return `${groupDigits(n / 1_000_000)} millones de ${noun}`;
  return `${groupDigits(n)} ${noun}`;
}

// 120000 -> "2 minutos", 1000 -> "1 segundo".
export function durationText(ms) {
  if (ms >= 60_000 && ms % 60_000 === 0) return ms === 60_000 ? '1 minuto' : `${groupDigits(ms / 60_000)} minutos`;
  const s = Math.round(ms / 1000);
  return s === 1 ? '1 segundo' : `${groupDigits(s)} segundos`;
}

// "A, B, C o D": the formats' names as a Spanish list.
function namesList(names, and) {
  return names.length < 2 ? names.join('') : `${names.slice(0, -1).join(', ')} ${and} ${names.at(-1)}`;
}

// Each name once: several extensions can share one (HTML for .html, .htm and .xhtml).
export const unsupportedFormat = (formats = FORMATS) =>
  `Formato no soportado. Usa ${namesList([...new Set(formats.map((f) => f.label))], 'o')}.`;

export const txtTooLarge = (limit = LIMITS.txtBytes) =>
  `El archivo es demasiado grande: un texto puede ocupar como máximo ${bytesText(limit)}.`;
export const fileTooLarge = (limit = LIMITS.fileBytes) =>
  `El archivo es demasiado grande: puede ocupar como máximo ${bytesText(limit)}.`;
export const tooManyWords = (limit = LIMITS.words) =>
  `El documento es demasiado largo: tiene más de ${countText(limit, 'palabras')}.`;
// The archive texts name the archive's format: "EPUB" unless told ("DOCX", "ODT", "FB2").
export const archiveTooLarge = (limit = LIMITS.archiveBytes, kind = 'EPUB') =>
  `El ${kind} no se puede abrir: descomprimido ocuparía más de ${bytesText(limit)}.`;
export const entryTooLarge = (name, limit = LIMITS.entryBytes, kind = 'EPUB') =>
  `El ${kind} no se puede abrir: su archivo interno ${name} ocupa más de ${bytesText(limit)} descomprimido.`;
export const entryRatio = (name, limit = LIMITS.entryRatio, kind = 'EPUB') =>
  `El ${kind} no se puede abrir: su archivo interno ${name} está comprimido más de ${countText(limit, 'veces')} (posible bomba de descompresión).`;
export const entryLies = (name, kind = 'EPUB') =>
  `El ${kind} está dañado: su archivo interno ${name} ocupa más de lo que declara.`;
export const xmlEntities = (name, kind = 'EPUB') =>
  `El ${kind} no se puede abrir: su archivo interno ${name} declara entidades XML, que no se admiten por seguridad.`;

// The shelf of recent documents and texts without a file.
export const NO_TEXT = 'No hay texto que leer: el portapapeles está vacío o no contiene texto.';
export const NO_INPUT = 'No hay texto que leer: la entrada estándar está vacía.';
export const CLIPBOARD_REFUSED = 'No se pudo leer el portapapeles. Prueba con Ctrl+V.';
export const CONFIRM_CLEAR_SHELF = '¿Vaciar la lista de recientes? Lo leído de cada documento se conserva.';
export const FILE_MISSING = 'No se encuentra el archivo';
export const textGone = (kept = LIMITS.keptTexts) =>
  `Este texto ya no se conserva: se guardan los ${groupDigits(kept)} textos más recientes.`;
export const continueReading = (title, percent) => `Seguir leyendo «${title}» · ${percent} %`;
export const backToFurthest = (percent) => `Volver a donde lo dejaste · ${percent} %`;

// Why the host refused a conversion's paths.
const CONVERT_REFUSALS = {
  input_not_absolute: () => 'la ruta del libro no es absoluta',
  output_not_absolute: () => 'la ruta del resultado no es absoluta',
  input_outside: () => 'el libro está fuera de las carpetas permitidas',
  input_kind: () => `el libro debe ser un archivo ${namesList(FORMATS.filter((f) => f.convert).map((f) => `.${f.ext}`), 'o')}`,
  input_missing: () => 'el libro no es un archivo existente',
  output_outside: () => 'el resultado está fuera de las carpetas permitidas',
  output_kind: () => 'el resultado debe ser un archivo .epub',
  output_not_regular: () => 'el resultado no es un archivo normal',
};

// 2147483648 -> "2 GB": whole gigabytes where they are whole, whole megabytes otherwise.
const wholeSize = (n) => (n % GB === 0 ? `${n / GB} GB` : `${Math.floor(n / MB)} MB`);

// Why the host could not open a file named on its command line, dropped on the window
// or reopened from the shelf.
const OPEN_REASONS = {
  missing: () => 'el archivo no existe',
  denied: () => 'no hay permiso para leerlo',
  folder: () => 'es una carpeta, no un archivo',
  not_regular: () => 'no es un archivo normal (es un dispositivo, una tubería o un socket)',
  system: (system) => `error del sistema: ${system}`,
};

// The host's failures by code (see the contract's errors), with their details. The
// texts of PDF.js's own failures are PDF.js's, so that a PDF read by the host's
// helper fails with the words PDF.js would use.
const HOST_ERRORS = {
  [ERRORS.request_too_large]: ({ limit }) =>
    `La solicitud al host supera el tamaño máximo de ${groupDigits(limit / MB)} MiB.`,
  [ERRORS.convert_busy]: () =>
    'Ya hay una conversión en curso. Espera a que termine antes de abrir otro libro MOBI o AZW3.',
  [ERRORS.convert_refused]: ({ reason, path }) => `No se puede convertir: ${CONVERT_REFUSALS[reason]?.() ?? reason}: ${path}`,
  [ERRORS.convert_start_failed]: ({ packaged, reason }) =>
    `${packaged ? 'No se pudo ejecutar sidecar ebook-convert: ' : 'No se pudo lanzar ebook-convert del PATH: '}${reason}`,
  [ERRORS.convert_failed]: ({ exit, signal, signalName, stdout, stderr }) =>
    `${signal !== undefined ? `ebook-convert terminó por la señal ${signal} (${signalName})` : `ebook-convert terminó con código ${exit}`}` +
    `\nSTDOUT:\n${stdout}\nSTDERR:\n${stderr}`,
  [ERRORS.convert_timed_out]: ({ limitMs }) =>
    `La conversión se detuvo: ebook-convert no terminó en ${durationText(Math.ceil(limitMs / 1000) * 1000)}.`,
  [ERRORS.convert_cancelled]: () => 'La conversión se canceló.',
  [ERRORS.pdf_empty]: () => 'The PDF file is empty, i.e. its size is zero bytes.',
  [ERRORS.pdf_invalid]: () => 'Invalid PDF structure.',
  [ERRORS.pdf_password]: () => 'No password given',
  [ERRORS.pdf_not_in_cache]: ({ path }) =>
    `pdf_text: el archivo no está en la carpeta de caché de la aplicación: ${path}`,
  [ERRORS.pdf_start_failed]: ({ reason }) => `No se pudo iniciar el lector de PDF: ${reason}`,
  [ERRORS.pdf_timed_out]: ({ limitMs }) =>
    `El PDF tardó demasiado en leerse (más de ${durationText(limitMs)}); se dejó de leer.`,
  [ERRORS.pdf_too_much_text]: () => 'El PDF tiene demasiado texto para abrirlo aquí; se dejó de leer.',
  [ERRORS.pdf_cancelled]: () => 'La lectura del PDF se canceló.',
  [ERRORS.cache_full]: ({ maxDirBytes, minFreeBytes, path }) =>
    'No hay espacio para guardar el archivo: los archivos de la carpeta de caché ocuparían más de ' +
    `${wholeSize(maxDirBytes)} o quedaría menos de ${wholeSize(minFreeBytes)} libre en el disco: ${path}`,
  [ERRORS.task_start_failed]: ({ reason }) => `no se pudo iniciar la tarea: ${reason}`,
  [ERRORS.open_refused]: ({ name, reason, system }) =>
    reason === undefined
      ? `No se pudo abrir «${name}».`
      : `No se pudo abrir «${name}»: ${OPEN_REASONS[reason]?.(system) ?? reason}.`,
  [ERRORS.pdf_helper_failed]: ({ signal, exit }) =>
    'No se pudo leer el PDF: el lector de PDF terminó de forma inesperada (puede que el archivo esté dañado o ' +
    `necesite más memoria de la permitida). ${signal !== undefined ? `Señal ${signal}.` : `Código ${exit}.`}`,
};

// The codes this catalogue words (for the check that it words every one).
export const hostErrorCodes = () => Object.keys(HOST_ERRORS);

// The text of a failure the host answered with a code, or null for any other value:
// a HostError (its details apart) or the host's {"code", ...details} itself.
export function hostErrorText(e) {
  const code = e && typeof e === 'object' ? e.code : undefined;
  if (typeof code !== 'string' || !Object.hasOwn(HOST_ERRORS, code)) return null;
  return HOST_ERRORS[code](e.details ?? e);
}

// The failure as the page shows it: a coded host failure in its words, anything else
// unchanged (an Error becomes one with the text as its message).
export function asPageError(e) {
  const text = hostErrorText(e);
  return text === null ? e : new Error(text);
}
