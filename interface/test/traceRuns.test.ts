import { describe, expect, it } from 'vitest';
import { createCleanupRun, endingOf } from '../src/core/cleanupRun';
import type { ServiceConnector } from '../src/core/connector';
import { unconfirmedNotice } from '../src/core/deleteConfirmation';
import { buildCleanupPlan } from '../src/core/planning';
import { freshLeg } from '../src/core/runLeg';
import type { Trace, TraceChange } from '../src/core/traces';
import type { ActionResult, ContentItem, ContentTypeFilter, DeleteConfirmations } from '../src/core/types';
import { closingLine } from '../src/words/lastRun';
import { connectorBase, fixedClock, item, job, localIso } from './fixtures';

const NOW = new Date(2024, 4, 10, 9, 5).getTime();
const KEPT: Record<TraceChange, string> = {
  unvote: 'Reddit kept this vote, so it is not counted as removed.',
  unsave: 'Reddit still shows this item as saved, so it is not counted as unsaved.',
  unhide: 'Reddit still shows this post as hidden, so it is not counted as unhidden.',
};

function trace(kind: Trace, remoteId: string, hour: number): ContentItem {
  const base = item({ remoteId, type: remoteId.startsWith('t3_') ? 'post' : 'comment', createdAt: localIso('2024-05-01', `${hour}:00:00`), location: 'r/x' });
  return { ...base, id: `reddit-live:${kind}:${remoteId}`, trace: kind, author: 'quiet_fern' };
}

const upvote = trace('upvoted', 't3_up', 14);
const downvote = trace('downvoted', 't1_down', 13);
const saved = trace('saved', 't1_sv', 12);
const hidden = trace('hidden', 't3_hd', 11);
const own = item({ remoteId: 't1_own', createdAt: localIso('2024-05-01', '10:00:00'), location: 'r/x' });

/**
 * Undoes as the service does: every change accepted, confirmed at the first read-back unless
 * Reddit keeps it, in which case it waits once and then fails with the service's sentence.
 */
function tracingConnector(kept: readonly string[] = []) {
  const calls: string[] = [];
  const asked = new Map<string, number>();
  const answer = (operation: string, subject: ContentItem): ActionResult => {
    calls.push(`${operation} ${subject.remoteId}`);
    return { itemId: subject.id, action: 'delete', ok: true, message: `${operation} ${subject.remoteId} sent`, pending: operation !== 'archive' };
  };
  const connector: ServiceConnector = {
    ...connectorBase(),
    archiveItem: async (subject) => answer('archive', subject),
    editItem: async (subject) => answer('edit', subject),
    deleteItem: async (subject) => answer('delete', subject),
    confirmDeletes: async (remoteIds) => ({ confirmed: remoteIds, waiting: [], failed: [] }),
    undoTrace: async (subject) => answer({ upvoted: 'unvote', downvoted: 'unvote', saved: 'unsave', hidden: 'unhide' }[subject.trace!], subject),
    confirmUndos: async (change, remoteIds) => {
      calls.push(`confirm ${change} ${remoteIds.join(',')}`);
      const answered: DeleteConfirmations = { confirmed: [], waiting: [], failed: [] };
      for (const remoteId of remoteIds) {
        const times = (asked.get(`${change} ${remoteId}`) ?? 0) + 1;
        asked.set(`${change} ${remoteId}`, times);
        if (!kept.includes(remoteId)) answered.confirmed.push(remoteId);
        else if (times < 2) answered.waiting.push(remoteId);
        else answered.failed.push({ thingId: remoteId, message: KEPT[change] });
      }
      return answered;
    },
  };
  return { connector, calls };
}

