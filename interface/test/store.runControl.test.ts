import { effect } from '@preact/signals';
import { describe, expect, it, vi } from 'vitest';
import { PAUSED_RUN_KEY } from '../src/service/pausedRun';
import { NOT_CONNECTED_TEXT } from '../src/store/runControl';
import { PROGRESS_SHOWN_EVERY_MS, STEP_SHOWN_AFTER_MS } from '../src/store/progressPacer';
import { QUEUE_LIMIT } from '../src/words/runQueue';
import { announcedStatus } from '../src/words/runStatusBlock';
import type { ContentItem, PausedRun } from '../src/core/types';
import { restorePieces } from '../src/service/runPieces';
import { UNRECORDED_RUNS_KEY } from '../src/service/unrecordedRuns';
import { item, job, pausedRun } from './fixtures';
import { LIVE_ID, STORE_TEST_START, storeHarnessPerTest, settle, signedInRoutes, signedOutRoutes, type Answer, type Harness, type SeenCall } from './storeHarness';

const newHarness = storeHarnessPerTest();
let harness: Harness | undefined;

/** Ten comments of the last week, newest first: the plan's order. */
const tenItems = (): ContentItem[] =>
  Array.from({ length: 10 }, (_, index) =>
    item({ accountId: LIVE_ID, remoteId: `t1_${index}`, createdAt: new Date(2025, 2, 9, 20 - index).toISOString() }),
  );

/** Deletes answer at once, except the one whose turn `hold` names, which waits for `release`. */
function deletes(answer: (thingId: string) => unknown = () => ({ ok: true })) {
  const seen: string[] = [];
  let held: { index: number; release?: () => void } | null = null;
  return {
    seen,
    hold(index: number) {
      held = { index };
    },
    release() {
      held?.release?.();
      held = null;
    },
    route: (call: SeenCall): Answer | Promise<Answer> => {
      const { thingId } = call.body as { thingId: string };
      seen.push(thingId);
      if (held && seen.length - 1 === held.index) {
        const waiting = held;
        return new Promise((resolve) => (waiting.release = () => resolve({ body: answer(thingId) })));
      }
      return { body: answer(thingId) };
    },
  };
}

async function signedInWith(items: ContentItem[], extra: Record<string, unknown> = {}) {
  const gate = deletes();
  harness = newHarness({ routes: { ...signedInRoutes(items), 'POST /api/reddit/delete': gate.route, ...(extra as object) } });
  await settle();
  const { store } = harness;
  store.workspace.setJob({ ...store.workspace.job.value, action: 'delete', archiveFirst: true });
  return { store, gate, harness };
}

const stored = (h: Harness): PausedRun | null => restorePieces(h.pieces.lists)?.last ?? null;
const jobRuns = (h: Harness) => h.service.calls.filter((call) => call.path === '/api/job-runs').map((call) => call.body as Record<string, unknown>);

describe('preview, then apply', () => {
  it('the second press applies exactly what was previewed; the job stays in preview', async () => {
    const items = tenItems();
    const { store, gate, harness: h } = await signedInWith(items);
    expect(store.workspace.plan.value.items).toHaveLength(10);
    await store.runControl.run();
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'done', mode: 'preview', message: 'Preview ready.', completed: 10, total: 10 });
    expect(store.runControl.previewRun.value).toMatchObject({ count: 10, breakdown: '10 comments', action: 'delete' });
    expect(gate.seen).toEqual([]);

    await store.runControl.run();
    expect(gate.seen).toEqual(items.map((subject) => subject.remoteId));
    expect(store.workspace.job.value.dryRun).toBe(true);
    expect(store.runControl.previewRun.value).toBeNull();
    const [preview, real] = jobRuns(h);
    expect((preview!.job as { dryRun: boolean }).dryRun).toBe(true);
    expect((real!.job as { dryRun: boolean }).dryRun).toBe(false);
    expect(real!.clientRunId).not.toBe(preview!.clientRunId);
    // The deleted items no longer match, so the finished status gives way.
    expect(store.runControl.runStatus.value.phase).toBe('idle');
    expect(stored(h)).toBeNull();
  });

  it('a keyword change after a preview returns to idle, and the button previews again', async () => {
    const { store, gate } = await signedInWith(tenItems());
    await store.runControl.run();
    store.workspace.updateFilters({ keyword: 'ordinary' });
    expect(store.runControl.runStatus.value.phase).toBe('idle');
    await store.runControl.run();
    expect(store.runControl.runStatus.value.mode).toBe('preview');
    expect(gate.seen).toEqual([]);
  });
});

