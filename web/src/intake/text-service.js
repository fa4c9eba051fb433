// The page's side of the text worker: reading plain-text files in pieces and
// preparing loaded texts for the engine, off the main thread. Where no worker
// can be started (no Worker, no bundled worker script), the same work runs on
// the page, one piece per task.
import { createPacker, createUnpacker } from '../core/prepare.js';
import { readPieces } from './text-read.js';

// The worker's script, bundled into the page by the build (absent in unit tests).
const WORKER_SOURCE = typeof __TEXT_WORKER__ === 'string' ? __TEXT_WORKER__ : null; // eslint-disable-line no-undef

let worker; // the one worker, started at first need; null when none can run
let workerUrl = null;
let nextId = 1;
const calls = new Map(); // id -> { onMessage }
// A worker with nothing to do for this long is ended: its heap (the texts and
// tables of the last load, and their garbage) goes with it, and the next load
// starts a fresh one.
const IDLE_MS = 1000;
let idleTimer = null;

function startWorker() {
  clearTimeout(idleTimer);
  idleTimer = null;
  if (worker !== undefined) return worker;
  worker = null;
  if (!WORKER_SOURCE || typeof Worker !== 'function') return worker;
  try {
    workerUrl ??= URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
    const started = new Worker(workerUrl);
    started.onmessage = ({ data }) => calls.get(data.id)?.onMessage(data);
    // A worker that fails as a whole fails every call under way.
    started.onerror = (e) => {
      e.preventDefault?.();
      for (const call of calls.values()) call.onMessage({ error: e.message || 'No se pudo leer el texto.' });
    };
    worker = started;
  } catch {
    worker = null;
  }
  return worker;
}

function ended(id) {
  calls.delete(id);
  if (calls.size > 0 || !worker || idleTimer !== null) return;
  idleTimer = setTimeout(() => {
    idleTimer = null;
    if (calls.size > 0 || !worker) return;
    worker.terminate();
    worker = undefined;
  }, IDLE_MS);
}

// Yields to the page's event loop between pieces prepared on the page itself.
const nextTask = () => new Promise((resolve) => { setTimeout(resolve, 0); });

function call(message, transfer, onMessage) {
  const id = nextId++;
  calls.set(id, { onMessage });
  worker.postMessage({ ...message, id }, transfer);
  return id;
}

// The engine's piece for a text; `before` words come ahead of it in its document.
// `words`, a Map given for every piece of one document, keeps each distinct word
// as one string on the page for all its pieces.
export function prepare(text, before = 0, words = null) {
  if (!startWorker()) return nextTask().then(() => createUnpacker(false, words)(createPacker()(text, before).packed));
  return new Promise((resolve, reject) => {
    const id = call({ type: 'prepare', text, before }, [], (data) => {
      ended(id);
      if (data.error !== undefined) reject(new Error(data.error));
      else resolve(createUnpacker(false, words)(data.packed));
    });
  });
}

// Reads a plain-text file in pieces: `onPiece(piece)` gets each engine piece in
// order, `onProgress(done, total)` the bytes read. Resolves once the whole file
// is read; an abort of `signal` stops the read and rejects with its reason.
export function readText(file, { signal, onPiece, onProgress } = {}) {
  signal?.throwIfAborted();
  const unpack = createUnpacker(true);
  if (!startWorker()) {
    let before = 0;
    const packText = createPacker();
    return readPieces(file, {
      stopped: () => Boolean(signal?.aborted),
      onPiece: (text, continues, done, total) => {
        const piece = unpack(packText(text, before, continues).packed);
        before += piece.words.length;
        onPiece(piece);
        onProgress?.(done, total);
        return piece.words.length;
      },
    }).then(() => signal?.throwIfAborted());
  }
  return new Promise((resolve, reject) => {
    let id = 0;
    const end = (failure) => {
      if (!calls.has(id)) return;
      ended(id);
      signal?.removeEventListener('abort', onAbort);
      if (failure === undefined) resolve();
      else reject(failure);
    };
    const stop = (failure) => {
      worker.postMessage({ type: 'stop', id });
      end(failure);
    };
    const onAbort = () => stop(signal.reason);
    id = call({ type: 'read', file }, [], (data) => {
      if (data.error !== undefined) end(new Error(data.error));
      else if (data.end) end();
      else {
        try {
          onPiece(unpack(data.packed));
          onProgress?.(data.done, data.total);
        } catch (e) {
          stop(e);
        }
      }
    });
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}
