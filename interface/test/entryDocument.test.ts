import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { build } from 'vite';

const projectDir = fileURLToPath(new URL('..', import.meta.url));
const iconSource = fileURLToPath(new URL('../../icons/128x128@2x.png', import.meta.url));
let outDir = '';

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'veldane-page-'));
  await build({ root: projectDir, logLevel: 'silent', build: { outDir, emptyOutDir: true } });
}, 60_000);

afterAll(() => rmSync(outDir, { recursive: true, force: true }));

describe('the built page', () => {
  it('is the entry document the shell serves', () => {
    const page = readFileSync(join(outDir, 'index.html'), 'utf8');
    expect(page).toMatch(/<html lang="en">/);
    expect(page).toMatch(/<meta charset="UTF-8" \/>/);
    expect(page).toMatch(/<meta name="viewport" content="width=device-width, initial-scale=1.0" \/>/);
    expect(page).toMatch(/<title>Veldane<\/title>/);
    expect(page).toMatch(/<link rel="icon" type="image\/png" href="\/app-icon.png" \/>/);
    expect(page).toMatch(/<link rel="apple-touch-icon" href="\/app-icon.png" \/>/);
    expect(page.match(/<script type="module" crossorigin src="\/assets\/index-[\w-]+\.js"><\/script>/g)).toHaveLength(1);
    expect(page.match(/<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/g)).toHaveLength(1);
    expect(page).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
  });

  it('holds the application icon at its fixed path and under a hashed name, both the same picture', () => {
    const assets = readdirSync(join(outDir, 'assets'));
    const hashedIcons = assets.filter((name) => /^app-icon-[\w-]+\.png$/.test(name));
    expect(hashedIcons).toHaveLength(1);
    const icon = readFileSync(iconSource);
    expect(readFileSync(join(outDir, 'app-icon.png')).equals(icon)).toBe(true);
    expect(readFileSync(join(outDir, 'assets', hashedIcons[0]!)).equals(icon)).toBe(true);
    expect(readdirSync(outDir).sort()).toEqual(['app-icon.png', 'assets', 'index.html']);
    const script = assets.find((name) => /^index-[\w-]+\.js$/.test(name))!;
    expect(readFileSync(join(outDir, 'assets', script), 'utf8')).toContain(`/assets/${hashedIcons[0]}`);
  });

  it('holds the export reader as a worker script of its own, which the page starts', () => {
    const assets = readdirSync(join(outDir, 'assets'));
    const workers = assets.filter((name) => /^exportWorker-[\w-]+\.js$/.test(name));
    expect(workers).toHaveLength(1);
    const page = readFileSync(join(outDir, 'assets', assets.find((name) => /^index-[\w-]+\.js$/.test(name))!), 'utf8');
    expect(page).toContain(`/assets/${workers[0]}`);
  });
});
