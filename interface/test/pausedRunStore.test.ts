import { describe, expect, it } from 'vitest';
import type { ContentItem, PausedRun } from '../src/core/types';
import { PAUSED_RUN_KEY } from '../src/service/pausedRun';
import { createPausedRunStore } from '../src/service/pausedRunStore';
import { memoryPieceStore, type PieceStore } from '../src/service/pieceStore';
import { restorePieces, type CopyPiece, type StepPiece } from '../src/service/runPieces';
import { item, job } from './fixtures';
import { memoryStorage } from './storeHarness';

function storageWith(initial: Record<string, string> = {}) {
  const storage = memoryStorage(initial);
  return { values: storage.values, source: () => storage };
}

const planned = (count: number): ContentItem[] =>
  Array.from({ length: count }, (_, index) => item({ id: `item-${index}`, remoteId: `t1_${index}`, displayBody: `shown ${index}` }));

/** The run after `done` of `items`, each saved, deleted and logged, as run control builds it. */
function runAfter(items: ContentItem[], done: number, previous?: PausedRun): PausedRun {
  const before = previous ?? {
    id: 'checkpoint-job-local-001',
    job: job({ dryRun: false, action: 'delete', archiveFirst: true }),
    completedItems: [],
    remainingItems: items,
    archiveRecords: [],
    logs: [],
    mutatedItems: [],
    pendingDeletes: [],
    pendingEdits: [],
    summary: { jobId: 'job-local-001', matched: 0, archived: 0, edited: 0, deleted: 0, skipped: 0, kept: 0, unconfirmed: 0, dryRun: false },
    total: items.length,
    activeMs: 0,
    startedAt: '2025-03-10T11:00:00.000Z',
    pausedAt: '2025-03-10T11:00:00.000Z',
    clientRunId: 'run-1',
  };
  const newly = items.slice(before.completedItems.length, done);
  const { displayBody: _shown, ...deletedBase } = newly[0] ?? items[0]!;
  return {
    ...before,
    completedItems: [...before.completedItems, ...newly],
    remainingItems: items.slice(done),
    archiveRecords: [
      ...before.archiveRecords,
      ...newly.map((saved) => ({ id: `archive-job-local-001-${saved.id}`, item: saved, archivedAt: '2025-03-10T11:00:01.000Z', jobId: 'job-local-001', action: 'delete' as const })),
    ],
    logs: [...before.logs, ...newly.map((gone) => ({ id: `log-${gone.id}`, time: '11:00', level: 'success' as const, message: `deleted ${gone.remoteId}` }))],
    mutatedItems: [...before.mutatedItems, ...newly.map((gone) => ({ ...deletedBase, id: gone.id, remoteId: gone.remoteId, deleted: true, archived: true }))],
    pendingDeletes: [...(before.pendingDeletes ?? []), ...newly.filter((_, index) => index % 2 === 0).map((gone) => gone.remoteId)],
    pendingEdits: [...(before.pendingEdits ?? []), ...newly.filter((_, index) => index % 2 === 1).map((kept) => kept.remoteId)],
    summary: { ...before.summary, matched: done, archived: done, deleted: done },
    activeMs: done * 600,
    pausedAt: `2025-03-10T11:00:${String(done).padStart(2, '0')}.000Z`,
  };
}

/** Writes the run item by item, as run control does, and hands back every state written. */
async function written(store: ReturnType<typeof createPausedRunStore>, items: ContentItem[], upTo: number): Promise<PausedRun[]> {
  const states: PausedRun[] = [];
  for (let done = 1; done <= upTo; done += 1) {
    states.push(runAfter(items, done, states.at(-1)));
    expect(await store.write(states.at(-1)!)).toEqual({ ok: true });
  }
  return states;
}

