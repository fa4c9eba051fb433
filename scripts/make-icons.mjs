// Draws the app icon, an open book in a blocky pixel style (white pages with grey
// lines on black), on a 32 × 32 grid, and again on a 16 × 16 grid for the small
// sizes, and writes it scaled up by whole factors only (no smoothing):
//   web/icons/icon-192.png, web/icons/icon-512.png   (the web app's manifest icons)
//   host/icons/icon.png (256 × 256)                   (window icon)
//   host/icons/icon.ico (32 × 32 bitmap + 256 × 256 PNG)
//   host/icons/hicolor/NxN/com.quorin.reader.png     (desktop icons, N = 16 … 512)
// Pure node: PNG chunks are deflated with zlib; nothing else is needed.
import { deflateSync } from 'node:zlib';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const GRID = 32;

const BLACK = [0, 0, 0, 255];
const WHITE = [245, 245, 245, 255];
const LINE = [140, 140, 140, 255];
const SPINE = [90, 90, 90, 255];
const COVER = [170, 170, 170, 255];

// The page edges dip towards the spine, in steps of whole pixels.
function pageTop(x) {
  const d = x <= 15 ? 15 - x : x - 16; // distance from the spine
  return d >= 6 ? 8 : d >= 2 ? 9 : 10;
}
function pageBottom(x) {
  const d = x <= 15 ? 15 - x : x - 16;
  return d >= 6 ? 23 : d >= 2 ? 24 : 25;
}

export function drawGrid() {
  const px = Array.from({ length: GRID * GRID }, () => BLACK);
  const set = (x, y, c) => { px[y * GRID + x] = c; };
  for (let x = 3; x <= 28; x++) {
    for (let y = pageTop(x); y <= pageBottom(x); y++) set(x, y, WHITE);
    set(x, pageBottom(x) + 1, COVER);
  }
  set(2, 24, COVER); set(29, 24, COVER);
  for (let y = pageTop(15); y <= pageBottom(15); y++) { set(15, y, SPINE); }
  // Text lines, a few of them shorter as at a paragraph's end.
  const lines = [[12, 5, 13, 18, 26], [15, 5, 13, 18, 26], [18, 5, 11, 18, 26], [21, 5, 13, 18, 23]];
  for (const [y, l0, l1, r0, r1] of lines) {
    for (let x = l0; x <= l1; x++) set(x, y, LINE);
    for (let x = r0; x <= r1; x++) set(x, y, LINE);
  }
  return px;
}

// The same book on a 16 × 16 grid: at 16 px the big grid would lose every other
// line, so the small sizes get a drawing of their own.
const SMALL_GRID = 16;
function drawSmallGrid() {
  const px = Array.from({ length: SMALL_GRID * SMALL_GRID }, () => BLACK);
  const set = (x, y, c) => { px[y * SMALL_GRID + x] = c; };
  for (let x = 1; x <= 14; x++) {
    const d = x <= 7 ? 7 - x : x - 8; // distance from the spine
    const top = d >= 3 ? 3 : 4;
    const bottom = d >= 3 ? 11 : 12;
    for (let y = top; y <= bottom; y++) set(x, y, WHITE);
    set(x, bottom + 1, COVER);
  }
  for (let y = 4; y <= 12; y++) set(7, y, SPINE);
  for (const [y, l1, r1] of [[6, 5, 13], [8, 5, 13], [10, 4, 11]]) {
    for (let x = 2; x <= l1; x++) set(x, y, LINE);
    for (let x = 9; x <= r1; x++) set(x, y, LINE);
  }
  return px;
}

// The grid scaled by a whole factor into a `size` square, centred in a black margin
// when `size` is not a multiple of the grid.
function scale(grid, size, n = GRID, margin = 0) {
  const inner = size - 2 * margin;
  if (inner % n !== 0) throw new Error(`${size} px is no whole multiple of ${n} with a margin of ${margin}`);
  const k = inner / n;
  const out = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const gx = Math.floor((x - margin) / k), gy = Math.floor((y - margin) / k);
      const inside = x >= margin && y >= margin && gx < n && gy < n;
      out.set(inside ? grid[gy * n + gx] : BLACK, (y * size + x) * 4);
    }
  }
  return out;
}

// Every hicolor size a desktop asks for: the grid it is drawn from and its margin.
export const HICOLOR = [
  { size: 16, small: true, margin: 0 },
  { size: 24, small: true, margin: 4 },
  { size: 32, small: false, margin: 0 },
  { size: 48, small: true, margin: 0 },
  { size: 64, small: false, margin: 0 },
  { size: 128, small: false, margin: 0 },
  { size: 256, small: false, margin: 0 },
  { size: 512, small: false, margin: 0 },
];

export function hicolorIcon({ size, small, margin }) {
  const rgba = small ? scale(drawSmallGrid(), size, SMALL_GRID, margin) : scale(drawGrid(), size, GRID, margin);
  return encodePNG(rgba, size);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

export function encodePNG(rgba, size) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0); ihdr.writeUInt32BE(size, 4);
  ihdr[8] = 8; ihdr[9] = 6; // 8 bits per channel, RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

// A 32 × 32 32-bit DIB as an ICO entry: header, bottom-up BGRA rows, all-opaque AND mask.
function icoBitmap(rgba, size) {
  const header = Buffer.alloc(40);
  header.writeUInt32LE(40, 0); header.writeInt32LE(size, 4); header.writeInt32LE(size * 2, 8);
  header.writeUInt16LE(1, 12); header.writeUInt16LE(32, 14);
  header.writeUInt32LE(size * size * 4, 20);
  const pixels = Buffer.alloc(size * size * 4);
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const s = (y * size + x) * 4, d = ((size - 1 - y) * size + x) * 4;
      pixels[d] = rgba[s + 2]; pixels[d + 1] = rgba[s + 1]; pixels[d + 2] = rgba[s]; pixels[d + 3] = rgba[s + 3];
    }
  }
  const mask = Buffer.alloc(size * Math.ceil(size / 32) * 4);
  return Buffer.concat([header, pixels, mask]);
}

export function encodeICO(entries) {
  const dir = Buffer.alloc(6 + 16 * entries.length);
  dir.writeUInt16LE(1, 2); dir.writeUInt16LE(entries.length, 4);
  let offset = dir.length;
  entries.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    dir[e] = size >= 256 ? 0 : size; dir[e + 1] = size >= 256 ? 0 : size;
    dir.writeUInt16LE(1, e + 4); dir.writeUInt16LE(32, e + 6);
    dir.writeUInt32LE(data.length, e + 8); dir.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([dir, ...entries.map((e) => e.data)]);
}

function write(rel, data) {
  const file = join(root, rel);
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, data);
  console.log(`wrote ${rel} (${data.length} bytes)`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const grid = drawGrid();
  write('web/icons/icon-192.png', encodePNG(scale(grid, 192), 192));
  write('web/icons/icon-512.png', encodePNG(scale(grid, 512), 512));
  const png256 = encodePNG(scale(grid, 256), 256);
  write('host/icons/icon.png', png256);
  write('host/icons/icon.ico', encodeICO([
    { size: 32, data: icoBitmap(scale(grid, 32), 32) },
    { size: 256, data: png256 },
  ]));
  for (const icon of HICOLOR) {
    write(`host/icons/hicolor/${icon.size}x${icon.size}/com.quorin.reader.png`, hicolorIcon(icon));
  }
}