describe('pause and resume', () => {
  it('pauses after the third of ten items and resumes from the fourth, counting on from 3', async () => {
    const items = tenItems();
    const { store, gate, harness: h } = await signedInWith(items);
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: false });
    gate.hold(2);
    const running = store.runControl.run();
    await settle();
    expect(store.runControl.runStatus.value.phase).toBe('running');
    store.runControl.pause();
    expect(store.runControl.runStatus.value).toMatchObject({ message: 'Pausing after the current item finishes.', pauseRequested: true });
    gate.release();
    await running;
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'paused', message: 'Paused with 7 items left.', completed: 3, total: 10 });
    const record = stored(h)!;
    expect(record.id).toBe('paused-job-local-001');
    expect([record.completedItems.length, record.remainingItems.length]).toEqual([3, 7]);
    expect(store.runControl.queueItems.value.length).toBeGreaterThan(0);

    await store.runControl.run();
    expect(gate.seen).toEqual(items.map((subject) => subject.remoteId));
    const [record1] = jobRuns(h);
    expect((record1!.items as ContentItem[]).map((subject) => subject.remoteId)).toEqual(items.map((subject) => subject.remoteId));
    expect((record1!.summary as { deleted: number }).deleted).toBe(10);
    expect(record1!.clientRunId).toBe(record.clientRunId);
  });

  it('a page closed during the sixth item comes back paused with five left and the stored job', async () => {
    const items = tenItems();
    const first = await signedInWith(items);
    first.store.workspace.setJob({ ...first.store.workspace.job.value, dryRun: false, filters: { ...first.store.workspace.job.value.filters, keyword: 'ordinary' } });
    first.gate.hold(5);
    void first.store.runControl.run();
    await settle();
    const left = stored(first.harness)!;
    expect([left.id, left.completedItems.length, left.remainingItems.length]).toEqual(['checkpoint-job-local-001', 5, 5]);
    first.store.dispose();

    const gate = deletes();
    harness = newHarness({
      routes: { ...signedInRoutes(items.slice(5)), 'POST /api/reddit/delete': gate.route },
      pieces: first.harness.pieces,
    });
    await settle();
    const { store } = harness;
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'paused', mode: 'apply', message: 'Paused with 5 items left.', completed: 5 });
    expect(store.workspace.job.value.filters.keyword).toBe('ordinary');
    await store.runControl.run();
    expect(gate.seen).toEqual(items.slice(5).map((subject) => subject.remoteId));
  });

  it('a stored run with nothing left shows as paused with 0 items left, and Resume records it at once', async () => {
    const record: PausedRun = {
      id: 'paused-job-local-001',
      job: job({ dryRun: false, action: 'delete', filters: { accountId: LIVE_ID } }),
      completedItems: [item({ accountId: LIVE_ID })],
      remainingItems: [],
      archiveRecords: [],
      logs: [],
      mutatedItems: [],
      summary: { jobId: 'job-local-001', matched: 1, archived: 0, edited: 0, deleted: 1, skipped: 0, kept: 0, unconfirmed: 0, dryRun: false },
      total: 1,
      activeMs: 900,
      startedAt: '2025-03-10T10:00:00.000Z',
      pausedAt: '2025-03-10T10:00:01.000Z',
    };
    harness = newHarness({ routes: signedInRoutes([]), storage: { [PAUSED_RUN_KEY]: JSON.stringify(record) } });
    await settle();
    expect(harness.store.runControl.runStatus.value).toMatchObject({ phase: 'paused', message: 'Paused with 0 items left.' });
    expect(harness.store.accounts.selectedAccount.value?.id).toBe(LIVE_ID);
    await harness.store.runControl.run();
    expect(jobRuns(harness)).toHaveLength(1);
    expect(harness.storage.values.has(PAUSED_RUN_KEY)).toBe(false);
  });

  it('a stored run found while signed out asks for no history, so the sign-in step shows no refusal', async () => {
    const record = pausedRun(job({ dryRun: false, action: 'delete', filters: { accountId: LIVE_ID } }), [], [item({ accountId: LIVE_ID })]);
    // The service says who is signed in only after the page has shown the run's account.
    const signedOut = signedOutRoutes();
    harness = newHarness({
      routes: {
        ...signedOut,
        'GET /api/reddit/status': () => new Promise<Answer>((answer) => setTimeout(() => answer(signedOut['GET /api/reddit/status'] as Answer), 1_000)),
        'GET /api/reddit/items': { status: 401, body: { error: 'Sign in to Reddit first.', code: 'sign_in_again' } },
      },
      storage: { [PAUSED_RUN_KEY]: JSON.stringify(record) },
    });
    await settle();
    expect(harness.store.runControl.runStatus.value.phase).toBe('paused');
    expect(harness.store.accounts.selectedAccount.value?.id).toBe(LIVE_ID);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(harness.service.count('GET', '/api/reddit/items')).toBe(0);
    expect(harness.store.connection.error.value).toBeNull();
  });

  it('a stored real run of an account that is not a live one changes nothing and keeps its place', async () => {
    const standIn = 'reddit-sample:u/alice';
    const record = pausedRun(job({ dryRun: false, action: 'delete', filters: { accountId: standIn } }), [], [item({ accountId: standIn })]);
    harness = newHarness({ storage: { [PAUSED_RUN_KEY]: JSON.stringify(record) } });
    await settle();
    expect(harness.store.runControl.runStatus.value.phase).toBe('paused');
    await harness.store.runControl.run();
    expect(harness.store.runControl.runStatus.value).toMatchObject({ phase: 'error', message: NOT_CONNECTED_TEXT });
    expect(harness.store.runControl.queueItems.value[0]).toMatchObject({ label: 'Cleanup stopped', content: NOT_CONNECTED_TEXT });
    // Only the start's question about runs that ended without recording themselves.
    expect(harness.service.calls.filter((call) => call.method === 'POST').map((call) => call.path)).toEqual(['/api/job-runs/unfinished']);
    expect(stored(harness)?.remainingItems).toHaveLength(1);
  });

  it('an unreadable stored record is removed and the page starts idle', async () => {
    harness = newHarness({ storage: { [PAUSED_RUN_KEY]: '{"job":' } });
    await settle();
    expect(harness.storage.values.has(PAUSED_RUN_KEY)).toBe(false);
    expect(harness.store.runControl.runStatus.value.phase).toBe('idle');
  });
});

describe('what a run shows while it works', () => {
  it('items answered at once are drawn at most once per interval, none missing from the queue; one still at work shows its step; the plan is not rebuilt', async () => {
    const { store, gate } = await signedInWith(tenItems());
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: false });
    const seen = { shown: 0, planned: 0 };
    const watching = [
      effect(() => {
        void store.runControl.runStatus.value;
        void store.runControl.queueItems.value;
        seen.shown += 1;
      }),
      effect(() => {
        void store.workspace.plan.value;
        seen.planned += 1;
      }),
    ];
    gate.hold(9);
    void store.runControl.run();
    await settle();
    // Once on watching, once as it prepares, once as it starts, then the first item at once.
    expect(seen).toEqual({ shown: 1 + 2 + 1, planned: 1 });
    expect(store.runControl.runStatus.value).toMatchObject({ completed: 1 });
    // The next eight, and the last one's step, in one drawing once the interval has passed.
    await vi.advanceTimersByTimeAsync(PROGRESS_SHOWN_EVERY_MS);
    expect(seen).toEqual({ shown: 1 + 2 + 1 + 1, planned: 1 });
    expect(store.runControl.runStatus.value).toMatchObject({ completed: 9, message: 'Deleting comment...' });
    expect(store.runControl.queueItems.value.map((entry) => [entry.itemRemoteId, entry.status])).toEqual([
      ['t1_9', 'active'],
      ...[8, 7, 6, 5, 4, 3, 2].map((n) => [`t1_${n}`, 'done']),
    ]);
    gate.release();
    await settle();
    expect(store.runControl.queueItems.value[0]).toMatchObject({ itemRemoteId: 't1_9', status: 'done' });
    watching.forEach((dispose) => dispose());
  });

  it('an item that takes its time shows its step once it has been at it a moment', async () => {
    const { store, gate } = await signedInWith(tenItems());
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: false });
    gate.hold(0);
    void store.runControl.run();
    await vi.advanceTimersByTimeAsync(STEP_SHOWN_AFTER_MS - 1);
    expect(store.runControl.queueItems.value).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.runControl.runStatus.value.message).toBe('Deleting comment...');
    expect(store.runControl.queueItems.value[0]).toMatchObject({ itemRemoteId: 't1_0', label: 'Deleting comment...', status: 'active' });
    gate.release();
    await settle();
  });
});

