/**
 * The built page's weight as the shell embeds it: every file Brotli-compressed at the highest
 * quality with the default window, as its asset build step does. Script, style sheet, fonts
 * and the 1024 px icon, each beside its target.
 */
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { extname, join, relative } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { DIST_DIR, ensureBuilt } from '../e2e/build';

interface Group {
  label: string;
  matches(file: string, bytes: Buffer): boolean;
  targetKb?: number;
}

const GROUPS: Group[] = [
  { label: 'script', matches: (file) => extname(file) === '.js', targetKb: 60 },
  { label: 'style sheet', matches: (file) => extname(file) === '.css', targetKb: 15 },
  { label: 'fonts', matches: (file) => ['.woff', '.woff2', '.ttf', '.otf'].includes(extname(file)), targetKb: 150 },
  { label: 'icon 1024 px', matches: (file, bytes) => extname(file) === '.png' && pngWidth(bytes) === 1024 },
];

/** The width a PNG's header states. */
function pngWidth(bytes: Buffer): number {
  return bytes.length >= 24 ? bytes.readUInt32BE(16) : 0;
}

function filesUnder(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesUnder(join(dir, entry.name)) : [join(dir, entry.name)],
  );
}

const brotliSize = (bytes: Buffer) =>
  brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_LGWIN]: constants.BROTLI_DEFAULT_WINDOW,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;

const kb = (bytes: number) => (bytes / 1000).toFixed(1);

ensureBuilt();
// The icon is there twice (hashed and at its fixed address); the shell stores one copy.
const byContent = new Map<string, { path: string; bytes: Buffer }>();
for (const path of filesUnder(DIST_DIR).sort()) {
  const bytes = readFileSync(path);
  const digest = createHash('sha256').update(bytes).digest('hex');
  if (!byContent.has(digest)) byContent.set(digest, { path, bytes });
}
const files = [...byContent.values()];
console.log('Built page sizes as the shell embeds them (Brotli, quality 11, default window), kB = 1000 bytes');
console.log('part           files   raw kB   brotli kB   target kB   within target');
for (const group of GROUPS) {
  const members = files.filter((file) => group.matches(file.path, file.bytes));
  const raw = members.reduce((sum, file) => sum + file.bytes.length, 0);
  const compressed = members.reduce((sum, file) => sum + brotliSize(file.bytes), 0);
  const target = group.targetKb === undefined ? '-' : String(group.targetKb);
  const within = group.targetKb === undefined || !members.length ? '-' : compressed <= group.targetKb * 1000 ? 'yes' : 'NO';
  const shown = members.length ? `${kb(raw).padStart(6)}   ${kb(compressed).padStart(9)}` : '   not present    ';
  console.log(`${group.label.padEnd(14)} ${String(members.length).padStart(5)}   ${shown}   ${target.padStart(9)}   ${within}`);
}
const total = files.reduce((sum, file) => sum + brotliSize(file.bytes), 0);
console.log(`all ${files.length} distinct files of ${relative(process.cwd(), DIST_DIR) || '.'}: ${kb(total)} kB after Brotli`);
