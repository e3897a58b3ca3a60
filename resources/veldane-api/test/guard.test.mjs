// Only the app may use the service: host, origin, body type and size, malformed input.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { APP_ORIGIN, rawRequest, startApi } from './helpers.mjs';

/** @type {import('./helpers.mjs').Api} */
let api;
before(async () => { api = await startApi(); });
after(() => api.stop());

describe('who may call the service', () => {
  const appHeaders = () => ({ host: `127.0.0.1:${api.port}`, origin: APP_ORIGIN, 'content-type': 'application/json' });
  const jobRun = JSON.stringify({ archiveRecords: [], items: [], job: { id: 'job-local-001' }, logs: [], mutatedItems: [], summary: { jobId: 'job-local-001', matched: 0, archived: 0, edited: 0, deleted: 0, skipped: 0, dryRun: true } });

  const cases = [
    { name: 'the app from its origin', headers: () => appHeaders(), body: jobRun, status: 200 },
    { name: 'localhost as the host name', headers: () => ({ ...appHeaders(), host: `localhost:${api.port}` }), body: jobRun, status: 200 },
    { name: 'no origin (the shell, curl)', headers: () => ({ ...appHeaders(), origin: undefined }), body: jobRun, status: 200 },
    { name: 'a rebinding host name', headers: () => ({ ...appHeaders(), host: `evil.example:${api.port}` }), body: jobRun, status: 403 },
    { name: 'the right host on another port', headers: () => ({ ...appHeaders(), host: '127.0.0.1:8787' }), body: jobRun, status: 403, skip: () => api.port === 8787 },
    // Node's own parser refuses a request without a host before the service sees it.
    { name: 'no host at all', headers: () => ({ ...appHeaders(), host: undefined }), body: jobRun, status: 400, plain: true },
    { name: 'another web page', headers: () => ({ ...appHeaders(), origin: 'https://evil.example' }), body: jobRun, status: 403 },
    { name: 'an opaque origin', headers: () => ({ ...appHeaders(), origin: 'null' }), body: jobRun, status: 403 },
    { name: 'a plain-text form post', headers: () => ({ ...appHeaders(), 'content-type': 'text/plain' }), body: jobRun, status: 415 },
    { name: 'a url-encoded form post', headers: () => ({ ...appHeaders(), 'content-type': 'application/x-www-form-urlencoded' }), body: 'a=1', status: 415 },
    { name: 'no content type', headers: () => ({ ...appHeaders(), 'content-type': undefined }), body: jobRun, status: 415 },
    { name: 'JSON with a charset', headers: () => ({ ...appHeaders(), 'content-type': 'application/json; charset=utf-8' }), body: jobRun, status: 200 },
    { name: 'malformed JSON', headers: () => appHeaders(), body: '{"archiveRecords": [', status: 400 },
    { name: 'a JSON list instead of an object', headers: () => appHeaders(), body: '[]', status: 400 },
    { name: 'a body over the limit', headers: () => appHeaders(), body: Buffer.alloc(32 * 1024 * 1024 + 10, 32), status: 413 },
  ];

  for (const testCase of cases) {
    it(`answers ${testCase.status} to ${testCase.name}`, async (t) => {
      if (testCase.skip?.()) return t.skip('the service happens to run on that port');
      const headers = Object.fromEntries(Object.entries(testCase.headers()).filter(([, value]) => value !== undefined));
      const answer = await rawRequest(api.port, { method: 'POST', path: '/api/job-runs', headers: /** @type {Record<string, string>} */ (headers), body: testCase.body });
      assert.equal(answer.status, testCase.status, answer.text);
      if (testCase.status !== 200 && !testCase.plain) assert.match(answer.json?.error ?? '', /^[A-Z].*\.$/, 'a plain sentence');
    });
  }

  it('refuses a form post before it changes anything', async () => {
    const before = await api.call('GET', '/api/job-logs?limit=1000');
    const body = JSON.stringify({ archiveRecords: [], items: [], job: { id: 'job-x' }, logs: [{ id: 'l1', time: '10:00', level: 'info', message: 'form' }], mutatedItems: [], summary: { jobId: 'job-x', matched: 0, archived: 0, edited: 0, deleted: 0, skipped: 0, dryRun: true } });
    await rawRequest(api.port, { method: 'POST', path: '/api/job-runs', headers: { host: `127.0.0.1:${api.port}`, 'content-type': 'text/plain' }, body });
    const afterwards = await api.call('GET', '/api/job-logs?limit=1000');
    assert.deepEqual(afterwards.json.logs, before.json.logs);
  });
});

