import { describe, expect, it, vi } from 'vitest';
import { UNANSWERED_TEXT } from '../src/service/request';
import { STOPPED_WAITING_TEXT } from '../src/store/connection';
import { item, job } from './fixtures';
import {
  LIVE_ID,
  liveAccount,
  storeHarnessPerTest,
  settle,
  signedInRoutes,
  signedOutRoutes,
  type Harness,
  type Route,
} from './storeHarness';

const newHarness = storeHarnessPerTest();
let harness: Harness | undefined;

const lines = (h: Harness) => h.store.log.logs.value.map((entry) => `${entry.level}: ${entry.message}`);
const items = [item({ accountId: LIVE_ID, createdAt: new Date(2025, 2, 9).toISOString() }), item({ accountId: LIVE_ID, type: 'post', createdAt: new Date(2025, 2, 8).toISOString() })];

/** Signed out at first; signed in once `signIn` is called, as Reddit's Allow button would do. */
function signInLater(extra: Record<string, Route> = {}) {
  const signedIn = signedInRoutes(items);
  let connected = false;
  const routes: Record<string, Route> = {
    ...signedOutRoutes(),
    'GET /api/reddit/status': () => (connected ? (signedIn['GET /api/reddit/status'] as { body: unknown }) : { body: { connected: false, account: null } }),
    'GET /api/reddit/items': signedIn['GET /api/reddit/items']!,
    'POST /api/auth/reddit/start': { body: { provider: 'reddit', url: 'http://127.0.0.1:9/authorize', title: 'Reddit', completionPrefixes: ['http://127.0.0.1:8787/api/auth/reddit/complete'] } },
    'POST /api/local-browser/reddit/open-login': { body: { loginMode: 'trusted-browser', browser: 'Firefox' } },
    'POST /api/local-browser/reddit/session-status': () =>
      connected ? { body: { connected: true, username: 'alice', account: liveAccount() } } : { body: { connected: false, message: 'Still signing in.' } },
    ...extra,
  };
  return { routes, signIn: () => (connected = true), signOut: () => (connected = false) };
}

