/** The built page the journeys and figures use: dist/ as `npm run build` leaves it, rebuilt when older than its sources. */
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { INTERFACE_DIR, ROOT } from '../test/liveServices';

export const DIST_DIR = join(INTERFACE_DIR, 'dist');
const BUILT_MARK = join(DIST_DIR, 'index.html');
const SOURCES = [
  join(INTERFACE_DIR, 'src'),
  join(INTERFACE_DIR, 'build'),
  join(INTERFACE_DIR, 'index.html'),
  join(INTERFACE_DIR, 'vite.config.ts'),
  join(INTERFACE_DIR, 'package-lock.json'),
  join(ROOT, 'icons'),
  join(ROOT, 'resources', 'veldane-api', 'contract.mjs'),
];

function newestChange(path: string): number {
  if (!existsSync(path)) return 0;
  const stat = statSync(path);
  if (!stat.isDirectory()) return stat.mtimeMs;
  return Math.max(stat.mtimeMs, ...readdirSync(path).map((name) => newestChange(join(path, name))));
}

/** Builds the page unless dist/ is newer than everything it is built from; `./dev test` has built it already. */
export function ensureBuilt(): void {
  buildIfStale(BUILT_MARK, SOURCES, []);
}

/** The screenshot-only pages (pages/), never part of dist/: served under /e2e-pages/ by the harness. */
export const SCREENSHOT_PAGES_DIR = join(INTERFACE_DIR, 'node_modules', '.e2e-pages');
const PAGES_SOURCE_DIR = join(INTERFACE_DIR, 'e2e', 'pages');

export function ensureScreenshotPagesBuilt(): void {
  buildIfStale(join(SCREENSHOT_PAGES_DIR, 'e2e', 'pages', 'settings.html'), [...SOURCES, PAGES_SOURCE_DIR], [
    '--config',
    join(PAGES_SOURCE_DIR, 'vite.config.ts'),
  ]);
}

function buildIfStale(mark: string, sources: string[], viteArgs: string[]): void {
  const builtAt = existsSync(mark) ? statSync(mark).mtimeMs : 0;
  if (builtAt > Math.max(...sources.map(newestChange))) return;
  const vite = join(INTERFACE_DIR, 'node_modules', 'vite', 'bin', 'vite.js');
  // Vitest sets NODE_ENV=test, which would build the libraries' development versions.
  const built = spawnSync(process.execPath, [vite, 'build', '--logLevel', 'warn', ...viteArgs], {
    cwd: INTERFACE_DIR,
    stdio: 'inherit',
    env: { ...process.env, NODE_ENV: 'production' },
  });
  if (built.status !== 0) throw new Error(`Building ${viteArgs.length ? 'the screenshot pages' : 'the interface'} for the journeys failed (see above).`);
}