describe('stop', () => {
  it('while paused: drops the record at once, goes idle, and records what the run changed', async () => {
    const { store, gate, harness: h } = await signedInWith(tenItems());
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: false });
    gate.hold(2);
    const running = store.runControl.run();
    await settle();
    store.runControl.pause();
    gate.release();
    await running;
    store.runControl.stop();
    expect(store.runControl.runStatus.value.phase).toBe('idle');
    // IndexedDB drops it once its transaction completes.
    await settle();
    expect(stored(h)).toBeNull();
    const [record] = jobRuns(h);
    expect((record!.items as unknown[]).length).toBe(3);
    expect((record!.archiveRecords as unknown[]).length).toBe(3);
  });

  it('while running: the current item finishes, then idle; the changes are recorded, not the run as finished', async () => {
    const { store, gate, harness: h } = await signedInWith(tenItems());
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: false });
    gate.hold(4);
    const running = store.runControl.run();
    await settle();
    store.runControl.stop();
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'running', message: 'Stopping after the current item finishes.' });
    gate.release();
    await running;
    expect(gate.seen).toHaveLength(5);
    expect(store.runControl.runStatus.value.phase).toBe('idle');
    expect(stored(h)).toBeNull();
    await settle();
    expect((jobRuns(h)[0]!.summary as { deleted: number }).deleted).toBe(5);
  });

  it('a stopped run whose deletes Reddit all refused still records the copies it saved', async () => {
    const gate = deletes();
    const refusing = async (call: SeenCall): Promise<Answer> => {
      await gate.route(call);
      return { status: 403, body: { error: 'Reddit refused this delete.', code: 'reddit_forbidden' } };
    };
    const { store, harness: h } = await signedInWith(tenItems(), { 'POST /api/reddit/delete': refusing });
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: false });
    gate.hold(2);
    const running = store.runControl.run();
    await settle();
    store.runControl.stop();
    gate.release();
    await running;
    await settle();
    const [record] = jobRuns(h);
    expect((record!.archiveRecords as unknown[]).length).toBe(3);
    expect(record!.summary).toMatchObject({ matched: 3, deleted: 0, skipped: 3 });
  });

  it('a stopped preview records nothing', async () => {
    const { store, harness: h } = await signedInWith(tenItems());
    const running = store.runControl.run();
    store.runControl.stop();
    await running;
    await settle();
    expect(jobRuns(h)).toEqual([]);
  });
});

describe('interruption', () => {
  const discordItems = () =>
    Array.from({ length: 6 }, (_, index) =>
      item({ service: 'discord', type: 'message', accountId: 'discord-live:42', remoteId: `m${index}`, raw: { channel_id: 'c1' }, createdAt: new Date(2025, 2, 9, 20 - index).toISOString() }),
    );

  it.each([
    { at: 0, phase: 'error', message: 'Discord is down.', queueLabel: 'Cleanup stopped' },
    { at: 4, phase: 'paused', message: 'Interrupted. Resume from 2 items left.', queueLabel: 'Cleanup interrupted' },
  ])('a connector that throws at item $at', async ({ at, phase, message, queueLabel }) => {
    let deleted = 0;
    harness = newHarness({
      routes: {
        ...signedInRoutes([]),
        'POST /api/discord/delete': () => (deleted++ === at ? { status: 502, body: { error: 'Discord is down.' } } : { body: { ok: true } }),
      },
    });
    await settle();
    const { store } = harness;
    store.workspace.items.value = discordItems();
    store.workspace.setJob(job({ action: 'delete', dryRun: false, archiveFirst: false, filters: { service: 'discord', accountId: 'discord-live:42', contentType: 'all' } }));
    await store.runControl.run();
    expect(store.runControl.runStatus.value).toMatchObject({ phase, message });
    expect(store.runControl.queueItems.value[0]).toMatchObject({ label: queueLabel, status: 'error', content: 'Discord is down.' });
    if (phase === 'paused') {
      expect(stored(harness)!.remainingItems.map((subject) => subject.remoteId)).toEqual(['m4', 'm5']);
      await store.runControl.run();
      const [record] = jobRuns(harness);
      expect((record!.summary as { deleted: number }).deleted).toBe(6);
    }
  });
});

describe('the live queue', () => {
  it('holds at most eight entries, one per item, newest first', async () => {
    const { store } = await signedInWith(tenItems());
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: false });
    await store.runControl.run();
    const queue = store.runControl.queueItems.value;
    expect(queue).toHaveLength(QUEUE_LIMIT);
    expect(new Set(queue.map((entry) => entry.itemRemoteId)).size).toBe(QUEUE_LIMIT);
    expect(queue[0]).toMatchObject({ itemRemoteId: 't1_9', status: 'done', label: 'Finished comment' });
  });
});