async function clear(contentType: ContentTypeFilter, loaded: ContentItem[], options: { kept?: string[]; dryRun?: boolean; action?: 'delete' | 'edit' } = {}) {
  const { connector, calls } = tracingConnector(options.kept);
  const cleanupRun = createCleanupRun({
    clock: fixedClock(NOW),
    timers: { sleep: async () => true, disposed: false },
    flags: { pause: false, stop: false },
    log: { addRunLines: () => {} },
    record: async () => null,
    canPause: true,
  });
  const plan = buildCleanupPlan(job({ action: options.action ?? 'delete', archiveFirst: true, dryRun: options.dryRun ?? false, filters: { contentType } }), loaded);
  const ending = await endingOf(await cleanupRun.runLeg(freshLeg(plan, false, NOW, 'run-1'), connector));
  if (!ending) throw new Error('the run did not end');
  return { ending, calls, summary: ending.settlement.run.summary, logs: ending.ran.logs.map((entry) => entry.message) };
}

describe('a run over votes, saved and hidden items', () => {
  it('undoes each whatever the action, copies only the saved one, and counts each once Reddit shows it undone', async () => {
    const { calls, summary, ending } = await clear('traces', [upvote, downvote, saved, hidden]);
    expect(calls).toEqual([
      'unvote t3_up',
      'unvote t1_down',
      'archive t1_sv',
      'unsave t1_sv',
      'unhide t3_hd',
      'confirm unvote t3_up,t1_down',
      'confirm unsave t1_sv',
      'confirm unhide t3_hd',
    ]);
    expect(summary).toMatchObject({ archived: 1, deleted: 0, unvoted: 2, unsaved: 1, unhidden: 1, unconfirmed: 0 });
    expect(ending.settlement.run.mutatedItems.map((entry) => [entry.id, entry.deleted])).toEqual([
      [upvote.id, true], [downvote.id, true], [saved.id, true], [hidden.id, true],
    ]);
    expect(closingLine(ending)).toBe(
      'Cleanup finished: 1 saved, 0 replaced, 0 deleted, 0 skipped, 2 votes removed, 1 unsaved, 1 unhidden. Reddit confirmed 4 of 4 votes, saves and hides undone.',
    );
  });

  it.each([
    { kept: upvote, change: 'unvote' },
    { kept: saved, change: 'unsave' },
    { kept: hidden, change: 'unhide' },
  ] as const)('names a $change Reddit keeps after two read-backs and shows the item again', async ({ kept, change }) => {
    const { summary, ending } = await clear('traces', [upvote, saved, hidden], { kept: [kept.remoteId] });
    expect(ending.settlement.unconfirmed.map((entry) => [entry.kind, entry.remoteId, entry.message])).toEqual([[change, kept.remoteId, KEPT[change]]]);
    expect(ending.settlement.restored).toEqual([kept]);
    expect(ending.settlement.run.mutatedItems.map((entry) => entry.id)).not.toContain(kept.id);
    expect(summary.unconfirmed).toBe(1);
    expect((summary.unvoted ?? 0) + (summary.unsaved ?? 0) + (summary.unhidden ?? 0)).toBe(2);
  });

  it('names each of a few votes Reddit kept in the run\'s notice', async () => {
    const { ending } = await clear('traces', [upvote, downvote, saved], { kept: [upvote.remoteId, downvote.remoteId] });
    expect(unconfirmedNotice(ending.settlement)).toBe(`Could not remove the vote on t3_up: ${KEPT.unvote} Could not remove the vote on t1_down: ${KEPT.unvote}`);
  });

  it('previews each without a call, in words of its own', async () => {
    const { calls, logs } = await clear('traces', [upvote, hidden], { dryRun: true });
    expect(calls).toEqual([]);
    expect(logs).toContain('Would remove the upvote from post t3_up in r/x');
    expect(logs).toContain('Would unhide post t3_hd in r/x');
  });

  it('with "Everything" deletes the account\'s own items and undoes the rest, leaving the own item\'s save to its delete', async () => {
    const ownSaved = { ...trace('saved', own.remoteId, 10), id: `reddit-live:saved:${own.remoteId}` };
    const { calls, summary } = await clear('everything', [upvote, own, ownSaved], { action: 'delete' });
    expect(calls.filter((call) => !call.startsWith('confirm') && !call.startsWith('archive'))).toEqual(['unvote t3_up', 'delete t1_own']);
    expect(summary).toMatchObject({ deleted: 1, unvoted: 1 });
    expect(summary.unsaved).toBeUndefined();
  });
});
