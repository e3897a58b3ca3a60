import { describe, expect, it, vi } from 'vitest';
import { SERVICE_PROBE_MS } from '../src/store/appStore';
import { accountLabel } from '../src/words/format';
import { savedCopiesSummary } from '../src/words/savedCopies';
import { ACCOUNT_NOT_LOADED_LABEL, PREVIEW_WAITS_FOR_SERVICE_TEXT } from '../src/words/serviceReach';
import { item } from './fixtures';
import { LIVE_ID, settle, signedInRoutes, signedOutRoutes, storeHarnessPerTest, type Harness, type Route } from './storeHarness';

const newHarness = storeHarnessPerTest();
const items = [item({ accountId: LIVE_ID, createdAt: new Date(2025, 2, 9).toISOString() })];
const copy = { id: 'copy-1', item: item({ accountId: LIVE_ID }), archivedAt: '2025-03-01T10:00:00.000Z', jobId: 'job-local-001', action: 'delete' };

/** The routes, with a switch that makes every request fail as a browser fails a fetch to a closed port. */
function switchable(routes: Record<string, Route>) {
  let down = false;
  const reject: Route = () => Promise.reject(new TypeError('Failed to fetch'));
  const proxied = new Proxy(routes, { get: (target, key: string) => (down ? reject : target[key]) });
  return { routes: proxied, set: (isDown: boolean) => (down = isDown) };
}

/** Everything the page could show as a sentence: the log, the connection message, the list's failure. */
const sentences = (harness: Harness) => [
  ...harness.store.log.logs.value.map((entry) => entry.message),
  harness.store.connection.error.value ?? '',
  harness.store.loading.loadFailure.value?.text ?? '',
];

describe('the local service not answering', () => {
  it('from the start: no account is claimed to be missing, and everything loads once it answers', async () => {
    const service = switchable(signedInRoutes(items));
    service.set(true);
    const harness = newHarness({ routes: service.routes });
    await settle();
    const { store } = harness;
    expect(store.serviceReach.unanswered.value).toBe(true);
    expect(accountLabel(store.accounts.selectedAccount.value, store.serviceReach.unanswered.value)).toBe(ACCOUNT_NOT_LOADED_LABEL);
    expect(store.cleanup.blockedReason.value).toBe(PREVIEW_WAITS_FOR_SERVICE_TEXT);
    expect(store.history.outOfDate.value).toBe(true);
    expect(savedCopiesSummary(0, 0, store.history.outOfDate.value)).toBe('0 copies shown from 0 saved copies (not updated).');

    service.set(false);
    const logLoads = harness.service.count('GET', '/api/job-logs');
    await vi.advanceTimersByTimeAsync(SERVICE_PROBE_MS);
    expect(store.serviceReach.unanswered.value).toBe(false);
    expect(store.accounts.selectedAccount.value?.id).toBe(LIVE_ID);
    expect(harness.service.count('GET', '/api/job-logs')).toBe(logLoads + 1);
    expect(store.history.outOfDate.value).toBe(false);
    // The history the first try could not load comes by itself.
    await vi.advanceTimersByTimeAsync(10_000);
    expect(store.workspace.items.value).toHaveLength(1);
    expect(sentences(harness).join('\n')).not.toMatch(/Failed to fetch/);
  });

  it('later: the account, its items and the saved copies stay as last shown, marked out of date, until an answer comes', async () => {
    const service = switchable({ ...signedInRoutes(items), 'GET /api/archive': { body: { records: [copy], total: 1, saved: 1 } } });
    const harness = newHarness({ routes: service.routes });
    await settle();
    const { store } = harness;
    expect(store.workspace.items.value).toHaveLength(1);
    store.navigation.changeView('archive');
    await settle();
    expect(store.savedCopies.shown.value?.records).toEqual([copy]);

    service.set(true);
    await store.signedInHistory.loadConnectedHistory();
    await store.connection.refreshReddit(true);
    await store.signedInHistory.refreshConnection();
    expect(store.serviceReach.unanswered.value).toBe(true);
    expect(store.accounts.selectedAccount.value?.id).toBe(LIVE_ID);
    expect(store.connection.redditStatus.value?.connected).toBe(true);
    expect(store.workspace.items.value).toHaveLength(1);
    expect(store.savedCopies.shown.value?.records).toEqual([copy]);
    expect(store.savedCopies.outOfDate.value).toBe(true);
    expect(store.loading.loadFailure.value?.unanswered).toBe(true);
    expect(sentences(harness).join('\n')).not.toMatch(/Failed to fetch/);

    // Asked again every few seconds; the first answer ends it.
    const statusAsks = harness.service.calls.length;
    await vi.advanceTimersByTimeAsync(SERVICE_PROBE_MS);
    expect(harness.service.calls.length).toBeGreaterThan(statusAsks);
    expect(store.serviceReach.unanswered.value).toBe(true);
    service.set(false);
    await vi.advanceTimersByTimeAsync(SERVICE_PROBE_MS);
    expect(store.serviceReach.unanswered.value).toBe(false);
    expect(store.savedCopies.outOfDate.value).toBe(false);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(store.loading.loadFailure.value).toBeNull();
    // Answering again, nothing more is asked by the probe.
    const settled = harness.service.count('GET', '/api/reddit/status');
    await vi.advanceTimersByTimeAsync(SERVICE_PROBE_MS * 4);
    expect(harness.service.count('GET', '/api/reddit/status')).toBe(settled);
  });

  it('a signed-out service that answers says "No account" as before', async () => {
    const harness = newHarness({ routes: signedOutRoutes() });
    await settle();
    expect(harness.store.serviceReach.unanswered.value).toBe(false);
    expect(accountLabel(harness.store.accounts.selectedAccount.value, harness.store.serviceReach.unanswered.value)).toBe('No account');
  });
});
