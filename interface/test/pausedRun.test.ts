import { describe, expect, it } from 'vitest';
import type { KeyValueStorage } from '../src/core/environment';
import {
  accountFromPausedRun,
  clearPausedRun,
  PAUSED_RUN_KEY,
  readPausedRun,
} from '../src/service/pausedRun';
import { accumulateSummary } from '../src/core/runLeg';
import type { PausedRun, RunSummary } from '../src/core/types';
import { item, job } from './fixtures';

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  const storage: KeyValueStorage = {
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, value),
    removeItem: (key) => void values.delete(key),
  };
  return { values, source: () => storage };
}

const summary = (counts: Partial<RunSummary> = {}): RunSummary => ({
  jobId: 'job-local-001',
  matched: 0,
  archived: 0,
  edited: 0,
  deleted: 0,
  skipped: 0,
  kept: 0,
  unconfirmed: 0,
  dryRun: false,
  ...counts,
});

function pausedRun(): PausedRun {
  const done = item();
  return {
    id: 'checkpoint-job-local-001',
    job: job({ dryRun: false }),
    completedItems: [done],
    remainingItems: [item(), item()],
    archiveRecords: [{ id: `archive-job-local-001-${done.id}`, item: done, archivedAt: '2024-05-10T10:00:00.000Z', jobId: 'job-local-001', action: 'edit' }],
    logs: [{ id: 'run-log-1-0', time: '10:00', level: 'info', message: 'Cleanup started for 3 matching items.' }],
    mutatedItems: [{ ...done, edited: true }],
    summary: summary({ matched: 1, archived: 1, edited: 1 }),
    total: 3,
    activeMs: 1200,
    startedAt: '2024-05-10T09:59:00.000Z',
    pausedAt: '2024-05-10T10:00:00.000Z',
  };
}

describe('the paused run in its older single-key form', () => {
  it('reads back what was written, and is gone once cleared', () => {
    const record = pausedRun();
    const storage = memoryStorage({ [PAUSED_RUN_KEY]: JSON.stringify(record) });
    expect(readPausedRun(storage.source)).toEqual(record);
    expect(clearPausedRun(storage.source)).toEqual({ ok: true });
    expect(storage.values.has(PAUSED_RUN_KEY)).toBe(false);
    expect(readPausedRun(storage.source)).toBeNull();
  });

  const damaged: [string, (record: Record<string, unknown>) => unknown][] = [
    ['a job without an id', (record) => ({ ...record, job: { ...(record.job as object), id: undefined } })],
    ['remaining items that are no list', (record) => ({ ...record, remainingItems: {} })],
    ['no summary', (record) => ({ ...record, summary: undefined })],
    ['a total that is text', (record) => ({ ...record, total: '3' })],
    ['no logs', (record) => ({ ...record, logs: undefined })],
    ['a job with an unknown action', (record) => ({ ...record, job: { ...(record.job as object), action: 'burn' } })],
    ['a completed item without an id', (record) => ({ ...record, completedItems: [{ body: 'x' }] })],
    ['no start time', (record) => ({ ...record, startedAt: undefined })],
    ['waiting deletes that are no list of ids', (record) => ({ ...record, pendingDeletes: [7] })],
    ['an unconfirmed count that is text', (record) => ({ ...record, summary: { ...(record.summary as object), unconfirmed: '1' } })],
    ['a list instead of a record', () => []],
    ['null', () => null],
  ];

  it.each(damaged)('reads %s as no paused run', (_, damage) => {
    const stored = JSON.stringify(damage(pausedRun() as unknown as Record<string, unknown>));
    expect(readPausedRun(memoryStorage({ [PAUSED_RUN_KEY]: stored }).source)).toBeNull();
  });

  it.each([
    ['text that is no JSON', memoryStorage({ [PAUSED_RUN_KEY]: '{"id": ' }).source],
    ['nothing stored', memoryStorage().source],
    ['storage that cannot be reached', () => { throw new Error('SecurityError'); }],
    ['storage that cannot be read', () => ({ ...memoryStorage().source(), getItem: () => { throw new Error('denied'); } })],
  ] as [string, () => KeyValueStorage][])('reads %s as no paused run', (_, source) => {
    expect(readPausedRun(source)).toBeNull();
  });

  it('accepts a record with no remaining items, and keeps the deletes it still waits for', () => {
    const record = { ...pausedRun(), remainingItems: [], pendingDeletes: ['t1_a', 't3_b'] };
    expect(readPausedRun(memoryStorage({ [PAUSED_RUN_KEY]: JSON.stringify(record) }).source)).toEqual(record);
  });

  it('reads a record written before deletes waited for confirmation, counting none unconfirmed', () => {
    const { unconfirmed: _unconfirmed, ...olderSummary } = pausedRun().summary;
    const older = { ...pausedRun(), summary: olderSummary };
    const read = readPausedRun(memoryStorage({ [PAUSED_RUN_KEY]: JSON.stringify(older) }).source);
    expect(read).toEqual({ ...older, summary: { ...olderSummary, unconfirmed: 0 } });
    expect(read?.pendingDeletes).toBeUndefined();
  });

  it('reports a refused removal instead of throwing', () => {
    const refusing = () => ({ ...memoryStorage().source(), removeItem: () => { throw new Error('SecurityError'); } });
    expect(clearPausedRun(refusing)).toEqual({ ok: false, error: 'SecurityError' });
  });
});

describe('accumulateSummary', () => {
  it('adds segments up, taking job id and preview mode from the job', () => {
    const running = job({ dryRun: true });
    const first = accumulateSummary(running, null, summary({ matched: 3, archived: 3, edited: 2, skipped: 1, kept: 4 }));
    const second = accumulateSummary(running, first, summary({ matched: 4, deleted: 3, unconfirmed: 1, jobId: 'other' }));
    expect(second).toEqual({ jobId: 'job-local-001', matched: 7, archived: 3, edited: 2, deleted: 3, skipped: 1, kept: 4, unconfirmed: 1, dryRun: true });
  });
});

describe('accountFromPausedRun', () => {
  it.each([
    { accountId: 'reddit-live:u/someone', name: 'someone' },
    { accountId: 'reddit:bob', name: 'bob' },
    { accountId: 'discord-live:1234', name: '1234', service: 'discord' as const },
    { accountId: 'reddit-live:u/ ', name: null },
    { accountId: '', name: null },
  ])('$accountId gives $name', ({ accountId, name, service = 'reddit' as const }) => {
    const account = accountFromPausedRun(job({ filters: { accountId, service } }));
    if (name === null) return expect(account).toBeNull();
    expect(account).toEqual({
      id: accountId,
      service,
      username: name,
      displayName: name,
      status: 'connected',
      deletedCount: 0,
      archivedCount: 0,
      note: 'Recovered from the paused cleanup on this computer.',
    });
  });
});
