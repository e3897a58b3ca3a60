// Only the app may use the service: caller token, host, origin, body type and size, malformed input.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { readFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { BODY_LIMIT_BYTES, CODE_PASSES } from '../contract.mjs';
import { NO_TOKEN_NOTE } from '../server/app.mjs';
import { BUSY, SMALL_BODY_BYTES, mergeRoutes } from '../server/http-kit.mjs';
import { APP_ORIGIN, rawRequest, startApi } from './helpers.mjs';

/** @type {import('./helpers.mjs').Api} */
let api;
before(async () => { api = await startApi(); });
after(() => api.stop());

describe('who may call the service', () => {
  const appHeaders = () => api.appHeaders();
  const jobRun = JSON.stringify({ archiveRecords: [], items: [], job: { id: 'job-local-001' }, logs: [], mutatedItems: [], summary: { jobId: 'job-local-001', matched: 0, archived: 0, edited: 0, deleted: 0, skipped: 0, dryRun: true } });

  const cases = [
    { name: 'the app from its origin', headers: () => appHeaders(), body: jobRun, status: 200 },
    { name: 'localhost as the host name', headers: () => ({ ...appHeaders(), host: `localhost:${api.port}` }), body: jobRun, status: 200 },
    { name: 'no origin (the shell)', headers: () => ({ ...appHeaders(), origin: undefined }), body: jobRun, status: 200 },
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
    { name: '20,000 levels of nesting', headers: () => appHeaders(), body: `{"job":${'['.repeat(20_000)}${']'.repeat(20_000)}}`, status: 400 },
    { name: 'brackets inside a text, which do not nest', headers: () => appHeaders(), body: jobRun.replace('"job-local-001"}', `"job-local-001","note":"${'[{'.repeat(100)}"}`), status: 200 },
    { name: 'a body over the limit', headers: () => appHeaders(), body: Buffer.alloc(BODY_LIMIT_BYTES + 10, 32), status: 413 },
  ];

  for (const testCase of cases) {
    it(`answers ${testCase.status} to ${testCase.name}`, async (t) => {
      if (testCase.skip?.()) return t.skip('the service happens to run on that port');
      const headers = Object.fromEntries(Object.entries(testCase.headers()).filter(([, value]) => value !== undefined));
      const answer = await rawRequest(api.port, { method: 'POST', path: '/api/job-runs', headers: /** @type {Record<string, string>} */ (headers), body: testCase.body });
      assert.equal(answer.status, testCase.status, answer.text);
      if (testCase.status !== 200 && !testCase.plain) {
        assert.match(answer.json?.error ?? '', /^[A-Z].*\.$/, 'a plain sentence');
        assert.match(answer.json?.code ?? '', /^[a-z_]+$/, 'a code');
      }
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

describe('the caller token', () => {
  const request = (/** @type {string} */ method, /** @type {string} */ path, /** @type {string | undefined} */ token) => rawRequest(api.port, {
    method,
    path,
    headers: { ...api.appHeaders(), 'x-veldane-token': token ?? '' },
    body: method === 'POST' ? '{}' : undefined,
  });
  const cases = [
    { name: 'no token', token: undefined, path: '/api/reddit/status', status: 401 },
    { name: 'a wrong token of the same length', token: () => api.token.replace(/./, (c) => (c === 'a' ? 'b' : 'a')), path: '/api/reddit/status', status: 401 },
    { name: 'the token with more after it', token: () => `${api.token}0`, path: '/api/archive', status: 401 },
    { name: 'no token, to an endpoint that does not exist', token: undefined, path: '/api/nowhere', status: 401 },
    { name: 'no token, to the sign-out', token: undefined, path: '/api/reddit/disconnect', method: 'POST', status: 401 },
    { name: 'the right token', token: () => api.token, path: '/api/reddit/status', status: 200 },
    { name: 'no token, to the health probe', token: undefined, path: '/api/health', status: 200 },
    { name: 'no token, to the sign-in completion page', token: undefined, path: '/api/auth/reddit/complete?result=error', status: 200 },
  ];
  for (const { name, token, path, method = 'GET', status } of cases) {
    it(`answers ${status} to ${name}`, async () => {
      const answer = await request(method, path, typeof token === 'function' ? token() : token);
      assert.equal(answer.status, status, answer.text);
      if (status === 401) assert.equal(answer.json.code, 'unauthorized');
    });
  }

  it('lets Reddit\'s redirect reach the sign-in callback without it', async () => {
    const answer = await rawRequest(api.port, { path: '/api/auth/reddit/callback?state=unknown&code=x', headers: { host: `127.0.0.1:${api.port}` } });
    assert.equal(answer.status, 302);
  });

  it('never shows the token in a log line or an answer', () => {
    assert.ok(!api.transcript().includes(api.token));
  });

  it('is not asked for, and the log says so, when the service runs without one', async () => {
    const open = await startApi({ env: { VELDANE_API_TOKEN: '' } });
    try {
      assert.equal((await open.call('GET', '/api/reddit/status')).status, 200);
      assert.equal(await open.logLine((line) => line === NO_TOKEN_NOTE), NO_TOKEN_NOTE);
    } finally {
      await open.stop();
    }
    assert.equal(await api.logLine((line) => line === NO_TOKEN_NOTE), undefined);
  });

  it('refuses to start with a token too short to be a secret', async () => {
    await assert.rejects(startApi({ env: { VELDANE_API_TOKEN: 'abc123' } }), /at least 32 characters/);
  });
});

describe('large bodies at once', () => {
  const MIB = 1024 * 1024;
  // Reaches the handler only after its body is read, and changes nothing signed out.
  const PATH = '/api/reddit/sweep/cancel';
  /** @param {number} bytes */
  const jsonOf = (bytes) => Buffer.from(`{"pad":"${'x'.repeat(bytes - 10)}"}`);

  /** A body that says it is this long and stops arriving after its first bytes. */
  function heldBody(bytes = 31 * MIB) {
    const req = httpRequest({ host: '127.0.0.1', port: api.port, method: 'POST', path: PATH, headers: { ...api.appHeaders(), 'content-length': String(bytes) } });
    req.on('error', () => {});
    req.write('{"pad":"');
    return req;
  }

  /** @param {boolean} declared whether the body's length is given */
  const send = (declared, bytes = 3 * MIB) => {
    const body = jsonOf(bytes);
    return rawRequest(api.port, { method: 'POST', path: PATH, headers: { ...api.appHeaders(), ...(declared ? { 'content-length': String(body.length) } : {}) }, body });
  };

  /** @param {(answer: import('./helpers.mjs').Answer) => boolean} test */
  async function sendUntil(test) {
    for (let attempt = 0; attempt < 100; attempt += 1) {
      const answer = await send(true);
      if (test(answer)) return answer;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    throw new Error('the service never got there');
  }

  it('refuses a body beyond 64 MiB in flight as busy, and takes it again once the others are done', async () => {
    const held = [heldBody(), heldBody()];
    try {
      for (const declared of [true, false]) {
        const answer = declared ? await sendUntil((a) => a.status === 503) : await send(false);
        assert.equal(answer.status, 503, `${declared ? 'declared' : 'unknown'} length: ${answer.text}`);
        assert.deepEqual(answer.json, { error: BUSY, code: 'busy' });
        assert.equal(answer.headers['retry-after'], '1');
      }
      assert.equal((await send(true, 100)).json?.code, 'sign_in_again', 'a small body still gets through');
    } finally {
      for (const req of held) req.destroy();
    }
    assert.equal((await sendUntil((a) => a.status !== 503)).json?.code, 'sign_in_again', 'a body is read once room is made');
  });

  it('never refuses a body under 64 KiB as busy, even when stalled uploads declare all the room', async () => {
    const held = [heldBody(BODY_LIMIT_BYTES), heldBody(BODY_LIMIT_BYTES)];
    try {
      await sendUntil((a) => a.status === 503);
      for (const bytes of [100, SMALL_BODY_BYTES - 1]) {
        for (const declared of [true, false]) {
          assert.equal((await send(declared, bytes)).json?.code, 'sign_in_again', `${bytes} bytes, ${declared ? 'declared' : 'unknown'} length`);
        }
      }
      assert.equal((await send(true, SMALL_BODY_BYTES)).json?.code, 'busy', 'a body of 64 KiB counts');
    } finally {
      for (const req of held) req.destroy();
    }
  });
});

describe('cross-origin requests from the app', () => {
  it('answers the preflight of the app origin only', async () => {
    const preflight = (/** @type {string} */ origin) => rawRequest(api.port, {
      method: 'OPTIONS',
      path: '/api/reddit/edit',
      headers: { host: `127.0.0.1:${api.port}`, origin, 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type,x-veldane-token' },
    });
    const ok = await preflight(APP_ORIGIN);
    assert.equal(ok.status, 204, 'a preflight carries no token');
    assert.equal(ok.headers['access-control-allow-origin'], APP_ORIGIN);
    assert.match(String(ok.headers['access-control-allow-headers']), /content-type/i);
    assert.match(String(ok.headers['access-control-allow-headers']), /x-veldane-token/i);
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
    { method: 'GET', path: '/api/nowhere', status: 404, code: 'not_found' },
    { method: 'GET', path: '/api/reddit/edit', status: 405, code: 'not_found' },
    { method: 'GET', path: '/api/archive?limit=abc', status: 400, code: 'bad_request' },
    { method: 'GET', path: '/api/archive?limit=0', status: 400, code: 'bad_request' },
    { method: 'GET', path: '/api/reddit/items', status: 401, code: 'sign_in_again' },
    { method: 'GET', path: '/api/reddit/items?type=constructor', status: 400, code: 'bad_request' },
    { method: 'GET', path: '/api/reddit/items?type=__proto__', status: 400, code: 'bad_request' },
    { method: 'POST', path: '/api/reddit/edit', status: 400, code: 'bad_request' },
    { method: 'POST', path: '/api/discord/delete', status: 501, code: 'not_supported' },
    { method: 'GET', path: '/api/discord/items?guildId=1', status: 501, code: 'not_supported' },
    { method: 'POST', path: '/api/auth/discord/start', status: 501, code: 'not_supported' },
  ];
  for (const { method, path, status, code } of failures) {
    it(`answers ${method} ${path} with ${status}, a sentence and a code`, async () => {
      const answer = await api.call(method, path);
      assert.equal(answer.status, status);
      assert.match(answer.json.error, /^[A-Z].*\.$/);
      assert.equal(answer.json.code, code);
    });
  }

  it('refuses at start a route that two tables define', () => {
    const health = () => ({ ok: true });
    assert.deepEqual(Object.keys(mergeRoutes({ 'GET /a': health }, { 'POST /a': health, 'GET /b': health })), ['GET /a', 'POST /a', 'GET /b']);
    assert.throws(() => mergeRoutes({ 'GET /a': health }, { 'GET /b': health }, { 'GET /a': () => ({}) }), { message: 'The route "GET /a" is defined twice.' });
  });

  it('documents every error code, and whether it passes, as the contract holds them', () => {
    const text = readFileSync(new URL('../API.md', import.meta.url), 'utf8');
    const rows = text.matchAll(/^\| `([a-z_]+)` \| [^|]+ \| [^|]+ \| (\*\*yes\*\*|no) \|$/gm);
    assert.deepEqual(Object.fromEntries([...rows].map(([, code, passes]) => [code, passes !== 'no'])), CODE_PASSES);
  });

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
