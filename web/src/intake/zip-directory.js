// The entries of a ZIP archive as its central directory declares them, read without
// inflating anything: `zipDirectory` gives name, compressed size and uncompressed
// size of each (ZIP64 sizes and offsets followed), for the size checks made before
// any entry is inflated; `zipArchive` gives the archive's files by name, each with
// the place of its data, which `readEntry` inflates with the browser's
// DecompressionStream. Entry names are read the way the EPUB tools of the web read
// them: as UTF-8, or from a matching Unicode path field, with "." and empty
// segments dropped and ".." removing the segment before it; a later entry of the
// same name replaces an earlier one.

const EOCD = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_EOCD = 0x06064b50;
const CENTRAL_HEADER = 0x02014b50;
const LOCAL_HEADER = 0x04034b50;
const ZIP64_EXTRA = 0x0001;
const UNICODE_PATH_EXTRA = 0x7075;
const MAX_COMMENT = 0xffff;
const STORED = 0;
const DEFLATED = 8;

function viewOf(bytes) {
  const buffer = bytes instanceof ArrayBuffer ? bytes : bytes.buffer;
  const base = bytes instanceof ArrayBuffer ? 0 : bytes.byteOffset;
  return new DataView(buffer, base, bytes.byteLength);
}

// The last end record, which stands within the last 64 KB and 22 bytes, or -1.
function findEndRecord(view) {
  for (let at = view.byteLength - 22; at >= Math.max(0, view.byteLength - 22 - MAX_COMMENT); at--) {
    if (view.getUint32(at, true) === EOCD) return at;
  }
  return -1;
}

// Count, size and offset of the central directory, from the ZIP64 record when the
// classic one says so, and where its records end (the end record, or the ZIP64
// record before it).
function directoryBounds(view, end) {
  let count = view.getUint16(end + 10, true);
  let size = view.getUint32(end + 12, true);
  let offset = view.getUint32(end + 16, true);
  let expectedEnd;
  if (count === 0xffff || offset === 0xffffffff || size === 0xffffffff) {
    const locator = end - 20;
    if (locator < 0 || view.getUint32(locator, true) !== ZIP64_LOCATOR) return null;
    const record = Number(view.getBigUint64(locator + 8, true));
    if (record + 56 > view.byteLength || view.getUint32(record, true) !== ZIP64_EOCD) return null;
    count = Number(view.getBigUint64(record + 32, true));
    size = Number(view.getBigUint64(record + 40, true));
    offset = Number(view.getBigUint64(record + 48, true));
    expectedEnd = offset + size + 20 + 12 + Number(view.getBigUint64(record + 4, true));
  } else {
    expectedEnd = offset + size;
  }
  return { count, offset, shift: end - expectedEnd };
}

// The ZIP64 extra field holds, in this order, only the sizes whose classic field is
// 0xffffffff (and the local header's offset when its field is).
function zip64Fields(view, start, length, fields) {
  for (let at = start; at + 4 <= start + length;) {
    const id = view.getUint16(at, true);
    const size = view.getUint16(at + 2, true);
    if (id === ZIP64_EXTRA) {
      let field = at + 4;
      for (const key of ['uncompressedSize', 'compressedSize', 'localOffset']) {
        if (fields[key] === 0xffffffff && field + 8 <= at + 4 + size) {
          fields[key] = Number(view.getBigUint64(field, true));
          field += 8;
        }
      }
    }
    at += 4 + size;
  }
  return fields;
}

// The value of one extra field, or null.
function extraField(view, start, length, wanted) {
  for (let at = start; at + 4 < start + length;) {
    const id = view.getUint16(at, true);
    const size = view.getUint16(at + 2, true);
    if (id === wanted && at + 4 + size <= start + length) return { at: at + 4, size };
    at += 4 + size;
  }
  return null;
}

