import { describe, expect, it } from 'vitest';
import type { ServiceConnector } from '../src/core/connector';
import { buildCleanupPlan, defaultReplacementText } from '../src/core/planning';
import { runCleanup } from '../src/core/runner';
import type { ActionResult, CleanupAction, ContentItem, RunCheckpoint, RunProgress } from '../src/core/types';
import { connectorBase, fixedClock, item, job, localIso } from './fixtures';

type Operation = 'archive' | 'edit' | 'delete';

/** A connector that records its calls and fails or throws where told to. */
function scriptedConnector(script: { fail?: Partial<Record<Operation, string[]>>; throwOn?: string; pending?: string[] } = {}) {
  const calls: string[] = [];
  const answer = async (operation: Operation, subject: ContentItem): Promise<ActionResult> => {
    calls.push(`${operation} ${subject.remoteId}`);
    if (script.throwOn === subject.remoteId) throw new Error('Discord is unreachable.');
    const ok = !script.fail?.[operation]?.includes(subject.remoteId);
    const message = `${operation} ${subject.remoteId} ${ok ? 'done' : 'failed'}`;
    if (operation === 'delete' && script.pending?.includes(subject.remoteId)) return { itemId: subject.id, action: operation, ok, message: `${operation} ${subject.remoteId} sent`, pending: true };
    return { itemId: subject.id, action: operation, ok, message };
  };
  const connector: ServiceConnector = {
    ...connectorBase(),
    archiveItem: (subject) => answer('archive', subject),
    editItem: (subject) => answer('edit', subject),
    deleteItem: (subject) => answer('delete', subject),
  };
  return { connector, calls };
}

const NOW = new Date(2024, 4, 10, 9, 5).getTime();

function items(count: number): ContentItem[] {
  return Array.from({ length: count }, (_, index) =>
    item({ remoteId: `t1_${index}`, location: 'r/cats', createdAt: localIso('2024-05-01', `${10 + index}:00:00`) }),
  ).reverse();
}

async function run(
  settings: { action: CleanupAction; dryRun?: boolean; archiveFirst?: boolean },
  planned: ContentItem[],
  script: Parameters<typeof scriptedConnector>[0] = {},
  shouldPause?: (checkpoints: RunCheckpoint[]) => boolean,
) {
  const { connector, calls } = scriptedConnector(script);
  const events: RunProgress[] = [];
  const checkpoints: RunCheckpoint[] = [];
  const plan = buildCleanupPlan(job({ dryRun: false, archiveFirst: true, ...settings }), planned);
  const outcome = await runCleanup(
    plan,
    connector,
    {
      onProgress: (event) => events.push(event),
      onCheckpoint: (checkpoint) => checkpoints.push(checkpoint),
      ...(shouldPause && { shouldPause: () => shouldPause(checkpoints) }),
    },
    fixedClock(NOW),
  );
  const messages = outcome.logs.map((entry) => `${entry.level}: ${entry.message}`);
  return { outcome, events, checkpoints, calls, messages };
}

describe('previews', () => {
  it.each([
    { action: 'archive', archiveFirst: true, lines: ['Would save a copy of comment t1_0', 'Would save copy of comment in r/cats'] },
    { action: 'edit', archiveFirst: true, lines: ['Would save a copy of comment t1_0', 'Would replace comment t1_0 in r/cats'] },
    { action: 'editDelete', archiveFirst: false, lines: ['Would replace then delete comment t1_0 in r/cats'] },
    { action: 'delete', archiveFirst: false, lines: ['Would delete comment t1_0 in r/cats'] },
  ] as { action: CleanupAction; archiveFirst: boolean; lines: string[] }[])('$action says what it would do and calls nothing', async ({ action, archiveFirst, lines }) => {
    const { outcome, events, calls, messages } = await run({ action, archiveFirst, dryRun: true }, items(1));
    expect(calls).toEqual([]);
    expect(messages).toEqual([
      'info: Preview started for 1 matching items.',
      ...lines.map((line) => `info: ${line}`),
      'info: Preview finished: 0 saved, 0 replaced, 0 deleted, 0 skipped.',
    ]);
    expect(events.map((event) => `${event.phase}: ${event.message}`)).toEqual([
      'start: Previewing 1 matching items.',
      'action: Checking comment t1_0.',
      'finish: Checked comment t1_0.',
      'finish: Preview finished.',
    ]);
    expect(outcome).toMatchObject({ archiveRecords: [], mutatedItems: [], paused: false, nextIndex: 1 });
    expect(outcome.summary).toEqual({ jobId: 'job-local-001', matched: 1, archived: 0, edited: 0, deleted: 0, skipped: 0, kept: 0, unconfirmed: 0, dryRun: true });
  });
});