describe('a run the history took in part', () => {
  it('each saved copy it refused gets its own warning line', async () => {
    const refusedCopies = [
      { id: 'archive-a', message: 'This saved copy is too large to keep.' },
      { id: 'archive-b', message: 'This saved copy is too large to keep.' },
    ];
    const { store } = await signedInWith(tenItems(), { 'POST /api/job-runs': { body: { archiveRecords: [], logs: [], refusedCopies } } });
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: false });
    await store.runControl.run();
    await settle();
    const warnings = store.log.logs.value.filter((line) => line.message.startsWith('A saved copy')).map((line) => line.message);
    expect(warnings.sort()).toEqual(['A saved copy was too large to keep: archive-a.', 'A saved copy was too large to keep: archive-b.']);
  });
});

describe('a run the history did not take', () => {
  it.each([
    { name: 'no answer in time', answer: () => new Promise<Answer>(() => {}), passing: true },
    { name: 'a refusal', answer: () => ({ status: 400, body: { error: 'Run record is not valid.', code: 'bad_request' } }), passing: false },
  ])('$name: the run is done, the status says so and the run is kept', async ({ answer, passing }) => {
    const { store, harness: h } = await signedInWith(tenItems(), { 'POST /api/job-runs': answer });
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: false });
    const running = store.runControl.run();
    await vi.advanceTimersByTimeAsync(7_000);
    await running;
    expect(store.runControl.notice.value).toMatch(/^Local history was not saved: /);
    const kept = JSON.parse(h.storage.values.get(UNRECORDED_RUNS_KEY)!);
    expect(kept).toHaveLength(1);
    expect(kept[0].passing).toBe(passing);
    expect(kept[0].record.archiveRecords).toHaveLength(10);
    expect(stored(h)).toBeNull();
  });
});

const KEPT_TEXT = 'Reddit still shows this item after Veldane deleted it twice, so it is not counted as deleted.';
type Verdict = 'confirmed' | 'waiting' | { failed: string };

/** A confirmations answer: each asked id settled by `verdict`, given how often it was asked. */
function answerBy(ids: string[], verdict: (thingId: string, asked: number) => Verdict, timesAsked: Map<string, number>) {
  const answer = { confirmed: [] as string[], waiting: [] as string[], failed: [] as { thingId: string; message: string }[] };
  for (const id of ids) {
    timesAsked.set(id, (timesAsked.get(id) ?? 0) + 1);
    const said = verdict(id, timesAsked.get(id)!);
    if (said === 'confirmed') answer.confirmed.push(id);
    else if (said === 'waiting') answer.waiting.push(id);
    else answer.failed.push({ thingId: id, message: said.failed });
  }
  return answer;
}

/**
 * The service's deferred deletes: each delete is accepted at once and waits; an ask settles each
 * id by `verdict` (by default confirmed, except the kept ones: waiting once, then failed), and
 * the first `unanswered` asks get no answer at all.
 */
function deferredDeletes(options: { keep?: string[]; unanswered?: number; verdict?: (thingId: string, asked: number) => Verdict } = {}) {
  const { keep = [], unanswered = 0 } = options;
  const verdict = options.verdict ?? ((thingId, asked) => (!keep.includes(thingId) ? 'confirmed' : asked === 1 ? 'waiting' : { failed: KEPT_TEXT }));
  const gate = deletes((thingId) => ({ ok: true, thingId, verified: false, pending: true, message: `Reddit accepted the delete of ${thingId}.` }));
  const asks: { ids: string[]; status: string }[] = [];
  const timesAsked = new Map<string, number>();
  const confirmations = (call: SeenCall): Answer | Promise<Answer> => {
    const ids = (call.body as { thingIds: string[] }).thingIds;
    asks.push({ ids, status: harness!.store.runControl.runStatus.value.message });
    if (asks.length <= unanswered) return new Promise(() => {});
    return { body: answerBy(ids, verdict, timesAsked) };
  };
  return {
    gate,
    asks,
    routes: {
      'POST /api/reddit/delete': gate.route,
      'POST /api/reddit/delete/confirmations': confirmations,
      // The history answers with the run's lines, newest first, as the real one does.
      'POST /api/job-runs': (call: SeenCall) => {
        const body = call.body as { archiveRecords: unknown[]; logs: unknown[] };
        return { body: { archiveRecords: body.archiveRecords, logs: [...body.logs].reverse() } };
      },
    } as Record<string, (call: SeenCall) => Answer | Promise<Answer>>,
  };
}

async function deletingFor(items: ContentItem[], reddit: ReturnType<typeof deferredDeletes>, pieces?: Harness['pieces']) {
  harness = newHarness({ routes: { ...signedInRoutes(items), ...reddit.routes }, ...(pieces && { pieces }) });
  await settle();
  const { store } = harness;
  if (!pieces) store.workspace.setJob({ ...store.workspace.job.value, action: 'delete', archiveFirst: true, dryRun: false });
  return { store, harness };
}

const recordedRun = (h: Harness) => jobRuns(h)[0] as { summary: Record<string, number>; logs: { level: string; message: string }[]; mutatedItems: ContentItem[]; archiveRecords: unknown[] };
const callOrder = (h: Harness) => h.service.calls.filter((call) => call.method === 'POST').map((call) => call.path.replace('/api/', ''));