describe('the paused run kept in pieces', () => {
  it('restores after every item exactly the run that was written, in a store opened afresh', async () => {
    const pieces = memoryPieceStore();
    const store = createPausedRunStore(pieces, storageWith().source);
    expect(await store.restore()).toBeNull();
    const items = planned(6);
    const states: PausedRun[] = [];
    for (let done = 1; done <= 6; done += 1) {
      states.push(runAfter(items, done, states.at(-1)));
      await store.write(states.at(-1)!);
      expect(await createPausedRunStore(pieces, storageWith().source).restore()).toEqual(states.at(-1));
    }
    expect([pieces.lists.heads.length, pieces.lists.steps.length, pieces.lists.copies.length]).toEqual([1, 5, 6]);
  });

  it('a changed item is stored as what differs from the planned one, a dropped field included', async () => {
    const pieces = memoryPieceStore();
    const store = createPausedRunStore(pieces, storageWith().source);
    const items = planned(3);
    await written(store, items, 2);
    const [step] = pieces.lists.steps as StepPiece[];
    expect(step!.changed).toEqual([{ index: 0, set: { deleted: true, archived: true }, drop: ['displayBody'] }]);
  });

  it('goes on after a pause and a whole rewrite without storing any saved copy twice', async () => {
    const pieces = memoryPieceStore();
    const store = createPausedRunStore(pieces, storageWith().source);
    const items = planned(8);
    const states = await written(store, items, 4);
    // Settling deletes rewrites the run: fewer waiting deletes means a new head.
    const settled = { ...states.at(-1)!, id: 'paused-job-local-001', pendingDeletes: [] };
    await store.write(settled);
    const reopened = createPausedRunStore(pieces, storageWith().source);
    expect(await reopened.restore()).toEqual(settled);
    let last: PausedRun = settled;
    for (let done = 5; done <= 8; done += 1) {
      last = runAfter(items, done, last);
      await reopened.write(last);
    }
    expect(await createPausedRunStore(pieces, storageWith().source).restore()).toEqual(last);
    const copied = (pieces.lists.copies as CopyPiece[]).map((copy) => copy.record.id);
    expect(copied).toEqual(items.map((saved) => `archive-job-local-001-${saved.id}`));
  });

  type Damage = [string, (lists: ReturnType<typeof memoryPieceStore>['lists']) => void, number];
  const damage: Damage[] = [
    ['a step lost between two written ones', (lists) => lists.steps.splice(1, 1), 2],
    ['a saved copy written without its step', (lists) => lists.copies.push({ runId: 'run-1', segment: 1, seq: 5, record: (lists.copies[0] as CopyPiece).record }), 5],
    ['a step of another run', (lists) => lists.steps.push({ ...(lists.steps.at(-1) as StepPiece), runId: 'run-0', seq: 5, nextIndex: 6 }), 5],
    ['a step of an older segment', (lists) => lists.steps.push({ ...(lists.steps.at(-1) as StepPiece), segment: 0, seq: 5, nextIndex: 6 }), 5],
    ['a damaged step', (lists) => lists.steps.push({ runId: 'run-1', segment: 1, seq: 5, nextIndex: 'six' }), 5],
  ];

  it.each(damage)('leaves out %s, keeping the run as it stood before', async (_, harm, restoredAfter) => {
    const pieces = memoryPieceStore();
    const items = planned(7);
    const states = await written(createPausedRunStore(pieces, storageWith().source), items, 5);
    harm(pieces.lists);
    expect(await createPausedRunStore(pieces, storageWith().source).restore()).toEqual(states[restoredAfter - 1]);
  });

  it('reads a damaged head as no paused run', async () => {
    const pieces = memoryPieceStore();
    await written(createPausedRunStore(pieces, storageWith().source), planned(3), 2);
    (pieces.lists.heads[0] as { base: { job: unknown } }).base.job = { id: 7 };
    expect(await createPausedRunStore(pieces, storageWith().source).restore()).toBeNull();
  });

  it('loads a record of the older single-key form and rewrites it as pieces', async () => {
    const pieces = memoryPieceStore();
    const older = runAfter(planned(4), 2);
    const storage = storageWith({ [PAUSED_RUN_KEY]: JSON.stringify(older) });
    expect(await createPausedRunStore(pieces, storage.source).restore()).toEqual(older);
    expect(storage.values.has(PAUSED_RUN_KEY)).toBe(false);
    expect(await createPausedRunStore(pieces, storageWith().source).restore()).toEqual(older);
  });

  it('reports a refused write, and keeps the older record when it could not be rewritten', async () => {
    const refusing: PieceStore = { readAll: memoryPieceStore().readAll, commit: () => Promise.reject(new Error('QuotaExceededError')) };
    const older = runAfter(planned(4), 2);
    const storage = storageWith({ [PAUSED_RUN_KEY]: JSON.stringify(older) });
    const store = createPausedRunStore(refusing, storage.source);
    expect(await store.restore()).toEqual(older);
    expect(storage.values.has(PAUSED_RUN_KEY)).toBe(true);
    expect(await store.write(runAfter(planned(4), 3, older))).toEqual({ ok: false, error: 'QuotaExceededError' });
  });

  it('is empty once cleared, the older record with it', async () => {
    const pieces = memoryPieceStore();
    const storage = storageWith({ [PAUSED_RUN_KEY]: '{"job":' });
    const store = createPausedRunStore(pieces, storage.source);
    await written(store, planned(3), 2);
    expect(await store.clear()).toEqual({ ok: true });
    expect(restorePieces(pieces.lists)).toBeNull();
    expect(Object.values(pieces.lists).flat()).toEqual([]);
    expect(storage.values.has(PAUSED_RUN_KEY)).toBe(false);
  });
});