describe('real runs', () => {
  it('saves copies only', async () => {
    const [first] = items(1);
    const { outcome, events, calls, messages } = await run({ action: 'archive', archiveFirst: false }, [first!]);
    expect(calls).toEqual(['archive t1_0']);
    expect(messages).toEqual([
      'info: Cleanup started for 1 matching items.',
      'success: Saved copy of comment in r/cats',
      'success: Cleanup finished: 1 saved, 0 replaced, 0 deleted, 0 skipped.',
    ]);
    expect(events.map((event) => event.phase)).toEqual(['start', 'action', 'archive', 'finish', 'finish']);
    expect(events[3]).toMatchObject({ message: 'Saved comment t1_0.', itemId: 't1_0', itemType: 'comment', completed: 1 });
    expect(outcome.mutatedItems).toEqual([{ ...first, archived: true }]);
    expect(outcome.archiveRecords).toEqual([
      { id: `archive-job-local-001-${first!.id}`, item: first, archivedAt: new Date(NOW).toISOString(), jobId: 'job-local-001', action: 'archive' },
    ]);
  });

  it('replaces text', async () => {
    const [first] = items(1);
    const { outcome, events, calls } = await run({ action: 'edit' }, [first!]);
    expect(calls).toEqual(['archive t1_0', 'edit t1_0']);
    const replaced = { ...first, body: defaultReplacementText, archived: true, edited: true };
    expect(events.slice(1).map((event) => [event.phase, event.message, event.item])).toEqual([
      ['action', 'Processing comment t1_0.', undefined],
      ['archive', 'Saving a copy of comment t1_0.', undefined],
      ['action', 'Replacing comment t1_0.', undefined],
      ['finish', 'Finished comment t1_0.', replaced],
      ['finish', 'Cleanup finished.', undefined],
    ]);
    expect(outcome.mutatedItems).toEqual([replaced]);
    expect(outcome.summary).toMatchObject({ matched: 1, archived: 1, edited: 1, deleted: 0, skipped: 0 });
  });

  it('saves the raw text and drops the decoded form that the replacement outdates', async () => {
    const subject = item({ remoteId: 't1_e', title: 'Blu-Ray &amp; DVD', displayTitle: 'Blu-Ray & DVD', body: 'Tom &amp; Jerry', displayBody: 'Tom & Jerry' });
    const { outcome, calls } = await run({ action: 'editDelete' }, [subject]);
    expect(calls).toEqual(['archive t1_e', 'edit t1_e', 'delete t1_e']);
    expect(outcome.archiveRecords.map((record) => record.item)).toEqual([subject]);
    const { displayBody: _decoded, ...rest } = subject;
    expect(outcome.mutatedItems).toEqual([{ ...rest, body: defaultReplacementText, archived: true, edited: true, deleted: true }]);
  });

  it('replaces an item that already carries the placeholder again', async () => {
    const { calls } = await run({ action: 'edit', archiveFirst: false }, [item({ remoteId: 't1_p', body: defaultReplacementText })]);
    expect(calls).toEqual(['edit t1_p']);
  });

  it('only deletes an item whose text was already replaced', async () => {
    const replacedBefore = item({ remoteId: 't1_p', body: ' Removed with the veldane APP', edited: true });
    const { outcome, calls, messages } = await run({ action: 'editDelete', archiveFirst: false }, [replacedBefore]);
    expect(calls).toEqual(['delete t1_p']);
    expect(messages).toContain('info: Skipped replacement for comment t1_p; placeholder already applied.');
    expect(outcome.mutatedItems).toEqual([{ ...replacedBefore, archived: false, edited: true, deleted: true }]);
    expect(outcome.summary).toMatchObject({ edited: 0, deleted: 1 });
  });

  it('deletes, dropping an earlier edit mark', async () => {
    const subject = item({ remoteId: 't1_d', edited: true });
    const { outcome, events } = await run({ action: 'delete', archiveFirst: false }, [subject]);
    const { edited: _edited, ...unmarked } = subject;
    const deleted = { ...unmarked, archived: false, deleted: true };
    expect(outcome.mutatedItems).toEqual([deleted]);
    expect(events.slice(2, 4).map((event) => [event.phase, event.message, event.item])).toEqual([
      ['action', 'Deleting comment t1_d.', subject],
      ['finish', 'delete t1_d done', deleted],
    ]);
  });
});