describe('cross-origin requests from the app', () => {
  it('answers the preflight of the app origin only', async () => {
    const preflight = (/** @type {string} */ origin) => rawRequest(api.port, {
      method: 'OPTIONS',
      path: '/api/reddit/edit',
      headers: { host: `127.0.0.1:${api.port}`, origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type' },
    });
    const ok = await preflight(APP_ORIGIN);
    assert.equal(ok.status, 204);
    assert.equal(ok.headers['access-control-allow-origin'], APP_ORIGIN);
    assert.match(String(ok.headers['access-control-allow-headers']), /content-type/i);
    assert.match(String(ok.headers['access-control-allow-methods']), /POST/);
    const other = await preflight('http://127.0.0.1:5173');
    assert.equal(other.status, 403);
    assert.equal(other.headers['access-control-allow-origin'], undefined);
  });

  it('names the app origin on answers to it', async () => {
    const answer = await api.call('GET', '/api/reddit/config');
    assert.equal(answer.headers['access-control-allow-origin'], APP_ORIGIN);
  });
});

describe('endpoints', () => {
  it('answers the health probe with a compact ok', async () => {
    const answer = await rawRequest(api.port, { path: '/api/health', headers: { host: `127.0.0.1:${api.port}`, connection: 'close' } });
    assert.equal(answer.status, 200);
    assert.ok(answer.text.includes('"ok":true'), answer.text);
  });

  const failures = [
    { method: 'GET', path: '/api/nowhere', status: 404 },
    { method: 'GET', path: '/api/reddit/edit', status: 405 },
    { method: 'GET', path: '/api/archive?limit=abc', status: 400 },
    { method: 'GET', path: '/api/archive?limit=0', status: 400 },
    { method: 'GET', path: '/api/reddit/items', status: 401 },
    { method: 'POST', path: '/api/reddit/edit', status: 400 },
    { method: 'POST', path: '/api/discord/delete', status: 501 },
    { method: 'GET', path: '/api/discord/items?guildId=1', status: 501 },
    { method: 'POST', path: '/api/auth/discord/start', status: 501 },
  ];
  for (const { method, path, status } of failures) {
    it(`answers ${method} ${path} with ${status} and a sentence`, async () => {
      const answer = await api.call(method, path);
      assert.equal(answer.status, status);
      assert.match(answer.json.error, /^[A-Z].*\.$/);
    });
  }

  it('answers an unreadable request address with a 400 and keeps running', async () => {
    const answer = await rawRequest(api.port, { path: 'http://[', headers: { host: `127.0.0.1:${api.port}` } });
    assert.equal(answer.status, 400);
    assert.equal((await api.call('GET', '/api/health')).status, 200);
  });

  it('says honestly that Discord is not set up', async () => {
    const status = await api.call('GET', '/api/discord/status');
    assert.deepEqual({ ...status.json, message: undefined }, { botTokenConfigured: false, account: null, guilds: [], message: undefined });
    assert.equal((await api.call('GET', '/api/local-browser/discord/status')).json.available, false);
    assert.equal((await api.call('GET', '/api/discord/config')).json.configured, false);
  });

  it('logs one line per request with method, path, status and time, and no query', async () => {
    await api.call('GET', '/api/archive?limit=7');
    const line = await api.logLine((entry) => entry.startsWith('GET /api/archive 200'));
    assert.match(String(line), /^GET \/api\/archive 200 \d+(\.\d+)?ms$/);
  });
});
