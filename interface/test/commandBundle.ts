/**
 * The cleanup command built as the package ships it, once per test run into a temporary folder of
 * its own, before any test file starts: files that run the command share that one bundle, and no
 * build runs beside the tests.
 */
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