describe('failed steps skip the item and the run goes on', () => {
  const [newer, older] = items(2);
  const cases: {
    name: string;
    action: CleanupAction;
    fail: Partial<Record<Operation, string[]>>;
    calls: string[];
    counts: object;
    mutated: (ContentItem | undefined)[];
    skipEvent: Partial<RunProgress>;
  }[] = [
    {
      name: 'a failed copy',
      action: 'editDelete',
      fail: { archive: ['t1_1'] },
      calls: ['archive t1_1', 'archive t1_0', 'edit t1_0', 'delete t1_0'],
      counts: { archived: 1, edited: 1, deleted: 1, skipped: 1 },
      mutated: [{ ...older!, body: defaultReplacementText, archived: true, edited: true, deleted: true }],
      skipEvent: { phase: 'skip', message: 'archive t1_1 failed', itemId: 't1_1' },
    },
    {
      name: 'a failed replacement',
      action: 'editDelete',
      fail: { edit: ['t1_1'] },
      calls: ['archive t1_1', 'edit t1_1', 'archive t1_0', 'edit t1_0', 'delete t1_0'],
      counts: { archived: 2, edited: 1, deleted: 1, skipped: 1 },
      mutated: [{ ...older!, body: defaultReplacementText, archived: true, edited: true, deleted: true }],
      skipEvent: { phase: 'skip', message: 'edit t1_1 failed', item: newer },
    },
    {
      name: 'a failed delete after a replacement',
      action: 'editDelete',
      fail: { delete: ['t1_1'] },
      calls: ['archive t1_1', 'edit t1_1', 'delete t1_1', 'archive t1_0', 'edit t1_0', 'delete t1_0'],
      counts: { archived: 2, edited: 2, deleted: 1, skipped: 1 },
      mutated: [
        { ...newer!, body: defaultReplacementText, archived: true, edited: true },
        { ...older!, body: defaultReplacementText, archived: true, edited: true, deleted: true },
      ],
      skipEvent: { phase: 'skip', message: 'delete t1_1 failed', item: { ...newer!, body: defaultReplacementText, archived: true, edited: true } },
    },
    {
      name: 'a failed plain delete',
      action: 'delete',
      fail: { delete: ['t1_1'] },
      calls: ['archive t1_1', 'delete t1_1', 'archive t1_0', 'delete t1_0'],
      counts: { archived: 2, edited: 0, deleted: 1, skipped: 1 },
      mutated: [{ ...older!, archived: true, deleted: true }],
      skipEvent: { phase: 'skip', message: 'delete t1_1 failed', item: newer },
    },
  ];

  it.each(cases)('$name', async ({ action, fail, calls, counts, mutated, skipEvent }) => {
    const result = await run({ action }, [newer!, older!], { fail });
    expect(result.calls).toEqual(calls);
    expect(result.outcome.summary).toMatchObject({ matched: 2, ...counts });
    expect(result.outcome.mutatedItems).toEqual(mutated);
    const skip = result.events.find((event) => event.phase === 'skip');
    expect(skip).toEqual({ completed: 1, total: 2, itemType: 'comment', itemId: 't1_1', summary: expect.objectContaining({ skipped: 1 }), ...skipEvent });
    expect(result.messages).toContain(`warning: ${skipEvent.message}`);
    expect(result.checkpoints.map((checkpoint) => checkpoint.nextIndex)).toEqual([1, 2]);
  });

  it('a thrown connector error ends the call after handing out the last checkpoint', async () => {
    const { connector } = scriptedConnector({ throwOn: 't1_1' });
    const checkpoints: RunCheckpoint[] = [];
    const plan = buildCleanupPlan(job({ action: 'delete', dryRun: false }), items(3));
    const running = runCleanup(plan, connector, { onCheckpoint: (checkpoint) => checkpoints.push(checkpoint) }, fixedClock(NOW));
    await expect(running).rejects.toThrow('Discord is unreachable.');
    expect(checkpoints.map((checkpoint) => [checkpoint.nextIndex, checkpoint.completed, checkpoint.summary.deleted])).toEqual([[1, 1, 1]]);
  });
});

