/**
 * `--export-copies` as built for the bundled runtime, run as its own process against the real
 * local service: the file written whole in the format its name or --format gives, and each way
 * it refuses, with nothing left behind.
 */
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createApiClient } from '../src/service/api';
import { systemTimers } from '../src/store/appEnvironment';
import type { ArchiveRecord } from '../src/core/types';
import { runCommandBundle, type CommandEnded } from './commandBundle';
import { item } from './fixtures';
import { startLiveServices, type LiveServices } from './liveServices';

const TOKEN = 'export-command-test-token-0123456789abcdef';
const LIMIT_MS = 60_000;

function runExport(services: LiveServices | undefined, args: string[], cwd: string): Promise<CommandEnded> {
  const env: Record<string, string> = { PATH: process.env.PATH ?? '' };
  if (services) Object.assign(env, { VELDANE_API_URL: services.serviceUrl, VELDANE_API_TOKEN: TOKEN });
  return runCommandBundle(['--export-copies', ...args], env, cwd);
}

describe('veldane-desktop --export-copies', () => {
  let services: LiveServices;
  let dir: string;
  const copies: ArchiveRecord[] = ['first, "quoted"', '=1+2'].map((body, i) => ({
    id: `archive-job-local-001-t1_e${i}`,
    item: item({ id: `t1_e${i}`, remoteId: `t1_e${i}`, accountId: 'reddit-live:u/sample_user', body, displayBody: body }),
    archivedAt: new Date(Date.UTC(2026, 0, 1 + i)).toISOString(),
    jobId: 'job-local-001',
    action: 'edit',
  }));

  beforeAll(async () => {
    services = await startLiveServices({ apiToken: TOKEN });
    dir = mkdtempSync(join(tmpdir(), 'veldane-export-command-'));
    const api = createApiClient({ baseUrl: services.serviceUrl, fetch: (input, init) => fetch(input, init), timers: systemTimers, apiToken: () => TOKEN, bridge: undefined });
    await api.postJobRun({
      archiveRecords: copies,
      items: copies.map((copy) => copy.item),
      job: { id: 'job-local-001', filters: { accountId: 'reddit-live:u/sample_user' } } as never,
      logs: [],
      mutatedItems: [],
      summary: { jobId: 'job-local-001', matched: 2, archived: 2, edited: 2, deleted: 0, skipped: 0, dryRun: false } as never,
    });
  }, LIMIT_MS);
  afterAll(async () => {
    await services?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  it.each([
    ['copies.csv', [], 'csv'],
    ['copies.JSON', [], 'json'],
    ['backup', ['--format', 'html'], 'html'],
    ['backup.txt', ['--format=json'], 'json'],
  ])('writes %s %j as %s, from the working folder, and says where', async (file, more, format) => {
    const { code, stdout, stderr } = await runExport(services, [file, ...more], dir);
    const path = join(dir, file);
    expect({ code, stdout, stderr }).toEqual({ code: 0, stdout: `Saved 2 copies to ${path}.\n`, stderr: '' });
    const text = readFileSync(path, 'utf8');
    if (format === 'csv') expect(text.split('\r\n').slice(1, 3).map((line) => line.split(',').slice(5, 6)[0])).toEqual([`'=1+2`, '"first']);
    if (format === 'json') expect(JSON.parse(text).copies.map((copy: ArchiveRecord) => copy.id)).toEqual([copies[1]!.id, copies[0]!.id]);
    if (format === 'html') expect(text).toContain('first, &quot;quoted&quot;');
  }, LIMIT_MS);

  it.each([
    [[], '--export-copies needs the file to write.'],
    [['copies.pdf'], "Veldane cannot tell the format from the file's name."],
    [['copies', '--format', 'xml'], '--format must be json, csv or html.'],
    [['copies.csv', '--format', 'csv', '--format=json'], '--format was given twice: give each option once.'],
    [['copies.csv', '--yes'], 'Unknown option --yes. Run veldane-desktop --help for the options.'],
  ])('%j: exit 2 with its sentence', async (args, sentence) => {
    const { code, stderr, stdout } = await runExport(services, args, dir);
    expect({ code, stdout }).toEqual({ code: 2, stdout: '' });
    expect(stderr.startsWith(sentence)).toBe(true);
  }, LIMIT_MS);

  it('exits 2 with a sentence when the file cannot be written, and leaves nothing behind', async () => {
    const locked = join(dir, 'locked');
    mkdirSync(locked);
    chmodSync(locked, 0o500);
    try {
      const missing = await runExport(services, [join(dir, 'no-such-folder', 'copies.csv')], dir);
      expect(missing).toEqual({ code: 2, stdout: '', stderr: `Veldane could not write ${join(dir, 'no-such-folder', 'copies.csv')}: its folder does not exist.\n` });
      const refused = await runExport(services, [join(locked, 'copies.csv')], dir);
      // Root may write where others may not.
      if (process.getuid?.() !== 0) expect(refused.code).toBe(2);
      expect(readdirSync(dir).filter((name) => name.endsWith('.part'))).toEqual([]);
      expect(existsSync(join(dir, 'no-such-folder'))).toBe(false);
    } finally {
      chmodSync(locked, 0o700);
    }
  }, LIMIT_MS);

  it('needs the local service the shell starts', async () => {
    const { code, stderr } = await runExport(undefined, ['copies.csv'], dir);
    expect({ code, stderr }).toEqual({ code: 2, stderr: "The export needs Veldane's local service: run it as veldane-desktop --export-copies FILE.\n" });
  }, LIMIT_MS);
});
