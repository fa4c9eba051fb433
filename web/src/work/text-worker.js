// The text worker: the heavy text work of a load, off the page's main thread.
// It reads a plain-text file in pieces, or prepares texts that the page hands
// it, and answers each with a packed piece whose arrays are transferred.
//   { type: 'read', id, file }      → { id, packed, done, total } per piece, then { id, end: true }
//   { type: 'prepare', id, text, before } → { id, packed }
//   { type: 'stop', id }            ends a read
// A failure answers { id, error } with the message to show.
import { createPacker } from '../core/prepare.js';
import { readPieces } from '../intake/text-read.js';

const stopped = new Set();

async function read(id, file) {
  let before = 0;
  const packText = createPacker();
  await readPieces(file, {
    stopped: () => stopped.has(id),
    onPiece: (text, continues, done, total) => {
      const { packed, transfer } = packText(text, before, continues);
      before += packed.ids.length;
      self.postMessage({ id, packed, done, total }, transfer);
      return packed.ids.length;
    },
  });
  self.postMessage({ id, end: true });
}

self.onmessage = async ({ data }) => {
  const { type, id } = data;
  if (type === 'stop') {
    stopped.add(id);
    return;
  }
  try {
    if (type === 'read') await read(id, data.file);
    else if (type === 'prepare') {
      const { packed, transfer } = createPacker()(data.text, data.before, false);
      self.postMessage({ id, packed }, transfer);
    }
  } catch (e) {
    self.postMessage({ id, error: e && typeof e.message === 'string' ? e.message : String(e) });
  } finally {
    stopped.delete(id);
  }
};