describe('signing in', () => {
  it.each([
    { way: 'the sign-in window', extra: {} as Record<string, Route>, flag: 'authenticatorOpen' },
    { way: 'the local browser', extra: { 'GET /api/local-browser/status': { body: { available: true } } } as Record<string, Route>, flag: 'localBrowserWaiting' },
  ] as const)('through $way, a declined sign-in ends the wait at once with the service\'s sentence', async ({ extra, flag }) => {
    const declined = { connected: false, message: 'You declined the Reddit sign-in, so Veldane is not connected.', result: 'declined' };
    const flow = signInLater({ ...extra, 'POST /api/local-browser/reddit/session-status': { body: declined } });
    harness = newHarness({ routes: flow.routes });
    await settle();
    const { store } = harness;
    store.navigation.changeView('accounts');
    await store.connection.startConnection();
    await vi.advanceTimersByTimeAsync(1_200);
    expect(store.connection[flag].value).toBe(false);
    expect(store.connection.error.value).toBe('You declined the Reddit sign-in, so Veldane is not connected.');
  });

  it.each([
    { way: 'the sign-in window', extra: {} as Record<string, Route>, flag: 'authenticatorOpen', opened: "info: Opened Veldane's Reddit sign-in window." },
    { way: 'the local browser', extra: { 'GET /api/local-browser/status': { body: { available: true } } } as Record<string, Route>, flag: 'localBrowserWaiting', opened: 'success: Opened Reddit in Firefox.' },
  ] as const)('through $way: waits, then loads the history onto Clean Up with a fresh week', async ({ extra, flag, opened }) => {
    const flow = signInLater(extra);
    harness = newHarness({ routes: flow.routes });
    await settle();
    const { store } = harness;
    store.navigation.changeView('accounts');
    await store.connection.startConnection();
    expect(store.connection[flag].value).toBe(true);
    expect(lines(harness)).toContain(opened);
    await vi.advanceTimersByTimeAsync(2_400);
    expect(store.connection[flag].value).toBe(true);
    flow.signIn();
    await vi.advanceTimersByTimeAsync(1_200);
    expect(store.connection[flag].value).toBe(false);
    expect(lines(harness)).toContain('success: Reddit connected as u/alice. Loading posts now.');
    expect(store.navigation.activeView.value).toBe('cleanup');
    expect(store.workspace.items.value).toHaveLength(2);
    expect(store.workspace.job.value.filters).toMatchObject({ accountId: LIVE_ID, from: '2025-03-03', to: '2025-03-10' });
    expect(lines(harness)[0]).toMatch(/^success: Loaded 2 Reddit items into the preview \(1 post \/ 1 comment\)\.$/);
    if (flag === 'authenticatorOpen') expect(harness.bridge.invoked[0]!.command).toBe('open_embedded_authenticator');
  });

  it('signs in again after a disconnect and loads the history afresh', async () => {
    const flow = signInLater();
    flow.routes['POST /api/reddit/disconnect'] = () => (flow.signOut(), { body: { ok: true } });
    harness = newHarness({ routes: flow.routes });
    await settle();
    const { store } = harness;
    const listings = () => harness!.service.count('GET', '/api/reddit/items');
    for (const round of [1, 2]) {
      await store.connection.startConnection();
      flow.signIn();
      await vi.advanceTimersByTimeAsync(1_200);
      expect(listings()).toBe(round);
      expect(store.workspace.items.value).toHaveLength(2);
      await store.connection.disconnectReddit();
      expect(store.workspace.items.value).toHaveLength(0);
    }
  });

  it.each([
    { way: 'sign-in window', extra: {} as Record<string, Route>, line: 'warning: Stopped waiting for the Reddit sign-in window after two minutes.' },
    { way: 'local browser', extra: { 'GET /api/local-browser/status': { body: { available: true } } } as Record<string, Route>, line: 'warning: Stopped waiting for the local Reddit sign-in window after two minutes.' },
  ])('gives up on the $way after two minutes', async ({ extra, line }) => {
    harness = newHarness({ routes: signInLater(extra).routes });
    await settle();
    await harness.store.connection.startConnection();
    await vi.advanceTimersByTimeAsync(119_000);
    expect(harness.store.connection.error.value).not.toBe(STOPPED_WAITING_TEXT);
    await vi.advanceTimersByTimeAsync(2_400);
    const { connection } = harness.store;
    expect(connection.authenticatorOpen.value || connection.localBrowserWaiting.value).toBe(false);
    expect(connection.error.value).toBe(STOPPED_WAITING_TEXT);
    expect(lines(harness)).toContain(line);
  });

  it('stops the window wait without a word when Reddit is disconnected meanwhile', async () => {
    harness = newHarness({ routes: signInLater().routes });
    await vi.advanceTimersByTimeAsync(6_000);
    await harness.store.connection.startConnection();
    await harness.store.connection.disconnectReddit();
    const statusCalls = harness.service.count('GET', '/api/reddit/status');
    await vi.advanceTimersByTimeAsync(130_000);
    expect(harness.service.count('GET', '/api/reddit/status')).toBeLessThanOrEqual(statusCalls + 1);
    expect(harness.store.connection.error.value).toBeNull();
    expect(lines(harness)[0]).toBe('info: Disconnected Reddit.');
  });

  it('takes the browser way when the service is down and says why it failed', async () => {
    harness = newHarness({ routes: {} });
    harness.service.routes = new Proxy({}, { get: () => () => Promise.reject(new TypeError('')) });
    await settle();
    await harness.store.connection.startConnection();
    expect(harness.store.connection.error.value).toBe(UNANSWERED_TEXT);
    expect(harness.store.connection.localBrowserOpening.value).toBe(false);
  });

  it('reports a sign-in window the desktop could not open', async () => {
    const flow = signInLater();
    harness = newHarness({ routes: flow.routes });
    await settle();
    harness.bridge.invoke = async () => {
      throw new Error('Sign-in window is not allowed here.');
    };
    await harness.store.connection.startConnection();
    expect(harness.store.connection.authenticatorOpen.value).toBe(false);
    expect(harness.store.connection.error.value).toBe('Sign-in window is not allowed here.');
  });
});

