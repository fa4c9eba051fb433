// The entries of a ZIP archive as its central directory declares them, read without
// inflating anything: name, compressed size and uncompressed size. ZIP64 sizes and
// offsets are followed. Null when the bytes hold no readable central directory (the
// archive reader then reports the damage itself).

const EOCD = 0x06054b50;
const ZIP64_LOCATOR = 0x07064b50;
const ZIP64_EOCD = 0x06064b50;
const CENTRAL_HEADER = 0x02014b50;
const ZIP64_EXTRA = 0x0001;
const MAX_COMMENT = 0xffff;

function findEndRecord(view) {
  for (let at = view.byteLength - 22; at >= Math.max(0, view.byteLength - 22 - MAX_COMMENT); at--) {
    if (view.getUint32(at, true) === EOCD) return at;
  }
  return -1;
}

// Count, size and offset of the central directory, from the ZIP64 record when the
// classic one says so.
function directoryBounds(view, end) {
  let count = view.getUint16(end + 10, true);
  let offset = view.getUint32(end + 16, true);
  if (count === 0xffff || offset === 0xffffffff) {
    const locator = end - 20;
    if (locator < 0 || view.getUint32(locator, true) !== ZIP64_LOCATOR) return null;
    const record = Number(view.getBigUint64(locator + 8, true));
    if (record + 56 > view.byteLength || view.getUint32(record, true) !== ZIP64_EOCD) return null;
    count = Number(view.getBigUint64(record + 32, true));
    offset = Number(view.getBigUint64(record + 48, true));
  }
  return { count, offset };
}

// The ZIP64 extra field holds, in this order, only the sizes whose classic field is
// 0xffffffff.
function zip64Sizes(view, start, length, sizes) {
  for (let at = start; at + 4 <= start + length;) {
    const id = view.getUint16(at, true);
    const size = view.getUint16(at + 2, true);
    if (id === ZIP64_EXTRA) {
      let field = at + 4;
      for (const key of ['uncompressedSize', 'compressedSize']) {
        if (sizes[key] === 0xffffffff && field + 8 <= at + 4 + size) {
          sizes[key] = Number(view.getBigUint64(field, true));
          field += 8;
        }
      }
    }
    at += 4 + size;
  }
  return sizes;
}

export function zipDirectory(bytes) {
  const buffer = bytes instanceof ArrayBuffer ? bytes : bytes.buffer;
  const base = bytes instanceof ArrayBuffer ? 0 : bytes.byteOffset;
  const view = new DataView(buffer, base, bytes.byteLength);
  if (view.byteLength < 22) return null;
  const end = findEndRecord(view);
  if (end < 0) return null;
  const bounds = directoryBounds(view, end);
  if (!bounds) return null;
  const names = new TextDecoder();
  const entries = [];
  let at = bounds.offset;
  for (let k = 0; k < bounds.count; k++) {
    if (at + 46 > view.byteLength || view.getUint32(at, true) !== CENTRAL_HEADER) return null;
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    if (at + 46 + nameLength + extraLength > view.byteLength) return null;
    const sizes = zip64Sizes(view, at + 46 + nameLength, extraLength, {
      compressedSize: view.getUint32(at + 20, true),
      uncompressedSize: view.getUint32(at + 24, true),
    });
    const name = names.decode(new Uint8Array(buffer, base + at + 46, nameLength));
    entries.push({ name, ...sizes });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}
