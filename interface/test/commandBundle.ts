/**
 * The cleanup command built as the package ships it, once per test run into a temporary folder of
 * its own, before any test file starts: files that run the command share that one bundle, and no
 * build runs beside the tests.
 */
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inject } from 'vitest';
import type { TestProject } from 'vitest/node';
import { INTERFACE_DIR } from './liveServices';

declare module 'vitest' {
  export interface ProvidedContext {
    commandBundle: string;
  }
}

/** The global setup: builds the bundle, hands its path to the tests, and removes it after the run. */
export default async function buildCommandBundle(project: TestProject): Promise<() => void> {
  const { build } = await import('vite');
  const outDir = mkdtempSync(join(tmpdir(), 'veldane-cli-build-'));
  await build({ configFile: join(INTERFACE_DIR, 'cli', 'vite.config.ts'), mode: 'production', build: { outDir } });
  project.provide('commandBundle', join(outDir, 'veldane-cleanup.mjs'));
  return () => rmSync(outDir, { recursive: true, force: true });
}

/** Where the run's bundle of the command is. */
export const commandBundlePath = (): string => inject('commandBundle');

/** How a run of the command ended, with all it printed on each stream. */
export interface CommandEnded {
  code: number | null;
  stdout: string;
  stderr: string;
}

/** Runs the bundle's command to its end, with nothing on its input. */
export function runCommandBundle(args: string[], env: Record<string, string>, cwd?: string): Promise<CommandEnded> {
  const child = spawn(process.execPath, [commandBundlePath(), ...args], { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (text: string) => (stdout += text));
  child.stderr.setEncoding('utf8').on('data', (text: string) => (stderr += text));
  return new Promise((resolve) => child.once('close', (code) => resolve({ code, stdout, stderr })));
}
