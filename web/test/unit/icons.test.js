import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';
import { HICOLOR, hicolorIcon } from '../../../scripts/make-icons.mjs';

const root = fileURLToPath(new URL('../../../', import.meta.url));

// Pixels of one of our own PNGs: RGBA, 8 bits, filter 0 on every row.
function pixels(png) {
  const size = png.readUInt32BE(16);
  let idat = Buffer.alloc(0);
  for (let at = 8; at < png.length;) {
    const len = png.readUInt32BE(at);
    if (png.toString('ascii', at + 4, at + 8) === 'IDAT') idat = Buffer.concat([idat, png.subarray(at + 8, at + 8 + len)]);
    at += 12 + len;
  }
  const raw = inflateSync(idat);
  const rows = [];
  for (let y = 0; y < size; y++) {
    assert.equal(raw[y * (size * 4 + 1)], 0);
    rows.push(raw.subarray(y * (size * 4 + 1) + 1, (y + 1) * (size * 4 + 1)));
  }
  return { size, at: (x, y) => rows[y].readUInt32BE(x * 4) };
}

test('hicolor icons: every size committed as drawn, square, and no colour of the book lost', () => {
  assert.deepEqual(HICOLOR.map((i) => i.size), [16, 24, 32, 48, 64, 128, 256, 512]);
  const colours = (p) => {
    const seen = new Set();
    for (let y = 0; y < p.size; y++) for (let x = 0; x < p.size; x++) seen.add(p.at(x, y));
    return seen;
  };
  const big = colours(pixels(hicolorIcon(HICOLOR.at(-1))));
  for (const icon of HICOLOR) {
    const file = readFileSync(`${root}host/icons/hicolor/${icon.size}x${icon.size}/com.quorin.reader.png`);
    assert.ok(file.equals(hicolorIcon(icon)), `${icon.size} px differs from scripts/make-icons.mjs`);
    const p = pixels(file);
    assert.equal(p.size, icon.size);
    // Smoothing would add blended colours; a scaled-down drawing would drop the lines.
    assert.deepEqual([...colours(p)].sort(), [...big].sort(), `${icon.size} px`);
  }
});
