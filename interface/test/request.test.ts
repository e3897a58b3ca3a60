import { describe, expect, it } from 'vitest';
import { createApiClient, failedActionResult } from '../src/service/api';
import { NO_COPY_FILTERS } from '../src/service/savedCopies';
import { systemFetch, systemTimers } from '../src/store/appEnvironment';
import {
  answeredFailure,
  createRequestHelpers,
  errorText,
  HISTORY_TIMEOUT_TEXT,
  isUnanswered,
  SERVICE_TIMEOUT_TEXT,
  UNANSWERED_TEXT,
  type RequestHelpers,
} from '../src/service/request';
import type { JobRunRecord } from '../src/core/types';
import { item } from './fixtures';
import { sendJson, serverPerTest, startServer, type Handler } from './server';
import { manualTimers } from './timers';

const servers = serverPerTest();

interface TimedHelpers extends RequestHelpers {
  timers: ReturnType<typeof manualTimers>;
  /** Settles once the answer's headers have reached the page. */
  headersArrived: Promise<void>;
}

async function helpersFor(handler: Handler): Promise<TimedHelpers> {
  const server = await servers.start(handler);
  const timers = manualTimers();
  let arrived = () => {};
  const headersArrived = new Promise<void>((resolve) => (arrived = resolve));
  const fetch = (input: string, init?: RequestInit) =>
    globalThis.fetch(input, init).then((response) => {
      // A turn later, so the helper has done what it does on the headers first.
      setImmediate(arrived);
      return response;
    });
  return { ...createRequestHelpers({ baseUrl: server.baseUrl, timers, fetch }), timers, headersArrived };
}

const helperNames = ['apiRequest', 'serviceRequest', 'historyRequest'] as const;