// The central directory's records, each with its sizes, compression method, flags,
// attributes and where its local header lies. Null when there is no readable
// central directory.
function centralRecords(view) {
  if (view.byteLength < 22) return null;
  const end = findEndRecord(view);
  if (end < 0) return null;
  const bounds = directoryBounds(view, end);
  if (!bounds) return null;
  const records = [];
  // Bytes before the archive (a self-extracting stub) move every offset by the gap
  // between where the directory should end and where it does.
  const signatureAt = (at) => at + 4 <= view.byteLength && view.getUint32(at, true) === CENTRAL_HEADER;
  const base = bounds.count > 0 && bounds.shift > 0 && !signatureAt(bounds.offset) ? bounds.shift : 0;
  let at = bounds.offset + base;
  for (let k = 0; k < bounds.count; k++) {
    if (at + 46 > view.byteLength || view.getUint32(at, true) !== CENTRAL_HEADER) return null;
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    if (at + 46 + nameLength + extraLength > view.byteLength) return null;
    const extraAt = at + 46 + nameLength;
    const fields = zip64Fields(view, extraAt, extraLength, {
      compressedSize: view.getUint32(at + 20, true),
      uncompressedSize: view.getUint32(at + 24, true),
      localOffset: view.getUint32(at + 42, true),
    });
    records.push({
      nameAt: at + 46,
      nameLength,
      extraAt,
      extraLength,
      madeBy: view.getUint16(at + 4, true) >> 8,
      flags: view.getUint16(at + 8, true),
      method: view.getUint16(at + 10, true),
      crc: view.getUint32(at + 16, true),
      external: view.getUint32(at + 38, true),
      ...fields,
      localOffset: fields.localOffset + base,
    });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return { records, shift: bounds.shift };
}

const utf8 = new TextDecoder();

export function zipDirectory(bytes) {
  const view = viewOf(bytes);
  const directory = centralRecords(view);
  if (!directory) return null;
  const bytesAt = (at, length) => new Uint8Array(view.buffer, view.byteOffset + at, length);
  return directory.records.map((r) => ({
    name: utf8.decode(bytesAt(r.nameAt, r.nameLength)),
    compressedSize: r.compressedSize,
    uncompressedSize: r.uncompressedSize,
  }));
}

let crcTable;
function crc32(data) {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (let k = 0; k < data.length; k++) crc = crcTable[(crc ^ data[k]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

// "." segments and empty ones between two slashes dropped, ".." removing the
// segment before it; a leading or trailing slash stays.
function normaliseEntryName(name) {
  const parts = name.split('/');
  const kept = [];
  parts.forEach((part, k) => {
    if (part === '.' || (part === '' && k !== 0 && k !== parts.length - 1)) return;
    if (part === '..') kept.pop();
    else kept.push(part);
  });
  return kept.join('/');
}

// A failure to read the archive: the caller reports the file as not a ZIP archive
// it can read.
export class ZipError extends Error {}

// The archive's files by entry name: { method, compressedSize, uncompressedSize,
// dataAt } (folders left out). Throws a ZipError when there is no readable central
// directory, an entry is encrypted or uses another compression than stored or
// deflated, or a local header or its data lies outside the bytes.
export function zipArchive(bytes) {
  const view = viewOf(bytes);
  const directory = centralRecords(view);
  if (!directory) throw new ZipError('no central directory');
  if (directory.shift < 0) throw new ZipError('missing bytes');
  const bytesAt = (at, length) => new Uint8Array(view.buffer, view.byteOffset + at, length);
  const files = new Map();
  for (const r of directory.records) {
    if (r.flags & 0x0001) throw new ZipError('encrypted entry');
    const at = r.localOffset;
    if (at + 30 > view.byteLength || view.getUint32(at, true) !== LOCAL_HEADER) throw new ZipError('bad local header');
    if (r.method !== STORED && r.method !== DEFLATED) throw new ZipError('unknown compression');
    // The local header's name is the one used, as the common readers do.
    const nameLength = view.getUint16(at + 26, true);
    const dataAt = at + 30 + nameLength + view.getUint16(at + 28, true);
    if (dataAt + r.compressedSize > view.byteLength) throw new ZipError('data past the end');
    const nameBytes = bytesAt(at + 30, nameLength);
    let name;
    if (r.flags & 0x0800) name = utf8.decode(nameBytes);
    else {
      const upath = extraField(view, r.extraAt, r.extraLength, UNICODE_PATH_EXTRA);
      name = upath && upath.size >= 5 && view.getUint8(upath.at) === 1
        && view.getUint32(upath.at + 1, true) === crc32(nameBytes)
        ? utf8.decode(bytesAt(upath.at + 5, upath.size - 5))
        : utf8.decode(nameBytes);
    }
    const folder = (r.external & 0x0010) !== 0 || name.endsWith('/')
      || (r.madeBy === 3 && ((r.external >>> 16) & 0x4000) !== 0);
    const safe = normaliseEntryName(name);
    if (folder) files.delete(safe);
    else files.set(safe, { method: r.method, compressedSize: r.compressedSize, uncompressedSize: r.uncompressedSize, dataAt });
  }
  return { files, bytesAt };
}

// Thrown by readEntry when the entry inflates past `limit` bytes.
export class EntryTooLong extends Error {}

// The inflated bytes of one entry of `archive`. Rejects with EntryTooLong as soon as
// the output passes `limit` bytes, and with a plain Error when the data cannot be
// inflated or inflate to fewer bytes than the directory declares.
export async function readEntry(archive, entry, limit) {
  const data = archive.bytesAt(entry.dataAt, entry.compressedSize);
  if (entry.method === STORED) {
    if (data.length > limit) throw new EntryTooLong();
    if (data.length !== entry.uncompressedSize) throw new Error('size mismatch');
    return data;
  }
  const reader = new Blob([data]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const chunks = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.length;
    if (size > limit) {
      reader.cancel().catch(() => {});
      throw new EntryTooLong();
    }
    chunks.push(value);
  }
  if (size !== entry.uncompressedSize) throw new Error('size mismatch');
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}