describe('deletes confirmed with Reddit before the run counts them', () => {
  it('a run of ten where Reddit keeps one: nine deleted, one error with its sentence, and a record that says so', async () => {
    const items = tenItems();
    const reddit = deferredDeletes({ keep: ['t1_3'] });
    const { store, harness: h } = await deletingFor(items, reddit);
    const running = store.runControl.run();
    await vi.advanceTimersByTimeAsync(5_000);
    await running;

    expect(reddit.asks).toEqual([
      { ids: items.map((subject) => subject.remoteId), status: 'Confirming 10 deletions with Reddit.' },
      { ids: ['t1_3'], status: 'Confirming 1 deletion with Reddit.' },
    ]);
    const record = recordedRun(h);
    expect(record.summary).toMatchObject({ matched: 10, archived: 10, deleted: 9, skipped: 0, kept: 0, unconfirmed: 1 });
    expect(record.archiveRecords).toHaveLength(10);
    expect(record.mutatedItems.map((subject) => subject.remoteId)).not.toContain('t1_3');
    expect(record.mutatedItems.every((subject) => subject.deleted)).toBe(true);
    const error = `Could not delete t1_3: ${KEPT_TEXT}`;
    expect(record.logs.filter((line) => line.level === 'error').map((line) => line.message)).toEqual([error]);
    expect(record.logs.at(-1)!.message).toBe('Reddit confirmed 9 of 10 deletions.');

    expect(store.runControl.queueItems.value[0]).toMatchObject({ itemRemoteId: 't1_3', label: 'Unconfirmed comment', status: 'error', content: KEPT_TEXT });
    expect(store.log.logs.value.map((line) => line.message)).toContain(error);
    expect(store.runControl.notice.value).toBe(error);
    const shown = store.workspace.items.value;
    expect(shown.filter((subject) => subject.deleted).map((subject) => subject.remoteId)).toHaveLength(9);
    expect(shown.find((subject) => subject.remoteId === 't1_3')?.deleted).toBeFalsy();
    expect(stored(h)).toBeNull();
  });

  it('a run paused after five deletes and the page reloaded confirms those five when it resumes', async () => {
    const items = tenItems();
    const first = deferredDeletes();
    const { store, harness: h } = await deletingFor(items, first);
    first.gate.hold(4);
    const running = store.runControl.run();
    await settle();
    store.runControl.pause();
    first.gate.release();
    await running;
    const left = stored(h)!;
    expect(left.pendingDeletes).toEqual(items.slice(0, 5).map((subject) => subject.remoteId));
    expect(left.summary).toMatchObject({ deleted: 0, unconfirmed: 0 });
    expect(first.asks).toEqual([]);
    store.dispose();

    const second = deferredDeletes();
    const again = await deletingFor(items.slice(5), second, h.pieces);
    expect(again.store.runControl.runStatus.value).toMatchObject({ phase: 'paused', message: 'Paused with 5 items left.' });
    const resumed = again.store.runControl.run();
    await vi.advanceTimersByTimeAsync(5_000);
    await resumed;
    expect(second.gate.seen).toEqual(items.slice(5).map((subject) => subject.remoteId));
    expect(second.asks.map((ask) => ask.ids)).toEqual([items.map((subject) => subject.remoteId)]);
    expect(recordedRun(again.harness).summary).toMatchObject({ matched: 10, deleted: 10, unconfirmed: 0 });
  });

  it('Pause while confirming keeps the waiting deletes in the paused run; Resume confirms them', async () => {
    const reddit = deferredDeletes({ unanswered: 1 });
    const { store, harness: h } = await deletingFor(tenItems(), reddit);
    const running = store.runControl.run();
    await settle();
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'saving', message: 'Confirming 10 deletions with Reddit.' });
    store.runControl.pause();
    await running;
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'paused', message: 'Paused with 10 deletions to confirm.' });
    expect(stored(h)).toMatchObject({ remainingItems: [], pendingDeletes: expect.arrayContaining(['t1_0', 't1_9']) });

    const resumed = store.runControl.run();
    await vi.advanceTimersByTimeAsync(5_000);
    await resumed;
    expect(reddit.asks).toHaveLength(2);
    expect(recordedRun(h).summary).toMatchObject({ deleted: 10, unconfirmed: 0 });
  });

  // t1_1 is never seen gone: the one ask after Stop leaves it unconfirmed.
  const stillWaiting = (thingId: string): Verdict => (thingId === 't1_1' ? 'waiting' : 'confirmed');
  it.each([
    {
      name: 'while deleting',
      unanswered: 0,
      stop: async (store: Harness['store'], reddit: ReturnType<typeof deferredDeletes>) => {
        reddit.gate.hold(4);
        const running = store.runControl.run();
        await settle();
        store.runControl.stop();
        reddit.gate.release();
        await running;
      },
      sent: 5,
    },
    {
      name: 'while confirming',
      unanswered: 1,
      stop: async (store: Harness['store']) => {
        const running = store.runControl.run();
        await settle();
        store.runControl.stop();
        // No clock moved and the ask still unanswered: the wait ended by itself.
        await running;
        expect(store.runControl.runStatus.value.phase).toBe('idle');
      },
      sent: 10,
    },
    {
      name: 'while paused',
      unanswered: 0,
      stop: async (store: Harness['store'], reddit: ReturnType<typeof deferredDeletes>) => {
        reddit.gate.hold(2);
        const running = store.runControl.run();
        await settle();
        store.runControl.pause();
        reddit.gate.release();
        await running;
        store.runControl.stop();
      },
      sent: 3,
    },
  ])('Stop $name: the waiting deletes are asked about once more, then the run is recorded', async ({ unanswered, stop, sent }) => {
    const reddit = deferredDeletes({ unanswered, verdict: stillWaiting });
    const { store, harness: h } = await deletingFor(tenItems(), reddit);
    await stop(store, reddit);
    await settle();
    expect(store.runControl.runStatus.value.phase).toBe('idle');
    expect(stored(h)).toBeNull();
    expect(reddit.gate.seen).toHaveLength(sent);
    expect(callOrder(h).slice(-2)).toEqual(['reddit/delete/confirmations', 'job-runs']);
    const record = recordedRun(h);
    expect(record.summary).toMatchObject({ matched: sent, deleted: sent - 1, unconfirmed: 1 });
    const stopped = 'Could not delete t1_1: The run was stopped before Reddit confirmed this delete, so it is not counted as deleted.';
    expect(record.logs.map((line) => line.message)).toContain(stopped);
    expect(store.runControl.notice.value).toBe(stopped);
  });

  it.each([
    {
      name: 'Reddit keeps one waiting; a confirmation at 100 s starts the two minutes again',
      routes: deferredDeletes({ verdict: (thingId) => (thingId === 't1_9' || (thingId === 't1_0' && Date.now() < STORE_TEST_START.getTime() + 100_000) ? 'waiting' : 'confirmed') }).routes,
      waitingAt: 219_000,
      endedBy: 223_000,
      unconfirmed: ['t1_9'],
    },
    {
      name: 'the service cannot answer the asks',
      routes: { 'POST /api/reddit/delete/confirmations': { status: 503, body: { error: 'Reddit could not be reached.', code: 'reddit_unavailable' } } },
      waitingAt: 119_000,
      endedBy: 123_000,
      unconfirmed: tenItems().map((subject) => subject.remoteId),
    },
  ])('two minutes without progress end the wait: $name', async ({ routes, waitingAt, endedBy, unconfirmed }) => {
    const reddit = deferredDeletes();
    const { store, harness: h } = await deletingFor(tenItems(), { ...reddit, routes: { ...reddit.routes, ...routes } as typeof reddit.routes });
    const running = store.runControl.run();
    await vi.advanceTimersByTimeAsync(waitingAt);
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'saving', message: expect.stringMatching(/^Confirming \d+ deletions? with Reddit\.$/) });
    expect(jobRuns(h)).toEqual([]);
    await vi.advanceTimersByTimeAsync(endedBy - waitingAt);
    await running;
    const record = recordedRun(h);
    expect(record.summary).toMatchObject({ deleted: 10 - unconfirmed.length, unconfirmed: unconfirmed.length });
    const errors = record.logs.filter((line) => line.level === 'error').map((line) => line.message);
    expect(errors).toEqual(
      unconfirmed.map((id) => `Could not delete ${id}: Reddit did not confirm this delete within two minutes, so it is not counted as deleted.`),
    );
    if (unconfirmed.length > 1) {
      expect(store.runControl.notice.value).toBe(`Reddit did not confirm ${unconfirmed.length} deletions, so those items are not counted as deleted.`);
    }
  });
});