describe('deletes Reddit accepted but has not confirmed', () => {
  it('are handed on by id, not counted as deleted, and named in the closing line', async () => {
    const planned = items(3);
    const { outcome, checkpoints, messages, events } = await run({ action: 'editDelete' }, planned, { pending: ['t1_2', 't1_0'] });
    expect(outcome.summary).toMatchObject({ matched: 3, edited: 3, deleted: 1, skipped: 0, kept: 0, unconfirmed: 0 });
    expect(outcome.pendingDeletes).toEqual(['t1_2', 't1_0']);
    expect(checkpoints.map((checkpoint) => checkpoint.pendingDeletes)).toEqual([['t1_2'], ['t1_2'], ['t1_2', 't1_0']]);
    // The copy says deleted already; run control takes that back if Reddit keeps the item.
    expect(outcome.mutatedItems.map((entry) => [entry.remoteId, entry.deleted])).toEqual([['t1_2', true], ['t1_1', true], ['t1_0', true]]);
    expect(messages).toContain('info: delete t1_2 sent');
    expect(messages.at(-1)).toBe('success: Cleanup finished: 3 saved, 3 replaced, 1 deleted, 2 deleted but not yet confirmed, 0 skipped.');
    expect(events.find((event) => event.itemId === 't1_2' && event.phase === 'finish')?.message).toBe('delete t1_2 sent');
  });
});