describe('answers of the service', () => {
  const cases: { name: string; handler: Handler; result?: unknown; error?: string }[] = [
    {
      name: 'a failure with an error field fails with exactly that text',
      handler: (_, response) => sendJson(response, 401, { error: 'Reddit sign-in expired.' }),
      error: 'Reddit sign-in expired.',
    },
    {
      name: 'a failure with a non-JSON body fails with the status text',
      handler: (_, response) => {
        response.writeHead(502, { 'Content-Type': 'text/html' });
        response.end('<html>Bad gateway</html>');
      },
      error: 'Veldane API request failed: 502',
    },
    {
      name: 'a failure whose error field is null fails with the status text',
      handler: (_, response) => sendJson(response, 500, { error: null }),
      error: 'Veldane API request failed: 500',
    },
    {
      name: 'a success with an empty body gives an empty object',
      handler: (_, response) => response.writeHead(204).end(),
      result: {},
    },
    {
      name: 'a success whose JSON is no object gives an empty object',
      handler: (_, response) => sendJson(response, 200, null),
      result: {},
    },
    {
      name: 'a success gives the parsed body',
      handler: (_, response) => sendJson(response, 201, { ok: true, items: [1, 2] }),
      result: { ok: true, items: [1, 2] },
    },
  ];

  for (const helper of helperNames) {
    it.each(cases)(`${helper}: $name`, async ({ handler, result, error }) => {
      const helpers = await helpersFor(handler);
      const answer = helpers[helper]('/api/anything');
      if (error) await expect(answer).rejects.toMatchObject({ message: error });
      else await expect(answer).resolves.toEqual(result);
    });
  }

  it('sends the JSON content type on every request, letting the caller override headers', async () => {
    const helpers = await helpersFor((_, response) => sendJson(response, 200, {}));
    await helpers.apiRequest('/api/reddit/status');
    await helpers.apiRequest('/api/job-runs', { method: 'POST', body: '{"a":1}', headers: { 'content-type': 'text/plain', 'X-Extra': 'yes' } });
    const [get, post] = servers.requests;
    expect(get).toMatchObject({ method: 'GET', url: '/api/reddit/status', body: '' });
    expect(get!.headers['content-type']).toBe('application/json');
    expect(post).toMatchObject({ method: 'POST', url: '/api/job-runs', body: '{"a":1}' });
    expect(post!.headers).toMatchObject({ 'content-type': 'text/plain', 'x-extra': 'yes' });
  });

  it.each(helperNames)('%s sends the caller token from its environment, and none without one', async (helper) => {
    const server = await servers.start((_, response) => sendJson(response, 200, {}));
    const withToken = createRequestHelpers({ fetch: systemFetch, baseUrl: server.baseUrl, timers: manualTimers(), apiToken: () => 'f00d'.repeat(8) });
    await withToken[helper]('/api/reddit/status', { headers: { 'x-veldane-token': 'chosen by the caller' } });
    await createRequestHelpers({ fetch: systemFetch, baseUrl: server.baseUrl, timers: manualTimers(), apiToken: () => undefined })[helper]('/api/health');
    const [sent, plain] = servers.requests;
    expect(sent!.headers['x-veldane-token']).toBe('f00d'.repeat(8));
    expect(plain!.headers).not.toHaveProperty('x-veldane-token');
  });

  it.each([
    { name: 'the token the shell set', page: { invoke: () => Promise.resolve(), apiToken: 'beef'.repeat(8) }, sent: 'beef'.repeat(8) },
    { name: 'no token: a bridge without one', page: { invoke: () => Promise.resolve() }, sent: undefined },
    { name: 'no token: a page outside the shell', page: undefined, sent: undefined },
  ])('by default sends $name', async ({ page, sent }) => {
    const server = await servers.start((_, response) => sendJson(response, 200, {}));
    const saved = globalThis.__VELDANE__;
    globalThis.__VELDANE__ = page;
    try {
      await createRequestHelpers({ fetch: systemFetch, baseUrl: server.baseUrl, timers: manualTimers() }).apiRequest('/api/reddit/status');
    } finally {
      globalThis.__VELDANE__ = saved;
    }
    expect(servers.requests[0]!.headers['x-veldane-token']).toBe(sent);
  });

  it.each(helperNames)('%s fails on an unreachable service with its own sentence, never the browser\'s, and says none came', async (helper) => {
    const closed = await startServer(() => undefined);
    await closed.close();
    const helpers = createRequestHelpers({ fetch: systemFetch, baseUrl: closed.baseUrl, timers: manualTimers() });
    const heard: boolean[] = [];
    helpers.watchAnswers((answered) => heard.push(answered));
    const failure = await helpers[helper]('/api/health').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).not.toMatch(/in time/);
    expect((failure as Error).message).toBe(UNANSWERED_TEXT);
    expect(isUnanswered(failure)).toBe(true);
    expect(heard).toEqual([false]);
  });

  it('every answer, a refusal too, counts as heard; a removed listener hears nothing more', async () => {
    const server = await servers.start((request, response) =>
      request.url === '/api/wait' ? sendJson(response, 429, { error: 'Wait.', code: 'rate_limited', retryAfterSeconds: 42 }) : sendJson(response, 200, {}),
    );
    const helpers = createRequestHelpers({ fetch: systemFetch, baseUrl: server.baseUrl, timers: manualTimers() });
    const heard: boolean[] = [];
    const remove = helpers.watchAnswers((answered) => heard.push(answered));
    await helpers.serviceRequest('/api/ok');
    const refusal = await helpers.serviceRequest('/api/wait').catch((error: unknown) => error);
    expect(heard).toEqual([true, true]);
    expect(isUnanswered(refusal)).toBe(false);
    expect(answeredFailure(refusal)).toEqual({ status: 429, code: 'rate_limited', retryAfterSeconds: 42 });
    remove();
    await helpers.apiRequest('/api/ok');
    expect(heard).toHaveLength(2);
  });
});

describe('what a request\'s end says of Reddit\'s reach', () => {
  const unreachable = { status: 502, body: { error: 'Veldane could not reach Reddit.', code: 'reddit_unreachable' } };
  /** An answer, none at all (the service is down), or none before the page stops waiting. */
  type End = { status: number; body: object } | 'no answer' | 'too late';
  it.each<{ name: string; path: string; end: End; heard: boolean[] }>([
    { name: 'a listing Reddit answered', path: '/api/reddit/items?type=all', end: { status: 200, body: {} }, heard: [true] },
    { name: 'an unsave Reddit took', path: '/api/reddit/unsave', end: { status: 200, body: { pending: true } }, heard: [true] },
    { name: 'a refusal from Reddit', path: '/api/reddit/delete', end: { status: 429, body: { error: 'Wait.', code: 'rate_limited' } }, heard: [true] },
    { name: 'a confirmation Reddit could not give', path: '/api/reddit/delete/confirmations', end: unreachable, heard: [false] },
    { name: 'a sign-in check that could not reach Reddit', path: '/api/local-browser/reddit/session-status', end: unreachable, heard: [false] },
    { name: 'a delete the service gave no answer to', path: '/api/reddit/delete', end: 'no answer', heard: [false] },
    { name: 'a replacement the page stopped waiting for', path: '/api/reddit/edit', end: 'too late', heard: [false] },
    { name: 'the service\'s own record of the account', path: '/api/reddit/status', end: { status: 200, body: {} }, heard: [] },
    { name: 'no answer on a route that does not ask Reddit', path: '/api/reddit/status', end: 'no answer', heard: [] },
  ])('$name', async ({ path, end, heard }) => {
    const server = await servers.start((_request, response) => typeof end === 'object' && sendJson(response, end.status, end.body));
    if (end === 'no answer') await server.close();
    const timers = manualTimers();
    const helpers = createRequestHelpers({ fetch: systemFetch, baseUrl: server.baseUrl, timers });
    const reached: boolean[] = [];
    helpers.watchRedditReach((answer) => reached.push(answer));
    const request = helpers.serviceRequest(path).catch(() => undefined);
    if (end === 'too late') {
      await servers.untilRequested();
      timers.expireAll();
    }
    await request;
    expect(reached).toEqual(heard);
  });
});