describe('a run that meets passing failures', () => {
  const rateLimited = (retryAfterSeconds?: number): Answer => ({
    status: 429,
    body: { error: 'Reddit asked Veldane to slow down.', code: 'rate_limited', ...(retryAfterSeconds && { retryAfterSeconds }) },
  });

  /** Deferred deletes where `refuse` answers some sends (by id and how often that id was sent) instead. */
  function limitedDeletes(refuse: (thingId: string, sent: number) => Answer | Promise<Answer> | null) {
    const reddit = deferredDeletes();
    const sent = new Map<string, number>();
    const route = (call: SeenCall): Answer | Promise<Answer> => {
      const { thingId } = call.body as { thingId: string };
      sent.set(thingId, (sent.get(thingId) ?? 0) + 1);
      return refuse(thingId, sent.get(thingId)!) ?? reddit.gate.route(call);
    };
    return { ...reddit, sent, routes: { ...reddit.routes, 'POST /api/reddit/delete': route } };
  }

  it('waits as long as Reddit asked, goes on with the same item and counts only what Reddit confirmed', async () => {
    const items = tenItems();
    const reddit = limitedDeletes((thingId, sent) => (thingId === 't1_3' && sent <= 2 ? rateLimited(31) : thingId === 't1_7' ? { status: 404, body: { error: 'Reddit could not find this item.', code: 'not_found' } } : null));
    const { store, harness: h } = await deletingFor(items, reddit);
    const running = store.runControl.run();
    await settle();
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'running', message: 'Reddit asked Veldane to wait. Going on in 31 sec.', changed: 0, notChanged: 0 });
    expect(store.runControl.queueItems.value.some((entry) => entry.label === 'Not changed')).toBe(false);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(store.runControl.runStatus.value.message).toBe('Reddit asked Veldane to wait. Going on in 11 sec.');
    expect(reddit.sent.get('t1_3')).toBe(1);
    await vi.advanceTimersByTimeAsync(11_000);
    expect(reddit.sent.get('t1_3')).toBe(2);
    // Sent but not yet seen gone: nothing counts as deleted.
    expect(store.runControl.runStatus.value).toMatchObject({ completed: 3, changed: 0 });
    await vi.advanceTimersByTimeAsync(40_000);
    await running;

    expect(reddit.gate.seen).toEqual(items.map((subject) => subject.remoteId).filter((id) => id !== 't1_7'));
    expect(reddit.sent.get('t1_3')).toBe(3);
    expect(recordedRun(h).summary).toMatchObject({ matched: 10, deleted: 9, skipped: 1, unconfirmed: 0 });
    expect(store.runControl.queueItems.value.find((entry) => entry.itemRemoteId === 't1_7')).toMatchObject({
      label: 'Not changed',
      content: 'Could not delete t1_7: Reddit could not find this item.',
    });
    expect(store.runControl.queueItems.value.find((entry) => entry.itemRemoteId === 't1_3')).toMatchObject({ status: 'done' });
  });

  const cannotReach = 'Veldane cannot reach Reddit. Trying again in 30 sec.';
  it.each([
    { name: 'the service cannot reach Reddit', failure: () => ({ status: 502, body: { error: 'Veldane could not reach Reddit.', code: 'reddit_unreachable' } }), message: cannotReach, outOfReach: true },
    { name: 'the service gives no answer', failure: () => Promise.reject(new TypeError('Failed to fetch')), message: cannotReach, outOfReach: true },
    { name: 'Reddit asks for a wait', failure: () => rateLimited(), message: 'Reddit asked Veldane to wait. Going on in 30 sec.', outOfReach: false },
  ])("$name: the wait and the account's dot agree, and the dot is green again once the delete gets through", async ({ failure, message, outOfReach }) => {
    const reddit = limitedDeletes((thingId, sent) => (thingId === 't1_2' && sent === 1 ? failure() : null));
    const { store, harness: h } = await deletingFor(tenItems(), reddit);
    const running = store.runControl.run();
    await settle();
    expect(store.runControl.runStatus.value.message).toBe(message);
    expect(store.serviceReach.redditUnreachable.value).toBe(outOfReach);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(store.serviceReach.redditUnreachable.value).toBe(outOfReach);
    // The countdown moves on screen; what is read out stays the sentence the wait began with.
    expect(store.runControl.runStatus.value.message).not.toBe(message);
    expect(announcedStatus(store.runControl.runStatus.value)).toBe(message);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(reddit.sent.get('t1_2')).toBe(2);
    expect(store.serviceReach.redditUnreachable.value).toBe(false);
    await vi.advanceTimersByTimeAsync(40_000);
    await running;
    expect(recordedRun(h).summary).toMatchObject({ matched: 10, deleted: 10 });
  });

  it('Pause during the wait pauses before the waiting item, which the resumed run sends first', async () => {
    const items = tenItems();
    const reddit = limitedDeletes((thingId, sent) => (thingId === 't1_4' && sent === 1 ? rateLimited() : null));
    const { store, harness: h } = await deletingFor(items, reddit);
    const running = store.runControl.run();
    await settle();
    expect(store.runControl.runStatus.value.message).toBe('Reddit asked Veldane to wait. Going on in 30 sec.');
    store.runControl.pause();
    await running;
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'paused', message: 'Paused with 6 items left.', completed: 4, changed: 0 });
    const held = stored(h)!;
    expect(held.remainingItems[0]!.remoteId).toBe('t1_4');
    expect(held.archiveRecords).toHaveLength(4);
    expect(held.summary).toMatchObject({ matched: 4, archived: 4, skipped: 0 });

    const resumed = store.runControl.run();
    await vi.advanceTimersByTimeAsync(5_000);
    await resumed;
    expect(reddit.sent.get('t1_4')).toBe(2);
    expect(recordedRun(h).summary).toMatchObject({ matched: 10, archived: 10, deleted: 10, skipped: 0 });
    expect(recordedRun(h).archiveRecords).toHaveLength(10);
  });

  it('Stop during the wait ends the run there and records only what Reddit confirmed', async () => {
    const reddit = limitedDeletes((thingId) => (thingId === 't1_2' ? rateLimited(60) : null));
    const { store, harness: h } = await deletingFor(tenItems(), reddit);
    const running = store.runControl.run();
    await settle();
    store.runControl.stop();
    await running;
    await settle();
    expect(store.runControl.runStatus.value.phase).toBe('idle');
    expect(reddit.sent.get('t1_2')).toBe(1);
    expect(recordedRun(h).summary).toMatchObject({ matched: 2, deleted: 2, skipped: 0 });
  });

  it('five passing failures in a row over more than ten minutes pause the run with its sentence', async () => {
    const reddit = limitedDeletes((thingId) => (thingId === 't1_1' ? { status: 502, body: { error: 'Reddit could not be reached.', code: 'reddit_unavailable', retryAfterSeconds: 200 } } : null));
    const { store, harness: h } = await deletingFor(tenItems(), reddit);
    const running = store.runControl.run();
    await vi.advanceTimersByTimeAsync(700_000);
    expect(store.runControl.runStatus.value.phase).toBe('running');
    await vi.advanceTimersByTimeAsync(200_000);
    await running;
    expect(reddit.sent.get('t1_1')).toBe(5);
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'paused', message: 'Reddit has not answered for a while. Resume when you want to try again.' });
    expect(stored(h)!.remainingItems[0]!.remoteId).toBe('t1_1');
    expect(jobRuns(h)).toEqual([]);
  });
});

