import { describe, expect, it, vi } from 'vitest';
import { LIVE_ID, liveAccount, storeHarnessPerTest, settle, signedInRoutes, signedOutRoutes, type Harness } from './storeHarness';
import { item } from './fixtures';

const newHarness = storeHarnessPerTest();
let harness: Harness | undefined;

const messages = (h: Harness) => h.store.log.logs.value.map((entry) => `${entry.level}: ${entry.message}`);

describe('start-up', () => {
  it('starts on Clean Up with the default job and refreshes at 0, 750, 2000 and 5000 ms, then stops', async () => {
    harness = newHarness();
    const { store, service } = harness;
    expect(store.navigation.activeView.value).toBe('cleanup');
    expect(store.workspace.job.value.filters).toMatchObject({ accountId: '', from: '2025-03-03', to: '2025-03-10' });
    expect(store.accounts.selectedAccount.value).toBeNull();
    const statusCalls = () => service.count('GET', '/api/reddit/status');
    await settle();
    expect(statusCalls()).toBe(1);
    for (const [at, expected] of [[750, 2], [2000, 3], [5000, 4], [60_000, 4]] as const) {
      await vi.advanceTimersByTimeAsync(at - Date.now() + new Date(2025, 2, 10, 12, 0, 0).getTime());
      expect(statusCalls(), `after ${at} ms`).toBe(expected);
    }
    // Saved copies are asked for a page at a time once their page is shown.
    expect(service.count('GET', '/api/archive')).toBe(0);
    expect(service.count('GET', '/api/job-logs')).toBe(1);
  });

  it('asks the service nothing until it is up, then starts as usual', async () => {
    let started = () => {};
    harness = newHarness({ serviceStarted: new Promise<void>((resolve) => (started = resolve)) });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(harness.service.calls).toEqual([]);
    started();
    await settle();
    expect(harness.service.count('GET', '/api/reddit/status')).toBe(1);
    expect(harness.service.count('GET', '/api/job-logs')).toBe(1);
    await vi.advanceTimersByTimeAsync(750);
    expect(harness.service.count('GET', '/api/reddit/status')).toBe(2);
  });

  it('starts nothing when disposed before the service has started', async () => {
    let started = () => {};
    harness = newHarness({ serviceStarted: new Promise<void>((resolve) => (started = resolve)) });
    harness.store.dispose();
    started();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(harness.service.calls).toEqual([]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    { search: '?reddit=connected', view: 'accounts', error: null, line: 'success: Reddit connected.' },
    { search: '?reddit=error&message=Access%20denied.', view: 'accounts', error: 'Access denied.', line: 'error: Reddit connection failed: Access denied.' },
    { search: '?reddit=error', view: 'accounts', error: 'Reddit connection failed.', line: 'error: Reddit connection failed: unknown error' },
    { search: '?reddit=other', view: 'cleanup', error: null, line: null },
  ])('reads $search', async ({ search, view, error, line }) => {
    harness = newHarness({ search });
    // The message outlives the quiet refreshes of start-up and of the Accounts view.
    await vi.advanceTimersByTimeAsync(12_000);
    expect(harness.store.navigation.activeView.value).toBe(view);
    expect(harness.store.connection.error.value).toBe(error);
    expect(harness.page.dropped).toBe(line ? 1 : 0);
    if (line) expect(messages(harness)).toContain(line);
  });

  it('loads the job logs but no saved copies, and resends a run whose recording may pass', async () => {
    const live = { id: 'copy-1', item: item({ accountId: LIVE_ID }), archivedAt: '2025-03-01T10:00:00.000Z', jobId: 'job-local-001', action: 'edit' };
    const record = { archiveRecords: [live], items: [live.item], job: {}, logs: [], mutatedItems: [], summary: {}, clientRunId: 'run-7' };
    harness = newHarness({
      routes: {
        ...signedOutRoutes(),
        'GET /api/job-logs': { body: { logs: [{ id: 'job-1', time: '10:00', level: 'info', message: 'Earlier run.' }] } },
        'POST /api/job-runs': { body: { archiveRecords: [live], logs: [{ id: 'job-2', time: '10:01', level: 'info', message: 'Resent run.' }] } },
      },
      storage: {
        'veldane.unrecordedCleanupRuns': JSON.stringify([
          { record, error: 'Local history did not respond in time.', passing: true },
          { record: { ...record, clientRunId: 'run-8' }, error: 'Run record is too large.', passing: false },
        ]),
      },
    });
    await settle();
    expect(harness.store.log.logs.value.map((line) => line.id)).toEqual(['job-2']);
    const resent = harness.service.calls.filter((call) => call.path === '/api/job-runs');
    expect(resent.map((call) => (call.body as { clientRunId: string }).clientRunId)).toEqual(['run-7']);
    const kept = JSON.parse(harness.storage.values.get('veldane.unrecordedCleanupRuns')!);
    expect(kept.map((run: { record: { clientRunId: string } }) => run.record.clientRunId)).toEqual(['run-8']);
  });

  it('clears every timer it started when disposed', async () => {
    harness = newHarness();
    harness.store.navigation.changeView('accounts');
    await settle();
    harness.store.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('refreshReddit', () => {
  it('takes the signed-in account and gives an empty job account to it', async () => {
    harness = newHarness({ routes: signedInRoutes([]) });
    await settle();
    const { store } = harness;
    expect(store.accounts.visibleAccounts.value.map((account) => account.id)).toEqual([LIVE_ID]);
    expect(store.workspace.job.value.filters.accountId).toBe(LIVE_ID);
    expect(store.accounts.selectedAccount.value?.username).toBe('alice');
  });

  it('keeps known accounts and items on failure and shows the failure', async () => {
    harness = newHarness({ routes: signedInRoutes([item({ accountId: LIVE_ID })]) });
    await settle();
    harness.service.routes['GET /api/reddit/status'] = { status: 503, body: { error: 'Veldane API is restarting.' } };
    await harness.store.connection.refreshReddit(false);
    const { store } = harness;
    expect(store.connection.error.value).toBe('Veldane API is restarting.');
    expect(store.connection.redditStatus.value).toBeNull();
    expect(store.connection.loading.value).toBe(false);
    expect(store.accounts.accounts.value.map((account) => account.id)).toEqual([LIVE_ID]);
  });

  it('drops the live account, its items and marks when the status holds no account', async () => {
    harness = newHarness({ routes: signedInRoutes([item({ accountId: LIVE_ID })]) });
    await settle();
    expect(harness.store.workspace.items.value).toHaveLength(1);
    harness.service.routes['GET /api/reddit/status'] = { body: { connected: false, account: null } };
    await harness.store.connection.refreshReddit();
    const { workspace, accounts } = harness.store;
    expect(accounts.accounts.value).toEqual([]);
    expect(workspace.items.value).toEqual([]);
    expect(workspace.loadedAccountIds.value.size).toBe(0);
    expect(workspace.job.value.filters.accountId).toBe('');
  });

  it('says so through the service notice when the service cannot be reached, never with the browser\'s words', async () => {
    harness = newHarness({ routes: {} });
    harness.service.routes = new Proxy({}, { get: () => () => Promise.reject(new TypeError('Failed to fetch')) });
    await harness.store.connection.refreshReddit();
    expect(harness.store.serviceReach.unanswered.value).toBe(true);
    expect(harness.store.connection.error.value).toBeNull();
  });
});

describe('accounts', () => {
  it('selects an account from the menu without changing the view, and manages accounts by scrolling', async () => {
    harness = newHarness({ routes: signedInRoutes([]) });
    await settle();
    const { store, page } = harness;
    store.navigation.changeView('overview');
    store.workspace.updateFilters({ accountId: '', contentType: 'message' });
    store.accounts.selectAccount(LIVE_ID);
    expect(store.workspace.job.value.filters).toMatchObject({ accountId: LIVE_ID, contentType: 'all' });
    expect(store.navigation.activeView.value).toBe('overview');
    store.accounts.selectAccount('reddit-live:u/nobody');
    expect(store.workspace.job.value.filters.accountId).toBe(LIVE_ID);
    store.accounts.manageAccounts();
    expect(store.navigation.activeView.value).toBe('accounts');
    expect(page.scrolled).toEqual([]);
    await vi.advanceTimersByTimeAsync(16);
    expect(page.scrolled).toEqual(['account-connections']);
  });

  it('finds the job account under another id form in any letter case', async () => {
    harness = newHarness({ routes: signedInRoutes([], liveAccount({ username: 'Alice' })) });
    await settle();
    harness.store.workspace.updateFilters({ accountId: 'reddit-live:u/ALICE' });
    expect(harness.store.accounts.selectedAccount.value?.id).toBe(LIVE_ID);
  });

  it.each([
    { service: 'answering', status: { body: { connected: false, account: null } } },
    // A failing refresh sets the connection message; that must not start another refresh. Past
    // a bound the answers stop, so a runaway loop fails the counts below instead of hanging.
    { service: 'failing', status: (() => {
      let answered = 0;
      return () => (answered++ > 50 ? new Promise<never>(() => {}) : { status: 503, body: { error: 'Veldane API is restarting.' } });
    })() },
  ])('refreshes every 5 s while Accounts is shown, and stops on leaving, with the service $service', async ({ status }) => {
    harness = newHarness({ routes: { ...signedOutRoutes(), 'GET /api/reddit/status': status } });
    await vi.advanceTimersByTimeAsync(6_000);
    const calls = () => harness!.service.count('GET', '/api/reddit/status');
    const before = calls();
    harness.store.navigation.changeView('accounts');
    await settle();
    expect(calls()).toBe(before + 1);
    // Edits and messages elsewhere do not restart the refresh.
    harness.store.workspace.updateFilters({ keyword: 'x' });
    harness.store.connection.error.value = 'Something else.';
    await settle();
    expect(calls()).toBe(before + 1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls()).toBe(before + 3);
    harness.store.navigation.changeView('cleanup');
    await vi.advanceTimersByTimeAsync(10_000);
    expect(calls()).toBe(before + 3);
  });
});