describe('pausing', () => {
  it('with an empty plan closes at once and does not pause', async () => {
    const { outcome, events, messages } = await run({ action: 'delete' }, [], {}, () => true);
    expect(messages).toEqual(['info: Cleanup started for 0 matching items.', 'success: Cleanup finished: 0 saved, 0 replaced, 0 deleted, 0 skipped.']);
    expect(events.map((event) => event.phase)).toEqual(['start', 'finish']);
    expect(outcome).toMatchObject({ paused: false, nextIndex: 0, summary: { matched: 0 } });
  });

  it('before the first item', async () => {
    const { outcome, events, calls, messages } = await run({ action: 'delete' }, items(3), {}, () => true);
    expect(calls).toEqual([]);
    expect(messages).toEqual(['info: Cleanup started for 3 matching items.', 'warning: Cleanup paused after 0 of 3 items.']);
    expect(events.at(-1)).toEqual({ completed: 0, total: 3, message: 'Paused with 3 items remaining.', phase: 'pause', summary: expect.objectContaining({ matched: 0 }) });
    expect(outcome).toMatchObject({ paused: true, nextIndex: 0, summary: { matched: 0 } });
  });

  it('mid-run, with the last checkpoint agreeing with the outcome', async () => {
    const { outcome, calls, checkpoints } = await run({ action: 'edit' }, items(5), {}, (seen) => seen.length === 2);
    expect(calls).toEqual(['archive t1_4', 'edit t1_4', 'archive t1_3', 'edit t1_3']);
    expect(outcome.paused).toBe(true);
    expect(outcome.nextIndex).toBe(2);
    const last = checkpoints.at(-1)!;
    expect(last).toMatchObject({ nextIndex: 2, completed: 2, total: 5 });
    expect(last.summary).toEqual(outcome.summary);
    expect(last.archiveRecords).toEqual(outcome.archiveRecords);
    expect(last.mutatedItems).toEqual(outcome.mutatedItems);
    expect(outcome.logs.slice(0, -1)).toEqual(last.logs);
    expect(outcome.logs.at(-1)!.message).toBe('Cleanup paused after 2 of 5 items.');
  });

  it('is not honoured after the last item', async () => {
    const { outcome, messages } = await run({ action: 'delete' }, items(2), {}, (seen) => seen.length === 2);
    expect(outcome).toMatchObject({ paused: false, nextIndex: 2 });
    expect(messages.at(-1)).toBe('success: Cleanup finished: 2 saved, 0 replaced, 2 deleted, 0 skipped.');
  });

  it('is the word Cleanup in a preview too', async () => {
    const { messages } = await run({ action: 'delete', dryRun: true }, items(2), {}, (seen) => seen.length === 1);
    expect(messages.at(-1)).toBe('warning: Cleanup paused after 1 of 2 items.');
  });
});

describe('checkpoints and log lines', () => {
  it('hand out copies that later items do not change', async () => {
    const { checkpoints } = await run({ action: 'archive' }, items(3));
    expect(checkpoints.map((checkpoint) => [checkpoint.nextIndex, checkpoint.completed, checkpoint.archiveRecords.length, checkpoint.mutatedItems.length])).toEqual([
      [1, 1, 1, 1],
      [2, 2, 2, 2],
      [3, 3, 3, 3],
    ]);
    expect(checkpoints[0]!.logs).toHaveLength(2);
  });

  it('have distinct ids within one millisecond and the clock time', async () => {
    const { outcome } = await run({ action: 'edit' }, items(3));
    const ids = outcome.logs.map((entry) => entry.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.slice(0, 2)).toEqual([`run-log-${NOW}-0`, `run-log-${NOW}-1`]);
    expect(outcome.logs.every((entry) => entry.time === '09:05')).toBe(true);
  });
});

describe('keep rules at run time', () => {
  const keepPhrase = { pinned: [], minScore: '', awards: false, distinguished: false, phrases: 'remindme', subreddits: '' };

  it('counts what the plan kept and leaves it untouched, naming it in the closing line', async () => {
    const planned = [item({ remoteId: 't1_keep', body: 'RemindMe! 2 days' }), item({ remoteId: 't1_go', body: 'old news' })];
    const plan = buildCleanupPlan(job({ action: 'delete', dryRun: false, archiveFirst: false, keep: keepPhrase }), planned);
    const { connector, calls } = scriptedConnector();
    const outcome = await runCleanup(plan, connector, {}, fixedClock(NOW));
    expect(calls).toEqual(['delete t1_go']);
    expect(outcome.summary).toMatchObject({ matched: 1, deleted: 1, skipped: 0, kept: 1 });
    expect(outcome.logs.at(-1)?.message).toBe('Cleanup finished: 0 saved, 0 replaced, 1 deleted, 0 skipped, 1 kept by your rules.');
  });

  it('checks each item against the job once more and skips one the rules keep now, without a call', async () => {
    const changed = item({ remoteId: 't1_awarded', awards: true });
    const other = item({ remoteId: 't1_plain' });
    // Planned before the award showed; the job's rules have it by the time the item comes up.
    const plan = buildCleanupPlan(job({ action: 'editDelete', dryRun: false, archiveFirst: true }), [changed, other]);
    const keepAwards = { ...plan, job: { ...plan.job, keep: { ...keepPhrase, phrases: '', awards: true } } };
    const { connector, calls } = scriptedConnector();
    const events: RunProgress[] = [];
    const outcome = await runCleanup(keepAwards, connector, { onProgress: (event) => events.push(event) }, fixedClock(NOW));
    expect(calls).toEqual(['archive t1_plain', 'edit t1_plain', 'delete t1_plain']);
    expect(events.filter((event) => event.itemId === 't1_awarded').map((event) => event.phase)).toEqual(['kept']);
    expect(outcome.summary).toMatchObject({ matched: 2, archived: 1, edited: 1, deleted: 1, skipped: 0, kept: 1 });
    expect(outcome.mutatedItems.map((entry) => entry.remoteId)).toEqual(['t1_plain']);
  });
});