describe('replacements read back from Reddit before the run counts them', () => {
  const OLD_TEXT = 'Reddit still shows the old text of this item, so it is not counted as replaced.';
  const OTHER_TEXT = 'Reddit shows other text on this item now, so the replacement is not counted.';

  /** Edits accepted at once and read back later; `verdict` settles each id as deletes are settled. */
  function deferredEdits(verdict: (thingId: string, asked: number) => Verdict) {
    const asks: string[][] = [];
    const timesAsked = new Map<string, number>();
    return {
      asks,
      routes: {
        'POST /api/reddit/edit': (call: SeenCall): Answer => ({ body: { ok: true, thingId: (call.body as { thingId: string }).thingId, verified: false, pending: true } }),
        'POST /api/reddit/edit/confirmations': (call: SeenCall): Answer => {
          const ids = (call.body as { thingIds: string[] }).thingIds;
          asks.push(ids);
          return { body: answerBy(ids, verdict, timesAsked) };
        },
      },
    };
  }

  it('a replace run: edits carry the old text, two Reddit does not show stay loaded as they were, each named', async () => {
    const items = tenItems();
    const edits = deferredEdits((thingId, asked) => (thingId === 't1_2' ? (asked === 1 ? 'waiting' : { failed: OLD_TEXT }) : thingId === 't1_5' ? { failed: OTHER_TEXT } : 'confirmed'));
    const reddit = deferredDeletes();
    const { store, harness: h } = await deletingFor(items, { ...reddit, routes: { ...reddit.routes, ...edits.routes } });
    store.workspace.setJob({ ...store.workspace.job.value, action: 'edit' });
    const running = store.runControl.run();
    await settle();
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'saving', message: 'Confirming 10 replacements with Reddit.', changed: 0 });
    await vi.advanceTimersByTimeAsync(5_000);
    await running;

    const sent = h.service.calls.filter((call) => call.path === '/api/reddit/edit').map((call) => call.body);
    // Each carries its run and its saved copy, which the service keeps before it asks Reddit.
    const run = expect.objectContaining({ origin: 'window', action: 'edit', accountId: LIVE_ID });
    const copyOf = (subject: ContentItem) => expect.objectContaining({ item: expect.objectContaining({ remoteId: subject.remoteId, body: subject.body }) });
    expect(sent).toEqual(items.map((subject) => ({ thingId: subject.remoteId, text: expect.any(String), oldText: subject.body, confirm: 'later', run, copy: copyOf(subject) })));
    expect(edits.asks).toEqual([items.map((subject) => subject.remoteId), ['t1_2']]);
    expect(h.service.count('POST', '/api/reddit/delete/confirmations')).toBe(0);
    const record = recordedRun(h);
    expect(record.summary).toMatchObject({ matched: 10, archived: 10, edited: 8, unconfirmed: 2 });
    expect(record.archiveRecords).toHaveLength(10);
    expect(record.mutatedItems.map((subject) => subject.remoteId)).toEqual(items.map((subject) => subject.remoteId).filter((id) => id !== 't1_2' && id !== 't1_5'));
    expect(record.logs.filter((line) => line.level === 'error').map((line) => line.message)).toEqual([`Could not replace t1_5: ${OTHER_TEXT}`, `Could not replace t1_2: ${OLD_TEXT}`]);
    expect(record.logs.at(-1)!.message).toBe('Reddit confirmed 8 of 10 replacements.');
    expect(store.runControl.notice.value).toBe('Reddit did not confirm 2 replacements, so those items are not counted as replaced.');
    expect(store.runControl.queueItems.value.filter((entry) => entry.status === 'error').map((entry) => [entry.itemRemoteId, entry.content])).toEqual([
      ['t1_2', OLD_TEXT],
      ['t1_5', OTHER_TEXT],
    ]);
    const shown = new Map(store.workspace.items.value.map((subject) => [subject.remoteId, subject]));
    for (const subject of items) {
      const kept = subject.remoteId === 't1_2' || subject.remoteId === 't1_5';
      expect(shown.get(subject.remoteId)!.body === subject.body).toBe(kept);
    }
    expect(store.runControl.runStatus.value).toMatchObject({ changed: 8, notChanged: 2 });
  });

  it('a replace-then-delete run proves its replacements by the deletes; a delete Reddit refused has its replacement read back', async () => {
    const items = tenItems().slice(0, 4);
    const edits = deferredEdits(() => 'confirmed');
    const reddit = deferredDeletes({ verdict: (thingId) => (thingId === 't1_1' ? { failed: KEPT_TEXT } : 'confirmed') });
    const { store, harness: h } = await deletingFor(items, { ...reddit, routes: { ...reddit.routes, ...edits.routes } });
    store.workspace.setJob({ ...store.workspace.job.value, action: 'editDelete' });
    const running = store.runControl.run();
    await vi.advanceTimersByTimeAsync(5_000);
    await running;

    expect(callOrder(h).filter((path) => path === 'reddit/edit' || path === 'reddit/delete')).toHaveLength(8);
    expect(edits.asks).toEqual([['t1_1']]);
    const record = recordedRun(h);
    expect(record.summary).toMatchObject({ matched: 4, edited: 4, deleted: 3, unconfirmed: 1 });
    expect(record.mutatedItems.find((subject) => subject.remoteId === 't1_1')).toMatchObject({ edited: true });
    expect(record.mutatedItems.find((subject) => subject.remoteId === 't1_1')?.deleted).toBeFalsy();
    expect(record.logs.at(-1)!.message).toBe('Reddit confirmed 3 of 4 deletions and 4 of 4 replacements.');
  });
});