describe('the connection panel actions', () => {
  it('Refresh finds a finished browser sign-in and loads its history', async () => {
    const flow = signInLater();
    harness = newHarness({ routes: flow.routes });
    await settle();
    flow.signIn();
    await harness.store.signedInHistory.refreshConnection();
    expect(lines(harness)).toContain('success: Detected Reddit sign-in for u/alice. Loading posts now.');
    expect(harness.store.workspace.items.value).toHaveLength(2);
    expect(harness.store.connection.loading.value).toBe(false);
  });

  it("Refresh without a sign-in shows the session's message", async () => {
    harness = newHarness({ routes: signInLater().routes });
    await settle();
    await harness.store.signedInHistory.refreshConnection();
    expect(harness.store.connection.error.value).toBe('Still signing in.');
  });

  it('Disconnect forgets the live account and resets a job that used it; another job is kept', async () => {
    harness = newHarness({ routes: signedInRoutes(items) });
    await settle();
    const { store } = harness;
    store.workspace.updateFilters({ keyword: 'phone' });
    harness.service.routes['GET /api/reddit/status'] = { body: { connected: false, account: null } };
    await store.connection.disconnectReddit();
    expect(store.accounts.accounts.value).toEqual([]);
    expect(store.workspace.job.value.filters.keyword).toBeUndefined();

    store.workspace.setJob(job({ filters: { accountId: 'reddit:bob', keyword: 'kept' } }));
    await store.connection.disconnectReddit();
    expect(store.workspace.job.value.filters.keyword).toBe('kept');
  });

  it('a listing cut short says so as the connection message and in the log', async () => {
    const message = 'Reddit was slow, so only the newest 2 items were loaded. Load again for the rest.';
    harness = newHarness({ routes: { ...signedInRoutes(items), 'GET /api/reddit/items': { body: { items, account: liveAccount(), complete: false, message } } } });
    await settle();
    await harness.store.signedInHistory.loadConnectedHistory();
    expect(harness.store.connection.error.value).toBe(message);
    expect(lines(harness)).toContain(`warning: ${message}`);
  });
});

describe('loading the history by itself', () => {
  it('loads the selected live account once it shows on Clean Up, and retries a failure every 10 s', async () => {
    let fail = true;
    harness = newHarness({
      routes: {
        ...signedInRoutes(items),
        'GET /api/reddit/items': () => (fail ? { status: 503, body: { error: 'Reddit is down.' } } : { body: { items, account: liveAccount() } }),
      },
    });
    await settle();
    const listings = () => harness!.service.count('GET', '/api/reddit/items');
    expect(listings()).toBe(1);
    expect(harness.store.connection.error.value).toBe('Reddit is down.');
    await vi.advanceTimersByTimeAsync(9_000);
    expect(listings()).toBe(1);
    fail = false;
    await vi.advanceTimersByTimeAsync(1_000);
    expect(listings()).toBe(2);
    expect(harness.store.workspace.items.value).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(listings()).toBe(2);
  });

  it('waits while the view is elsewhere', async () => {
    harness = newHarness({ routes: signedInRoutes(items) });
    harness.store.navigation.changeView('overview');
    await settle();
    expect(harness.service.count('GET', '/api/reddit/items')).toBe(0);
    harness.store.navigation.changeView('cleanup');
    await settle();
    expect(harness.service.count('GET', '/api/reddit/items')).toBe(1);
  });
});

