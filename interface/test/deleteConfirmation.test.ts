import { describe, expect, it } from 'vitest';
import { askInParts, settleDeletes, unconfirmedNotice } from '../src/core/deleteConfirmation';
import type { ContentItem, DeleteConfirmations, PausedRun } from '../src/core/types';
import { fixedClock, item, job, pausedRun } from './fixtures';

const clock = fixedClock(new Date(2025, 2, 10, 12, 0));
const KEPT = 'Reddit still shows this item.';

/** A finished run of `action` whose deletes of `items` all wait for Reddit's word. */
function waitingRun(action: 'delete' | 'editDelete', items: ContentItem[]): PausedRun {
  const runJob = job({ action, dryRun: false, archiveFirst: true });
  const deleted = items.map((subject) => ({ ...subject, archived: true, ...(action === 'editDelete' && { body: '[removed]', edited: true }), deleted: true }));
  const run = pausedRun(runJob, items, []);
  return { ...run, mutatedItems: deleted, pendingDeletes: items.map((subject) => subject.remoteId), summary: { ...run.summary, deleted: 0 } };
}

describe('settling the deletes a run waits for', () => {
  it.each([
    { action: 'delete' as const, kept: (): ContentItem[] => [], restored: (subject: ContentItem) => subject },
    {
      action: 'editDelete' as const,
      // The replaced text stays recorded, as when Reddit refuses the delete itself.
      kept: (subject: ContentItem) => [{ ...subject, archived: true, body: '[removed]', edited: true }],
      restored: (subject: ContentItem) => ({ ...subject, archived: true, body: '[removed]', edited: true }),
    },
  ])('$action: a failed delete is taken back from the changed items and the item restored', ({ action, kept, restored }) => {
    const [gone, stays] = [item(), item()];
    const run = waitingRun(action, [gone!, stays!]);
    const settled = settleDeletes(run, { confirmed: [gone!.remoteId], failed: [{ thingId: stays!.remoteId, message: KEPT }] }, clock);
    expect(settled.run.summary).toMatchObject({ deleted: 1, unconfirmed: 1 });
    expect(settled.run.pendingDeletes).toEqual([]);
    expect(settled.run.mutatedItems).toEqual([run.mutatedItems[0], ...kept(stays!)]);
    expect(settled.restored).toEqual([restored(stays!)]);
    expect(settled.unconfirmed).toEqual([{ kind: 'delete', remoteId: stays!.remoteId, message: KEPT, item: stays }]);
    expect(settled.run.logs.at(-1)).toMatchObject({ level: 'error', message: `Could not delete ${stays!.remoteId}: ${KEPT}` });
    expect(unconfirmedNotice(settled)).toBe(`Could not delete ${stays!.remoteId}: ${KEPT}`);
  });

  it('counts nothing twice: an answer given again, or about ids the run does not wait for, changes nothing', () => {
    const [first, second] = [item(), item()];
    const answer: Pick<DeleteConfirmations, 'confirmed' | 'failed'> = {
      confirmed: [first!.remoteId, first!.remoteId, 't1_elsewhere'],
      failed: [{ thingId: 't3_elsewhere', message: KEPT }],
    };
    const once = settleDeletes(waitingRun('delete', [first!, second!]), answer, clock);
    expect(once.run.summary).toMatchObject({ deleted: 1, unconfirmed: 0 });
    expect(once.run.pendingDeletes).toEqual([second!.remoteId]);
    const twice = settleDeletes(once.run, answer, clock);
    expect(twice.run).toBe(once.run);
    expect(twice.confirmed).toBe(0);
  });
});

it('asks about more ids than one request takes in consecutive parts, joining the answers in order', async () => {
  const ids = Array.from({ length: 2_300 }, (_, index) => `t1_${index}`);
  const asked: string[][] = [];
  const answer = await askInParts(async (part) => {
    asked.push(part);
    return { confirmed: part.slice(1), waiting: part.slice(0, 1), failed: [] };
  }, ids);
  expect(asked.map((part) => part.length)).toEqual([1_000, 1_000, 300]);
  expect(asked.flat()).toEqual(ids);
  expect(answer.waiting).toEqual(['t1_0', 't1_1000', 't1_2000']);
  expect(answer.confirmed).toHaveLength(2_297);
});