describe('time limits', () => {
  const neverAnswer: Handler = () => undefined;
  /** Headers at once; the body ends only when the test lets it, after the limit has run out. */
  function headersThenSlowBody(status: number): { handler: Handler; endBody(): void } {
    let endBody = () => {};
    const handler: Handler = (_, response) => {
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.write('{"records":');
      endBody = () => response.end('[]}');
    };
    return { handler, endBody: () => endBody() };
  }

  it.each([
    { helper: 'serviceRequest', text: SERVICE_TIMEOUT_TEXT, limit: 30_000 },
    { helper: 'historyRequest', text: HISTORY_TIMEOUT_TEXT, limit: 6_000 },
  ] as const)('$helper whose answer does not begin in time fails with its time-out text', async ({ helper, text, limit }) => {
    const helpers = await helpersFor(neverAnswer);
    const pending = helpers[helper]('/api/reddit/items');
    await servers.untilRequested();
    const heard: boolean[] = [];
    helpers.watchAnswers((answered) => heard.push(answered));
    helpers.timers.expireAll();
    await expect(pending).rejects.toThrow(text);
    expect(helpers.timers.requested).toEqual([limit]);
    // A time-out of our own says nothing about whether the service runs.
    expect(heard).toEqual([]);
  });

  it('a Reddit request whose headers came in time reads a slow body to its end', async () => {
    const slow = headersThenSlowBody(200);
    const helpers = await helpersFor(slow.handler);
    const pending = helpers.serviceRequest('/api/reddit/items');
    await helpers.headersArrived;
    helpers.timers.expireAll();
    slow.endBody();
    await expect(pending).resolves.toEqual({ records: [] });
  });

  it.each([
    { status: 200, outcome: 'an empty object', check: (p: Promise<unknown>) => expect(p).resolves.toEqual({}) },
    {
      status: 500,
      outcome: 'the status failure',
      check: (p: Promise<unknown>) => expect(p).rejects.toThrow('Veldane API request failed: 500'),
    },
  ])('a history body still arriving at the limit is unreadable: status $status gives $outcome', async ({ status, check }) => {
    const slow = headersThenSlowBody(status);
    const helpers = await helpersFor(slow.handler);
    const pending = helpers.historyRequest('/api/archive');
    await helpers.headersArrived;
    helpers.timers.expireAll();
    await check(pending);
    slow.endBody();
  });

  it('apiRequest sets no limit', async () => {
    const helpers = await helpersFor((_, response) => sendJson(response, 200, {}));
    await helpers.apiRequest('/api/discord/items');
    expect(helpers.timers.requested).toEqual([]);
  });
});

