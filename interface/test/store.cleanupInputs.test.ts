import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PAUSED_RUN_KEY } from '../src/service/pausedRun';
import { NO_COPY_WARNING } from '../src/core/planning';
import { item, job, localIso, pausedRun } from './fixtures';
import { LIVE_ID, liveAccount, makeHarness, settle, signedInRoutes, type Harness } from './storeHarness';

let harness: Harness | undefined;
beforeEach(() => {
  vi.useFakeTimers({ now: new Date(2025, 2, 10, 12, 0, 0) });
});
afterEach(() => {
  harness?.store.dispose();
  harness = undefined;
  vi.useRealTimers();
});

const recent = (type: 'post' | 'comment', body = 'an ordinary text') =>
  item({ accountId: LIVE_ID, type, body, createdAt: localIso('2025-03-08') });

async function signedIn(items = [recent('post'), recent('comment'), recent('comment')]): Promise<Harness> {
  harness = makeHarness({ routes: signedInRoutes(items) });
  await settle();
  return harness;
}

describe('Clean Up inputs', () => {
  it('blocks a run without an account and counts nothing', async () => {
    harness = makeHarness();
    await settle();
    const { cleanup } = harness.store;
    expect(cleanup.blockedReason.value).toBe('Choose an account before previewing.');
    expect(cleanup.planCount.value).toBe(0);
    expect(cleanup.previewRun.value).toBeNull();
  });

  it('counts the plan of the loaded history by type, with its Reddit calls', async () => {
    const { store } = await signedIn();
    expect(store.cleanup.blockedReason.value).toBeNull();
    expect(store.cleanup.planCount.value).toBe(3);
    expect(store.cleanup.planTypeCounts.value).toEqual({ post: 1, comment: 2, message: 0 });
    store.workspace.setJob({ ...store.workspace.job.value, action: 'editDelete' });
    // A replacement and a delete for each of the three items, and one read-back.
    expect(store.cleanup.estimatedApiCalls.value).toBe(7);
  });

  it('names a signed-out account', async () => {
    harness = makeHarness({ routes: signedInRoutes([], liveAccount({ status: 'needs-auth' })) });
    await settle();
    expect(harness.store.cleanup.blockedReason.value).toBe('Connect Reddit before loading real content.');
  });

  it('hides the warnings while a run works, and shows them again after', async () => {
    const { store } = await signedIn();
    store.workspace.setJob({ ...store.workspace.job.value, archiveFirst: false });
    expect(store.cleanup.warnings.value).toEqual([NO_COPY_WARNING]);
    const running = store.runControl.run();
    expect(store.cleanup.flags.value.locked).toBe(true);
    expect(store.cleanup.warnings.value).toEqual([]);
    await running;
    expect(store.cleanup.warnings.value).toEqual([NO_COPY_WARNING]);
  });

  it('keeps a finished preview only while the plan it previewed is the current one', async () => {
    const { store } = await signedIn();
    await store.runControl.run();
    expect(store.cleanup.previewRun.value?.count).toBe(3);
    store.workspace.updateFilters({ keyword: 'nothing like this' });
    expect(store.runControl.previewRun.value).not.toBeNull();
    expect(store.cleanup.previewRun.value).toBeNull();
    store.workspace.updateFilters({ keyword: '' });
    expect(store.cleanup.previewRun.value?.count).toBe(3);
  });

  it('shows what is left of a paused run, whatever the filters now match', async () => {
    const done = [recent('post')];
    const left = [recent('comment'), recent('comment')];
    const paused = pausedRun(job({ filters: { accountId: LIVE_ID, keyword: 'only these' } }), done, left);
    harness = makeHarness({ routes: signedInRoutes([...done, ...left]), storage: { [PAUSED_RUN_KEY]: JSON.stringify(paused) } });
    await settle();
    const { cleanup, runControl } = harness.store;
    expect(runControl.runStatus.value.phase).toBe('paused');
    expect(cleanup.planItems.value.map((entry) => entry.id)).toEqual(left.map((entry) => entry.id));
    expect(cleanup.estimatedApiCalls.value).toBe(2);
    expect(cleanup.planTypeCounts.value).toEqual({ post: 0, comment: 2, message: 0 });
  });

  it('shows the paused run\'s own job at the next start: its dates, type, action and switches', async () => {
    const done = [recent('post')];
    const left = [recent('comment')];
    const held = job({ action: 'delete', dryRun: false, archiveFirst: false, filters: { accountId: LIVE_ID, contentType: 'comment', from: '', to: '2025-03-09' } });
    harness = makeHarness({ routes: signedInRoutes([...done, ...left]), storage: { [PAUSED_RUN_KEY]: JSON.stringify(pausedRun(held, done, left)) } });
    await settle();
    await vi.advanceTimersByTimeAsync(6_000);
    const { action, dryRun, archiveFirst, filters } = harness.store.workspace.job.value;
    expect({ action, dryRun, archiveFirst, contentType: filters.contentType, from: filters.from, to: filters.to }).toEqual({
      action: 'delete',
      dryRun: false,
      archiveFirst: false,
      contentType: 'comment',
      from: '',
      to: '2025-03-09',
    });
  });

  it('is loading while the history of the selected account is on its way, on Clean Up only', async () => {
    let answer: (value: { body: unknown }) => void = () => {};
    const routes = signedInRoutes([]);
    routes['GET /api/reddit/items'] = () => new Promise((resolve) => (answer = resolve));
    harness = makeHarness({ routes });
    await settle();
    const { cleanup, navigation } = harness.store;
    expect(cleanup.contentLoading.value).toBe(true);
    navigation.changeView('overview');
    expect(cleanup.contentLoading.value).toBe(false);
    navigation.changeView('cleanup');
    answer({ body: { items: [recent('post')], account: liveAccount(), complete: true } });
    await settle();
    expect(cleanup.contentLoading.value).toBe(false);
    expect(cleanup.planCount.value).toBe(1);
  });
});

describe('the filters a person set', () => {
  const set = { contentType: 'comment', from: '', to: '2025-02-07', keyword: 'phone', locationIncludes: 'r/privacy' } as const;

  it.each([
    ['reloading the history', (h: Harness) => h.store.signedInHistory.loadConnectedHistory()],
    ['refreshing the connection', (h: Harness) => h.store.signedInHistory.refreshConnection()],
    ['a quiet refresh', (h: Harness) => h.store.connection.refreshReddit(true)],
  ])('stay as they were after %s', async (_name, act) => {
    const h = await signedIn();
    h.store.workspace.updateFilters(set);
    await act(h);
    await settle();
    expect(h.store.workspace.job.value.filters).toMatchObject(set);
  });
});