describe('a failed history load', () => {
  const waitText = (time: string) => `Reddit asked Veldane to wait before loading more. Veldane tries again in ${time}.`;
  /** Signed in with the items loaded; from then on the listing answers `refusal` until `lift` is called. */
  async function refusedAfterLoad(refusal: Route, extra: Record<string, Route> = {}) {
    let refused = false;
    const listing = signedInRoutes(items)['GET /api/reddit/items']!;
    harness = newHarness({ routes: { ...signedInRoutes(items), ...extra, 'GET /api/reddit/items': (call) => (refused ? (typeof refusal === 'function' ? refusal(call) : refusal) : (listing as { body: unknown })) } });
    await settle();
    refused = true;
    const h = harness;
    return { h, listings: () => h.service.count('GET', '/api/reddit/items'), lift: () => (refused = false) };
  }

  it.each([
    {
      name: 'a 429 with the wait in it',
      refusal: { status: 429, body: { error: "Reddit's rate limit was reached.", code: 'rate_limited', retryAfterSeconds: 42 } },
      resetInMs: null,
      waitMs: 42_000,
      time: '42 sec',
    },
    {
      name: "a refusal to start, with the wait in the service's view of the allowance",
      refusal: { status: 503, body: { error: 'No room right now.', code: 'rate_limited' } },
      resetInMs: 30_000,
      waitMs: 31_500,
      time: '32 sec',
    },
  ])('$name: says so over the kept items and tries again by itself once the wait is over', async ({ refusal, resetInMs, waitMs, time }) => {
    const rateLimit = resetInMs === null ? null : { remaining: 0, resetAt: new Date(Date.now() + resetInMs).toISOString() };
    const { h, listings, lift } = await refusedAfterLoad(refusal, {
      'GET /api/reddit/status': { body: { connected: true, username: 'alice', account: liveAccount(), rateLimit } },
    });
    const { store } = h;
    await store.signedInHistory.loadConnectedHistory();
    expect(store.loading.loadFailure.value).toMatchObject({ text: waitText(time), unanswered: false });
    expect(store.workspace.items.value).toHaveLength(2);
    lift();
    const before = listings();
    await vi.advanceTimersByTimeAsync(waitMs - 100);
    expect(listings()).toBe(before);
    await vi.advanceTimersByTimeAsync(100);
    expect(listings()).toBe(before + 1);
    expect(store.loading.loadFailure.value).toBeNull();
    expect(store.workspace.items.value).toHaveLength(2);
  });

  it('"Load Reddit history" tries again at once, and the waiting retry is dropped', async () => {
    const { h, listings, lift } = await refusedAfterLoad({ status: 429, body: { error: 'Wait.', code: 'rate_limited', retryAfterSeconds: 60 } });
    await h.store.signedInHistory.loadConnectedHistory();
    expect(h.store.loading.loadFailure.value).not.toBeNull();
    lift();
    const before = listings();
    await h.store.signedInHistory.loadConnectedHistory();
    expect(listings()).toBe(before + 1);
    expect(h.store.loading.loadFailure.value).toBeNull();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(listings()).toBe(before + 1);
  });

  it('a refusal that waiting will not mend shows the service\'s sentence and is not tried again', async () => {
    const { h, listings } = await refusedAfterLoad({ status: 401, body: { error: 'Reddit no longer accepts Veldane\'s sign-in. Sign in to Reddit again.', code: 'sign_in_again' } });
    await h.store.signedInHistory.loadConnectedHistory();
    expect(h.store.loading.loadFailure.value?.text).toBe("Reddit no longer accepts Veldane's sign-in. Sign in to Reddit again.");
    const before = listings();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(listings()).toBe(before);
  });

  it('belongs to its account: another account chosen shows none, and a disconnect forgets it', async () => {
    const { h } = await refusedAfterLoad({ status: 502, body: { error: 'Reddit is having trouble right now (status 500). Try again later.', code: 'reddit_unavailable' } });
    await h.store.signedInHistory.loadConnectedHistory();
    expect(h.store.loading.loadFailure.value?.text).toBe('Reddit is having trouble right now (status 500). Try again later.');
    h.store.workspace.updateFilters({ accountId: 'reddit-live:u/someone-else' });
    expect(h.store.loading.loadFailure.value).toBeNull();
    h.store.workspace.updateFilters({ accountId: LIVE_ID });
    expect(h.store.loading.loadFailure.value).not.toBeNull();
    await h.store.connection.disconnectReddit();
    expect(h.store.loading.loadFailure.value).toBeNull();
  });
});