describe('request functions', () => {
  const record: JobRunRecord = {
    archiveRecords: [],
    items: [],
    job: { id: 'job-local-001' } as JobRunRecord['job'],
    logs: [],
    mutatedItems: [],
    summary: { jobId: 'job-local-001', matched: 0, archived: 0, edited: 0, deleted: 0, skipped: 0, kept: 0, unconfirmed: 0, dryRun: true },
  };
  type Client = ReturnType<typeof createApiClient>;
  const cases: { name: string; call: (api: Client) => Promise<unknown>; request: string; body?: string; limit?: number; result?: unknown }[] = [
    { name: 'fetchRedditConfig', call: (api) => api.fetchRedditConfig(), request: 'GET /api/reddit/config', limit: 30_000 },
    { name: 'fetchRedditStatus', call: (api) => api.fetchRedditStatus(), request: 'GET /api/reddit/status', limit: 30_000 },
    { name: 'postRedditDisconnect', call: (api) => api.postRedditDisconnect(), request: 'POST /api/reddit/disconnect', body: '{}', limit: 30_000, result: undefined },
    { name: 'fetchDiscordConfig', call: (api) => api.fetchDiscordConfig(), request: 'GET /api/discord/config' },
    { name: 'fetchDiscordStatus', call: (api) => api.fetchDiscordStatus(), request: 'GET /api/discord/status' },
    { name: 'fetchLocalBrowserStatus', call: (api) => api.fetchLocalBrowserStatus(), request: 'GET /api/local-browser/status' },
    { name: 'requestLocalBrowserLogin', call: (api) => api.requestLocalBrowserLogin(), request: 'POST /api/local-browser/reddit/open-login', body: '{"accountKey":"default"}' },
    { name: 'fetchLocalBrowserSession', call: (api) => api.fetchLocalBrowserSession(), request: 'POST /api/local-browser/reddit/session-status', body: '{"accountKey":"default"}' },
    { name: 'fetchLocalBrowserDiscordStatus', call: (api) => api.fetchLocalBrowserDiscordStatus(), request: 'GET /api/local-browser/discord/status' },
    {
      name: 'fetchSavedCopies',
      call: (api) => api.fetchSavedCopies(NO_COPY_FILTERS, 50, 25),
      request: 'GET /api/archive?sort=newest&offset=50&limit=25',
      limit: 6_000,
      result: { records: ['record'], total: 1, saved: 1 },
    },
    { name: 'fetchJobLogs', call: (api) => api.fetchJobLogs(), request: 'GET /api/job-logs?limit=100', limit: 6_000, result: ['log'] },
    { name: 'postJobRun', call: (api) => api.postJobRun(record), request: 'POST /api/job-runs', body: JSON.stringify(record), limit: 6_000 },
  ];
  const answer = { records: ['record'], total: 1, saved: 1, logs: ['log'] };

  it.each(cases)('$name sends $request', async ({ call, request, body = '', limit, ...expected }) => {
    const server = await servers.start((_, response) => sendJson(response, 200, answer));
    const timers = manualTimers();
    const result = await call(createApiClient({ fetch: systemFetch, baseUrl: server.baseUrl, timers }));
    const [seen] = servers.requests;
    expect(`${seen!.method} ${seen!.url}`).toBe(request);
    expect(seen!.body).toBe(body);
    expect(timers.requested).toEqual(limit ? [limit] : []);
    expect(result).toEqual('result' in expected ? expected.result : answer);
  });

  it.each([
    { name: 'fetchSavedCopies', call: (api: Client) => api.fetchSavedCopies(NO_COPY_FILTERS, 0, 50), error: 'Veldane API answered without the saved copies.' },
    { name: 'fetchJobLogs', call: (api: Client) => api.fetchJobLogs(), error: 'Veldane API answered without its logs list.' },
  ])('$name fails on an answer without its list', async ({ call, error }) => {
    const server = await servers.start((_, response) => sendJson(response, 200, {}));
    await expect(call(createApiClient({ fetch: systemFetch, timers: systemTimers, baseUrl: server.baseUrl }))).rejects.toThrow(error);
  });
});

describe('error texts', () => {
  it.each([
    { thrown: new Error('Reddit said no.'), text: 'Reddit said no.' },
    { thrown: new Error(''), text: 'Unexpected Veldane API error.' },
    { thrown: 'a plain text', text: 'Unexpected Veldane API error.' },
    { thrown: undefined, text: 'Unexpected Veldane API error.' },
  ])('errorText of $thrown is "$text"', ({ thrown, text }) => {
    expect(errorText(thrown)).toBe(text);
  });

  it.each([
    { action: 'edit' as const, thrown: new Error('Rate limited.'), message: 'Could not replace t1_abc: Rate limited.' },
    { action: 'delete' as const, thrown: new Error('Gone.'), message: 'Could not delete t1_abc: Gone.' },
    { action: 'edit' as const, thrown: 42, message: 'Could not replace t1_abc: Unexpected Veldane API error.' },
  ])('failedActionResult for $action', ({ action, thrown, message }) => {
    const subject = item({ id: 'reddit-1', remoteId: 't1_abc' });
    // Nothing the service answered: a passing failure, tried again after the default wait.
    expect(failedActionResult(subject, action, thrown)).toEqual({ itemId: 'reddit-1', action, ok: false, message, retryAfterMs: 30_000, retryReason: 'unreachable' });
  });
});