describe('the last real run under the Run button', () => {
  const ARCTIC_SHIFT = 'https://docs.google.com/forms/d/e/1FAIpQLSfzkmE8Bg6K_xii7aRm66ljzvo2tR59lTsdJ99acW4WX786Vw/viewform';

  it('a preview leaves no line; a real run keeps its closing line after its status gives way, until the next run starts', async () => {
    const items = tenItems();
    const reddit = deferredDeletes({ keep: ['t1_3'] });
    const { store } = await deletingFor(items, reddit);
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: true });
    await store.runControl.run();
    expect(store.lastRun.text.value).toBeNull();

    const running = store.runControl.run();
    await vi.advanceTimersByTimeAsync(5_000);
    await running;
    const line = 'Last run: Cleanup finished: 10 saved, 0 replaced, 9 deleted, 0 skipped. Reddit confirmed 9 of 10 deletions.';
    expect(store.lastRun.text.value).toBe(line);
    expect(store.lastRun.archivesShown.value).toBe(true);
    // The deleted items leave the plan, so the finished status is gone; the line is not.
    expect(store.runControl.runStatus.value.phase).toBe('idle');
    store.workspace.updateFilters({ keyword: 'ordinary' });
    expect(store.lastRun.text.value).toBe(line);

    void store.runControl.run();
    expect(store.lastRun.text.value).toBeNull();
    expect(store.lastRun.archivesShown.value).toBe(false);
  });

  it('a real run Reddit confirmed nothing of has its line but no word of the archives', async () => {
    const items = tenItems().slice(0, 2);
    const reddit = deferredDeletes({ keep: items.map((subject) => subject.remoteId) });
    const { store } = await deletingFor(items, reddit);
    const running = store.runControl.run();
    await vi.advanceTimersByTimeAsync(5_000);
    await running;
    expect(store.lastRun.text.value).toBe(
      'Last run: Cleanup finished: 2 saved, 0 replaced, 0 deleted, 0 skipped. Reddit confirmed 0 of 2 deletions.',
    );
    expect(store.lastRun.archivesShown.value).toBe(false);
  });

  it('a stopped run says so, and what Reddit confirmed once its last ask is answered', async () => {
    const reddit = deferredDeletes();
    const { store } = await deletingFor(tenItems(), reddit);
    reddit.gate.hold(4);
    const running = store.runControl.run();
    await settle();
    store.runControl.stop();
    reddit.gate.release();
    await running;
    await settle();
    expect(store.lastRun.text.value).toBe('Last run: Cleanup stopped after 5 of 10 items. Reddit confirmed 5 of 5 deletions.');
    expect(store.lastRun.archivesShown.value).toBe(true);
  });

  it('a link asks the shell to open its address; a refusal is shown beside the links', async () => {
    const { store, harness: h } = await deletingFor(tenItems(), deferredDeletes());
    await store.lastRun.openLink({ label: 'Arctic Shift', url: ARCTIC_SHIFT });
    expect(h.bridge.invoked).toEqual([{ command: 'open_external_link', args: { url: ARCTIC_SHIFT } }]);
    expect(store.lastRun.linkFailure.value).toBeNull();

    h.bridge.invoke = async () => {
      throw new Error('No browser is set up.');
    };
    await store.lastRun.openLink({ label: 'PullPush', url: 'https://removals.pullpush.io' });
    expect(store.lastRun.linkFailure.value).toBe('Could not open PullPush in your browser: No browser is set up.');
    expect(store.log.logs.value.map((line) => line.message)).toContain('Could not open PullPush in your browser: No browser is set up.');
  });
});
