import { describe, expect, it } from 'vitest';
import type { ContentItem } from '../src/core/types';
import { memoryPieceStore, type PieceChange } from '../src/service/pieceStore';
import type { CopyPiece, StepPiece } from '../src/service/runPieces';
import { item } from './fixtures';
import { LIVE_ID, settle, signedInRoutes, storeHarnessPerTest, type Harness, type SeenCall } from './storeHarness';

const newHarness = storeHarnessPerTest();

/** Comments a second apart, newest first as the plan orders them; one of them a very long post. */
const history = (count: number, longAt = -1): ContentItem[] =>
  Array.from({ length: count }, (_, index) =>
    item({
      id: `item-${index}`,
      accountId: LIVE_ID,
      remoteId: `t1_${index}`,
      createdAt: new Date(2025, 2, 9, 20, 0, -index).toISOString(),
      ...(index === longAt && { type: 'post', remoteId: `t3_${index}`, body: 'x'.repeat(40_000) }),
    }),
  );

/**
 * The memory store with every write seen; from write `cutAt` on, the page is gone mid-write:
 * that write never finishes, and of it only the saved copies reach the disk, as a store without
 * transactions would leave it.
 */
function watchedPieces(cutAt = Number.POSITIVE_INFINITY) {
  const pieces = memoryPieceStore();
  const written: PieceChange['add'][] = [];
  const commit = pieces.commit.bind(pieces);
  pieces.commit = (change) => {
    written.push(change.add);
    if (written.length < cutAt) return commit(change);
    void commit({ empty: [], add: change.add.filter((piece) => piece.list === 'copies') });
    return new Promise(() => {});
  };
  return { pieces, written };
}

async function deleting(items: ContentItem[], pieces = memoryPieceStore()) {
  const sent: string[] = [];
  const route = (call: SeenCall) => {
    sent.push((call.body as { thingId: string }).thingId);
    return { body: { ok: true } };
  };
  const harness = newHarness({ routes: { ...signedInRoutes(items), 'POST /api/reddit/delete': route }, pieces });
  await settle();
  return { harness, sent };
}

const setDelete = ({ store }: Harness) =>
  store.workspace.setJob({ ...store.workspace.job.value, action: 'delete', archiveFirst: true, dryRun: false });

describe('the place of a run kept after every item', () => {
  it('costs the same at every item of a 10,000-item run with a 40,000-character post in it', { timeout: 120_000 }, async () => {
    const items = history(10_000, 4_321);
    const watched = watchedPieces();
    const { harness } = await deleting(items, watched.pieces);
    setDelete(harness);
    expect(harness.store.workspace.plan.value.items).toHaveLength(10_000);
    await harness.store.runControl.run();
    expect(harness.service.count('POST', '/api/reddit/delete')).toBe(10_000);

    const pieces = watched.written.flat();
    const sizes = (list: string) => pieces.filter((piece) => piece.list === list).map((piece) => JSON.stringify(piece.piece).length);
    // The plan is written once, with the first item; every later item writes a step.
    expect(sizes('heads')).toHaveLength(1);
    const steps = sizes('steps');
    expect(steps).toHaveLength(9_999);
    expect(Math.max(...steps)).toBeLessThan(4_000);
    const copies = pieces.filter((piece) => piece.list === 'copies').map((piece) => (piece.piece as CopyPiece).record.item.remoteId);
    expect(copies).toEqual(items.map((planned) => planned.remoteId));
    // A finished run leaves nothing behind.
    expect(Object.values(watched.pieces.lists).flat()).toEqual([]);
  });

  it('shows a run as paused only once its place is written', async () => {
    const pieces = memoryPieceStore();
    const commit = pieces.commit.bind(pieces);
    const held: (() => void)[] = [];
    pieces.commit = (change) => new Promise<void>((done) => held.push(() => void commit(change).then(done)));
    const { harness } = await deleting(history(12), pieces);
    setDelete(harness);
    const { runControl } = harness.store;
    const running = runControl.run();
    await settle();
    // The first item's place is being written when Pause is pressed.
    expect(held).toHaveLength(1);
    runControl.pause();
    held.shift()!();
    await settle();
    expect(held).toHaveLength(1);
    expect(runControl.runStatus.value.phase).toBe('running');
    held.shift()!();
    await running;
    expect(runControl.runStatus.value).toMatchObject({ phase: 'paused', message: 'Paused with 11 items left.' });
  });

  it.each([1, 2, 6, 11])(
    'a page gone while writing the place of the item after item %i comes back paused after it, and resumes from the next',
    async (done) => {
      const items = history(12);
      const watched = watchedPieces(done + 1);
      const first = await deleting(items, watched.pieces);
      setDelete(first.harness);
      void first.harness.store.runControl.run();
      await settle();
      // The run waits for the write, so no item after the one being written is sent.
      expect(first.sent).toEqual(items.slice(0, done + 1).map((planned) => planned.remoteId));
      first.harness.store.dispose();

      const disk = memoryPieceStore();
      Object.assign(disk.lists, structuredClone(watched.pieces.lists));
      expect((disk.lists.steps as StepPiece[]).map((step) => step.seq)).toEqual(Array.from({ length: done - 1 }, (_, index) => index + 1));
      const second = await deleting(items.slice(done + 1), disk);
      const { runControl } = second.harness.store;
      expect(runControl.runStatus.value).toMatchObject({ phase: 'paused', completed: done, total: 12, message: `Paused with ${12 - done} items left.` });
      await runControl.run();

      expect(second.sent).toEqual(items.slice(done).map((planned) => planned.remoteId));
      const recorded = second.harness.service.calls.find((call) => call.path === '/api/job-runs')!.body as {
        items: ContentItem[];
        archiveRecords: { item: ContentItem }[];
        summary: { matched: number; deleted: number };
      };
      const ids = items.map((planned) => planned.remoteId);
      expect(recorded.items.map((done) => done.remoteId)).toEqual(ids);
      expect(recorded.archiveRecords.map((record) => record.item.remoteId)).toEqual(ids);
      expect(recorded.summary).toMatchObject({ matched: 12, deleted: 12 });
    },
  );
});
