/** The cleanup command built as the package ships it, in a temporary folder of its own. */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { INTERFACE_DIR } from './liveServices';

export const BUILD_LIMIT_MS = 60_000;

export interface CommandBundle {
  path: string;
  remove(): void;
}

export function buildCommandBundle(): CommandBundle {
  const outDir = mkdtempSync(join(tmpdir(), 'veldane-cli-build-'));
  const built = spawnSync('npx', ['vite', 'build', '--config', 'cli/vite.config.ts', '--outDir', outDir], { cwd: INTERFACE_DIR, encoding: 'utf8' });
  if (built.status !== 0) throw new Error(`The command did not build:\n${built.stdout}${built.stderr}`);
  return { path: join(outDir, 'veldane-cleanup.mjs'), remove: () => rmSync(outDir, { recursive: true, force: true }) };
}