describe('a gentle pace', () => {
  /** Reddit answers each change in a second; the rests move the clock as they pass. */
  async function timedRun(settings: { action: CleanupAction; pace?: 'gentle'; archiveFirst?: boolean }, rest: (ms: number) => boolean = () => true) {
    let now = NOW;
    const sent: { call: string; at: number }[] = [];
    const rests: number[] = [];
    const answer = async (call: 'edit' | 'delete', subject: ContentItem): Promise<ActionResult> => {
      sent.push({ call: `${call} ${subject.remoteId}`, at: now - NOW });
      now += 1_000;
      return { itemId: subject.id, action: call, ok: true, message: `${call} done` };
    };
    const connector: ServiceConnector = {
      ...connectorBase(),
      archiveItem: async (subject) => ({ itemId: subject.id, action: 'archive', ok: true, message: 'saved' }),
      editItem: (subject) => answer('edit', subject),
      deleteItem: (subject) => answer('delete', subject),
    };
    const plan = buildCleanupPlan(job({ dryRun: false, archiveFirst: false, ...settings }), items(3));
    const outcome = await runCleanup(
      plan,
      connector,
      {
        restBetweenChanges: async (ms) => {
          rests.push(ms);
          now += ms;
          return rest(ms);
        },
      },
      { now: () => now },
    );
    return { outcome, sent, rests };
  }

  it.each([
    { name: 'deletes', action: 'delete' as const, calls: ['delete t1_2', 'delete t1_1', 'delete t1_0'], at: [0, 6_000, 12_000] },
    {
      name: 'a replace and a delete of each item',
      action: 'editDelete' as const,
      calls: ['edit t1_2', 'delete t1_2', 'edit t1_1', 'delete t1_1', 'edit t1_0', 'delete t1_0'],
      at: [0, 6_000, 12_000, 18_000, 24_000, 30_000],
    },
  ])('leaves six seconds between two changes sent to Reddit: $name', async ({ action, calls, at }) => {
    const { sent, rests, outcome } = await timedRun({ action, pace: 'gentle', archiveFirst: true });
    expect(sent).toEqual(calls.map((call, index) => ({ call, at: at[index] })));
    expect(rests).toEqual(calls.slice(1).map(() => 5_000));
    expect(outcome.summary.deleted + outcome.pendingDeletes.length).toBe(3);
  });

  it('goes at full pace without it', async () => {
    const { sent, rests } = await timedRun({ action: 'delete' });
    expect(sent.map(({ at }) => at)).toEqual([0, 1_000, 2_000]);
    expect(rests).toEqual([]);
  });

  it('pauses before the next change when Pause or Stop ends the rest', async () => {
    const { sent, outcome } = await timedRun({ action: 'delete', pace: 'gentle' }, () => false);
    expect(sent.map(({ call }) => call)).toEqual(['delete t1_2']);
    expect({ paused: outcome.paused, nextIndex: outcome.nextIndex }).toEqual({ paused: true, nextIndex: 1 });
  });
});
