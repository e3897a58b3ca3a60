import { describe, expect, it, vi } from 'vitest';
import { PAUSED_RUN_KEY } from '../src/pausedRun';
import { QUEUE_LIMIT } from '../src/store/runControl';
import type { ContentItem, PausedRun } from '../src/types';
import { UNRECORDED_RUNS_KEY } from '../src/unrecordedRuns';
import { item, job } from './fixtures';
import { LIVE_ID, storeHarnessPerTest, settle, signedInRoutes, type Answer, type Harness, type SeenCall } from './storeHarness';

const newHarness = storeHarnessPerTest();
let harness: Harness | undefined;

/** Ten comments of the last week, newest first: the plan's order. */
const tenItems = (): ContentItem[] =>
  Array.from({ length: 10 }, (_, index) =>
    item({ accountId: LIVE_ID, remoteId: `t1_${index}`, createdAt: new Date(2025, 2, 9, 20 - index).toISOString() }),
  );

/** Deletes answer at once, except the one whose turn `hold` names, which waits for `release`. */
function deletes() {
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
      seen.push((call.body as { thingId: string }).thingId);
      if (held && seen.length - 1 === held.index) {
        const waiting = held;
        return new Promise((resolve) => (waiting.release = () => resolve({ body: { ok: true } })));
      }
      return { body: { ok: true } };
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

const stored = (h: Harness): PausedRun | null => {
  const text = h.storage.values.get(PAUSED_RUN_KEY);
  return text ? JSON.parse(text) : null;
};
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
      storage: { [PAUSED_RUN_KEY]: JSON.stringify(left) },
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
      summary: { jobId: 'job-local-001', matched: 1, archived: 0, edited: 0, deleted: 1, skipped: 0, dryRun: false },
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

  it('an unreadable stored record is removed and the page starts idle', async () => {
    harness = newHarness({ storage: { [PAUSED_RUN_KEY]: '{"job":' } });
    await settle();
    expect(harness.storage.values.has(PAUSED_RUN_KEY)).toBe(false);
    expect(harness.store.runControl.runStatus.value.phase).toBe('idle');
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
    expect(stored(h)).toBeNull();
    await settle();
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
