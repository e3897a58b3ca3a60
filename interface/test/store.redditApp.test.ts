import { describe, expect, it, vi } from 'vitest';
import { APP_REFUSED_TEXT, SAMPLE_REDDIT_TEXT } from '../src/words/redditApp';
import { item } from './fixtures';
import { LIVE_ID, settle, signedInRoutes, signedOutRoutes, storeHarnessPerTest, type Harness, type Route } from './storeHarness';

const newHarness = storeHarnessPerTest();
const lines = (h: Harness) => h.store.log.logs.value.map((entry) => `${entry.level}: ${entry.message}`);
const configured = (clientId: string) => ({ configured: true, loginReady: true, clientId, source: 'user', redirectUri: 'http://127.0.0.1:8787/api/auth/reddit/callback' });

describe('the sample Reddit notice', () => {
  it.each([
    { against: 'the sample Reddit', config: { ...configured('veldane-sample'), redditHost: '127.0.0.1:41234', sample: true }, notice: SAMPLE_REDDIT_TEXT },
    { against: 'reddit.com', config: { ...configured('abcdefghijklmn'), redditHost: 'www.reddit.com', sample: false }, notice: null },
    { against: 'a service that says nothing of it', config: configured('abcdefghijklmn'), notice: null },
  ])('against $against: $notice', async ({ config, notice }) => {
    const harness = newHarness({ routes: { ...signedOutRoutes(), 'GET /api/reddit/config': { body: config } } });
    expect(harness.store.redditApp.sampleNotice.value).toBeNull();
    await settle();
    expect(harness.store.redditApp.sampleNotice.value).toBe(notice);
  });

  const SAMPLE_ADDRESSES = { auth: 'http://127.0.0.1:41234', api: 'http://127.0.0.1:41234' };

  it.each([true, false])("stands on the shell's word at start until the service says which Reddit it is (sample: %s)", async (sample) => {
    const harness = newHarness({
      bridgeValues: { redditAddresses: SAMPLE_ADDRESSES },
      routes: { ...signedOutRoutes(), 'GET /api/reddit/config': { body: { ...configured('x'), sample } } },
    });
    expect(harness.store.redditApp.sampleNotice.value, 'before any answer').toBe(SAMPLE_REDDIT_TEXT);
    await settle();
    expect(harness.store.redditApp.sampleNotice.value).toBe(sample ? SAMPLE_REDDIT_TEXT : null);
  });

  it.each([
    { shell: 'said nothing', bridgeValues: {}, after: null },
    { shell: 'said it started the sample', bridgeValues: { redditAddresses: SAMPLE_ADDRESSES }, after: SAMPLE_REDDIT_TEXT },
  ])('when the service stops answering, goes unless the shell said so at start: the shell $shell', async ({ bridgeValues, after }) => {
    const harness = newHarness({ bridgeValues, routes: { ...signedOutRoutes(), 'GET /api/reddit/config': { body: { ...configured('x'), sample: true } } } });
    await settle();
    expect(harness.store.redditApp.sampleNotice.value).toBe(SAMPLE_REDDIT_TEXT);
    harness.service.routes['GET /api/reddit/config'] = { status: 503, body: { error: 'Down.' } };
    await harness.store.connection.refreshReddit(true);
    expect(harness.store.redditApp.sampleNotice.value).toBe(after);
  });
});

describe('changing the Reddit app', () => {
  it('forgets the live account, its items and a job on it when the new app signed it out', async () => {
    let clientId = 'first-app-id-0001';
    const routes: Record<string, Route> = {
      ...signedInRoutes([item({ accountId: LIVE_ID })]),
      'GET /api/reddit/config': () => ({ body: configured(clientId) }),
      'PUT /api/reddit/app': (call) => {
        clientId = (call.body as { clientId: string }).clientId;
        routes['GET /api/reddit/status'] = { body: { connected: false, account: null } };
        return { body: configured(clientId) };
      },
    };
    const harness = newHarness({ routes });
    await settle();
    const { store } = harness;
    await store.loading.loadRedditItems(LIVE_ID);
    expect(store.workspace.items.value).toHaveLength(1);
    store.redditApp.open();
    expect(store.redditApp.draft.value).toBe('first-app-id-0001');
    store.redditApp.type('second-app-id-0002');
    await store.redditApp.save();
    await settle();
    expect(store.workspace.items.value).toEqual([]);
    expect(store.accounts.accounts.value.some((account) => account.id === LIVE_ID)).toBe(false);
    expect(store.workspace.job.value.filters.accountId).toBe('');
    expect(store.redditApp.changing.value).toBe(false);
    expect(lines(harness)).toContain('success: Saved the Reddit app.');
  });

  it('keeps the form open with the service\'s sentence when saving fails', async () => {
    const harness = newHarness({
      routes: {
        ...signedOutRoutes(),
        'PUT /api/reddit/app': { status: 409, body: { error: 'Set by VELDANE_REDDIT_CLIENT_ID while Veldane runs.', code: 'refused' } },
      },
    });
    await settle();
    const { redditApp } = harness.store;
    redditApp.open();
    redditApp.type('abcdefghijklmn');
    await redditApp.save();
    expect(redditApp.changing.value).toBe(true);
    expect(redditApp.problem.value).toBe('Set by VELDANE_REDDIT_CLIENT_ID while Veldane runs.');
    expect(redditApp.saving.value).toBe(false);
  });
});

describe('Reddit refusing the app during a sign-in', () => {
  it('ends the wait at once with the sentence, instead of after two minutes', async () => {
    let refused = false;
    const harness = newHarness({
      routes: {
        ...signedOutRoutes(),
        'GET /api/reddit/config': () => ({ body: { ...configured('abcdefghijklmn'), appRefused: refused } }),
        'POST /api/auth/reddit/start': { body: { provider: 'reddit', url: 'http://127.0.0.1:9/authorize', title: 'Reddit', completionPrefixes: ['http://127.0.0.1:8787/api/auth/reddit/complete'] } },
      },
    });
    await settle();
    const { connection } = harness.store;
    await connection.startConnection();
    await vi.advanceTimersByTimeAsync(2_400);
    expect(connection.authenticatorOpen.value).toBe(true);
    refused = true;
    await vi.advanceTimersByTimeAsync(1_200);
    expect(connection.authenticatorOpen.value).toBe(false);
    expect(connection.error.value).toBe(APP_REFUSED_TEXT);
    expect(lines(harness)).toContain(`warning: ${APP_REFUSED_TEXT}`);
  });
});
