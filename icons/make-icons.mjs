// Draws Veldane's application icon and writes every size the shell and the interface use:
//   node icons/make-icons.mjs
// The icon: a navy tile with a blue-to-cyan sweep, a white "V" whose right stroke fades like a
// wiped line, and one spark. Drawn from geometry with 4x4 supersampling, no image tools needed.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const SUPERSAMPLE = 4;

const NAVY = [11, 17, 32];
const BLUE = [59, 130, 246];
const CYAN = [34, 211, 238];
const WHITE = [255, 255, 255];

function mix(a, b, t) {
  return a.map((v, i) => v + (b[i] - v) * t);
}

function insideRoundedSquare(x, y, inset, radius) {
  const lo = inset;
  const hi = 1 - inset;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  const cx = Math.min(Math.max(x, lo + radius), hi - radius);
  const cy = Math.min(Math.max(y, lo + radius), hi - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
}

function distanceToSegment(x, y, [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.min(1, Math.max(0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)));
  return { distance: Math.hypot(x - ax - t * dx, y - ay - t * dy), along: t };
}

function insideSpark(x, y) {
  const [cx, cy, r] = [0.73, 0.3, 0.075];
  const dx = Math.abs(x - cx);
  const dy = Math.abs(y - cy);
  // A four-pointed star: |dx|^0.5 + |dy|^0.5 <= r^0.5
  return Math.sqrt(dx) + Math.sqrt(dy) <= Math.sqrt(r);
}

// Colour (RGBA, 0-255) of one point of the unit square.
function sample(x, y) {
  if (!insideRoundedSquare(x, y, 0.06, 0.2)) return [0, 0, 0, 0];
  let rgb = NAVY;
  if (insideRoundedSquare(x, y, 0.14, 0.14)) {
    // 150 degree sweep, as the brand tile of the interface.
    const t = Math.min(1, Math.max(0, (x * 0.5 + y * 0.866 - 0.2) / 0.9));
    rgb = mix(BLUE, CYAN, t);
  }
  const bottom = [0.5, 0.72];
  const left = distanceToSegment(x, y, [0.31, 0.3], bottom);
  const right = distanceToSegment(x, y, bottom, [0.66, 0.42]);
  const stroke = 0.065;
  if (left.distance <= stroke) rgb = WHITE;
  else if (right.distance <= stroke) rgb = mix(WHITE, rgb, right.along * 0.55);
  if (insideSpark(x, y)) rgb = WHITE;
  return [...rgb, 255];
}

function render(size) {
  const pixels = Buffer.alloc(size * size * 4);
  const n = SUPERSAMPLE;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const sum = [0, 0, 0, 0];
      for (let sy = 0; sy < n; sy++) {
        for (let sx = 0; sx < n; sx++) {
          const [r, g, b, a] = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size);
          sum[0] += r * a;
          sum[1] += g * a;
          sum[2] += b * a;
          sum[3] += a;
        }
      }
      const offset = (py * size + px) * 4;
      const alpha = sum[3] / (n * n);
      for (let c = 0; c < 3; c++) pixels[offset + c] = sum[3] ? Math.round(sum[c] / sum[3]) : 0;
      pixels[offset + 3] = Math.round(alpha);
    }
  }
  return pixels;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function encodePng(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8-bit RGBA, no interlace
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(rows, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

function encodeIcns(entries) {
  const parts = entries.map(([type, png]) => {
    const head = Buffer.alloc(8);
    head.write(type, 0, 'ascii');
    head.writeUInt32BE(png.length + 8, 4);
    return Buffer.concat([head, png]);
  });
  const head = Buffer.alloc(8);
  head.write('icns', 0, 'ascii');
  head.writeUInt32BE(8 + parts.reduce((total, part) => total + part.length, 0), 4);
  return Buffer.concat([head, ...parts]);
}

const png = (size) => encodePng(size, render(size));
const sizes = new Map([32, 128, 256, 512, 1024].map((size) => [size, png(size)]));

writeFileSync(join(here, '32x32.png'), sizes.get(32));
writeFileSync(join(here, '128x128.png'), sizes.get(128));
writeFileSync(join(here, '128x128@2x.png'), sizes.get(256));
writeFileSync(join(here, 'icon.png'), sizes.get(1024));
writeFileSync(
  join(here, 'icon.icns'),
  encodeIcns([
    ['ic07', sizes.get(128)],
    ['ic08', sizes.get(256)],
    ['ic09', sizes.get(512)],
    ['ic10', sizes.get(1024)],
  ]),
);
