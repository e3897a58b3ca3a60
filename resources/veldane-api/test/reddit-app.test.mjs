// The Reddit app Veldane signs in with: where its id comes from, setting it from the window,
// what changing it does to a sign-in, and Reddit refusing it.
import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { rawRequest, signIn, startApi, startSampleReddit } from './helpers.mjs';

const APP_A = 'first-app-id-0001';
const APP_B = 'second_app_id_0002';
const APP_REFUSED = 'Reddit does not accept this app id. Check it on reddit.com/prefs/apps, or ask Reddit to approve the app.';
const JSON_TYPE = { 'content-type': 'application/json; charset=UTF-8' };

/** @param {string} dir @param {string} clientId */
function writeAppFile(dir, clientId) {
  writeFileSync(join(dir, 'reddit-app.json'), JSON.stringify({ clientId }));
}

const temporaryDir = () => mkdtempSync(join(tmpdir(), 'veldane-app-test-'));

/**
 * The service against this sample Reddit with no client id from the environment.
 * @param {import('./helpers.mjs').SampleReddit} sample
 * @param {Record<string, string>} [env]
 */
function startWithoutEnvApp(sample, env = {}) {
  return startApi({ sample, env: { VELDANE_REDDIT_CLIENT_ID: '', VELDANE_SYSTEM_CONFIG_DIR: temporaryDir(), ...env } });
}

/** @param {import('./helpers.mjs').SampleReddit} sample @param {number} before */
async function revocationsAfter(sample, before) {
  for (let attempt = 0; attempt < 50 && sample.stats().revocations === before; attempt += 1) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return sample.stats().revocations - before;
}

describe('where the client id comes from', () => {
  /** @type {import('./helpers.mjs').SampleReddit} */
  let sample;
  before(async () => { sample = await startSampleReddit({ itemCount: 5 }); });
  after(() => sample.close());

  const cases = [
    { name: 'nothing', env: false, user: false, system: false, clientId: '', source: null },
    { name: 'the system file alone', env: false, user: false, system: true, clientId: 'system-app-id-0003', source: 'system' },
    { name: 'the user file before the system file', env: false, user: true, system: true, clientId: 'user-app-id-00004', source: 'user' },
    { name: 'the environment before both files', env: true, user: true, system: true, clientId: 'env-app-id-000005', source: 'environment' },
  ];
  for (const { name, env, user, system, clientId, source } of cases) {
    it(`takes ${name}`, async () => {
      const dataDir = temporaryDir();
      const systemDir = temporaryDir();
      if (user) writeAppFile(dataDir, 'user-app-id-00004');
      if (system) writeAppFile(systemDir, 'system-app-id-0003');
      const api = await startApi({
        sample,
        dataDir,
        env: { VELDANE_REDDIT_CLIENT_ID: env ? 'env-app-id-000005' : '', VELDANE_SYSTEM_CONFIG_DIR: systemDir },
      });
      try {
        const config = (await api.call('GET', '/api/reddit/config')).json;
        assert.deepEqual([config.clientId, config.source, config.configured], [clientId, source, clientId !== '']);
        const start = await api.call('POST', '/api/auth/reddit/start');
        if (clientId) assert.equal(new URL(start.json.url).searchParams.get('client_id'), clientId);
        else assert.equal(start.status, 400);
      } finally {
        await api.stop();
        rmSync(dataDir, { recursive: true, force: true });
      }
    });
  }

  it('says whether it talks to reddit.com or another Reddit', async () => {
    const real = await startApi({ env: { VELDANE_SYSTEM_CONFIG_DIR: temporaryDir() } });
    const other = await startApi({ sample });
    try {
      const realConfig = (await real.call('GET', '/api/reddit/config')).json;
      assert.deepEqual([realConfig.redditHost, realConfig.sample], ['www.reddit.com', false]);
      const otherConfig = (await other.call('GET', '/api/reddit/config')).json;
      assert.deepEqual([otherConfig.redditHost, otherConfig.sample], [new URL(sample.url).host, true]);
    } finally {
      await real.stop();
      await other.stop();
    }
  });
});

describe('setting the app from the window', () => {
  /** @type {import('./helpers.mjs').SampleReddit} */
  let sample;
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => {
    sample = await startSampleReddit({ itemCount: 5 });
    api = await startWithoutEnvApp(sample);
  });
  after(async () => {
    await api.stop();
    await sample.close();
  });

  it('refuses what does not look like a client id, and changes nothing', async () => {
    const refused = [undefined, null, 42, ['abcdefghijklmn'], '', '   ', 'abcdefghijklm', 'a'.repeat(31), 'abcdefg hijklmn', 'abcdefghijklmn.', 'abcdefghijklmñ', 'abcdefghijklmn\n1'];
    for (const clientId of refused) {
      const answer = await api.call('PUT', '/api/reddit/app', { clientId });
      assert.equal(answer.status, 400, JSON.stringify(clientId));
      assert.deepEqual(answer.json, { error: 'This does not look like a Reddit client id.', code: 'bad_request' });
    }
    assert.equal((await api.call('GET', '/api/reddit/config')).json.configured, false);
    assert.ok(!readdirSync(api.dir).some((name) => name.startsWith('reddit-app')));
  });

  it('saves a trimmed id readable by its owner alone, answers the new config and uses it at once', async () => {
    const saved = await api.call('PUT', '/api/reddit/app', { clientId: `  ${'a'.repeat(14)}\t` });
    assert.equal(saved.status, 200, saved.text);
    assert.deepEqual(saved.json, (await api.call('GET', '/api/reddit/config')).json);
    assert.deepEqual([saved.json.clientId, saved.json.source, saved.json.configured, saved.json.loginReady], ['a'.repeat(14), 'user', true, true]);
    assert.equal(saved.json.redirectUri, `http://127.0.0.1:${api.port}/api/auth/reddit/callback`);
    const file = join(api.dir, 'reddit-app.json');
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { clientId: 'a'.repeat(14) });
    assert.equal(statSync(file).mode & 0o777, 0o600);
    const start = await api.call('POST', '/api/auth/reddit/start');
    assert.equal(new URL(start.json.url).searchParams.get('client_id'), 'a'.repeat(14));
  });

  it('replaces the file in one step: a new file in its place, nothing left beside it', async () => {
    const file = join(api.dir, 'reddit-app.json');
    writeFileSync(file, JSON.stringify({ clientId: APP_A }), { mode: 0o644 });
    const before = statSync(file).ino;
    assert.equal((await api.call('PUT', '/api/reddit/app', { clientId: APP_B })).json.clientId, APP_B);
    const after = statSync(file);
    assert.notEqual(after.ino, before, 'renamed over the old file, not written into it');
    assert.equal(after.mode & 0o777, 0o600);
    assert.deepEqual(readdirSync(api.dir).filter((name) => name.startsWith('reddit-app')), ['reddit-app.json']);
  });

  it('needs the caller token, and its preflight allows PUT and DELETE', async () => {
    const headers = { ...api.appHeaders() };
    delete headers['x-veldane-token'];
    const answer = await rawRequest(api.port, { method: 'PUT', path: '/api/reddit/app', headers, body: JSON.stringify({ clientId: APP_A }) });
    assert.equal(answer.status, 401);
    const removal = await rawRequest(api.port, { method: 'DELETE', path: '/api/reddit/app', headers });
    assert.equal(removal.status, 401);
    assert.equal((await api.call('GET', '/api/reddit/config')).json.clientId, APP_B);
    const preflight = await rawRequest(api.port, { method: 'OPTIONS', path: '/api/reddit/app', headers: { host: headers.host, origin: headers.origin } });
    assert.match(String(preflight.headers['access-control-allow-methods']), /PUT, DELETE/);
  });

  it('removes the user\'s id with DELETE, falling back to nothing', async () => {
    const removed = await api.call('DELETE', '/api/reddit/app');
    assert.equal(removed.status, 200);
    assert.deepEqual([removed.json.configured, removed.json.source, removed.json.clientId], [false, null, '']);
    assert.ok(!readdirSync(api.dir).includes('reddit-app.json'));
  });
});

describe('changing the app of a sign-in', () => {
  /** @type {import('./helpers.mjs').SampleReddit} */
  let sample;
  /** @type {import('./helpers.mjs').Api} */
  let api;
  // Only the first app is known to this Reddit, so only a revocation made with it counts.
  before(async () => {
    sample = await startSampleReddit({ itemCount: 5, clientId: APP_A });
    api = await startWithoutEnvApp(sample);
  });
  after(async () => {
    await api.stop();
    await sample.close();
  });

  it('keeps the sign-in when the same id is saved again', async () => {
    await api.call('PUT', '/api/reddit/app', { clientId: APP_A });
    assert.equal((await signIn(api, sample)).searchParams.get('result'), 'connected');
    await api.call('PUT', '/api/reddit/app', { clientId: APP_A });
    assert.equal((await api.call('GET', '/api/reddit/status')).json.connected, true);
  });

  it('signs out first when the id is replaced, revoking with the old id', async () => {
    const revokedBefore = sample.stats().revocations;
    const replaced = await api.call('PUT', '/api/reddit/app', { clientId: APP_B });
    assert.equal(replaced.json.clientId, APP_B);
    assert.equal((await api.call('GET', '/api/reddit/status')).json.connected, false);
    assert.equal(await revocationsAfter(sample, revokedBefore), 1);
  });

  it('signs out when the id is removed, and a sign-in begun for the old app cannot finish', async () => {
    await api.call('PUT', '/api/reddit/app', { clientId: APP_A });
    await signIn(api, sample);
    const begun = await api.call('POST', '/api/auth/reddit/start');
    const revokedBefore = sample.stats().revocations;
    await api.call('DELETE', '/api/reddit/app');
    assert.equal((await api.call('GET', '/api/reddit/status')).json.connected, false);
    assert.equal(await revocationsAfter(sample, revokedBefore), 1);
    const state = new URL(begun.json.url).searchParams.get('state');
    const late = await api.visit(`http://127.0.0.1:${api.port}/api/auth/reddit/callback?state=${state}&code=anything`);
    assert.match(String(late.headers.location), /result=expired$/);
  });

  it('is refused while VELDANE_REDDIT_CLIENT_ID sets the id', async () => {
    const fixed = await startApi({ sample, env: { VELDANE_REDDIT_CLIENT_ID: APP_A } });
    try {
      for (const [method, body] of [['PUT', { clientId: APP_B }], ['DELETE', undefined]]) {
        const answer = await fixed.call(String(method), '/api/reddit/app', body);
        assert.equal(answer.status, 409);
        assert.equal(answer.json.error, 'Set by VELDANE_REDDIT_CLIENT_ID while Veldane runs.');
      }
      const config = (await fixed.call('GET', '/api/reddit/config')).json;
      assert.deepEqual([config.clientId, config.source], [APP_A, 'environment']);
    } finally {
      await fixed.stop();
    }
  });
});

describe('Reddit refusing the app', () => {
  it('says so when the token exchange refuses the client id, until another id is saved', async () => {
    const sample = await startSampleReddit({ itemCount: 5, refusedClientIds: [APP_A] });
    const api = await startWithoutEnvApp(sample);
    try {
      await api.call('PUT', '/api/reddit/app', { clientId: APP_A });
      const completion = await signIn(api, sample);
      assert.equal(completion.searchParams.get('result'), 'app_refused');
      const session = await api.call('POST', '/api/local-browser/reddit/session-status', { accountKey: 'default' });
      assert.equal(session.json.message, APP_REFUSED);
      assert.equal((await api.call('GET', '/api/reddit/config')).json.appRefused, true);
      assert.match((await api.visit(completion.toString())).text, /Reddit does not accept this app id\./);

      assert.equal((await api.call('PUT', '/api/reddit/app', { clientId: APP_B })).json.appRefused, false);
      assert.equal((await signIn(api, sample)).searchParams.get('result'), 'connected');
    } finally {
      await api.stop();
      await sample.close();
    }
  });

  it('tells a refused app from a refused code by what Reddit answers', async () => {
    const sample = await startSampleReddit({ itemCount: 5 });
    const api = await startApi({ sample });
    try {
      const cases = [
        { answer: { status: 401, headers: JSON_TYPE, body: { error: 'invalid_client' } }, result: 'app_refused' },
        { answer: { status: 400, headers: JSON_TYPE, body: { error: 'unauthorized_client' } }, result: 'app_refused' },
        { answer: { status: 200, headers: JSON_TYPE, body: { error: 'invalid_client' } }, result: 'app_refused' },
        { answer: { status: 401, headers: JSON_TYPE, body: { message: 'Unauthorized', error: 401 } }, result: 'app_refused' },
        { answer: { status: 200, headers: JSON_TYPE, body: { error: 'invalid_grant' } }, result: 'error' },
        { answer: { status: 400, headers: JSON_TYPE, body: { error: 'invalid_grant' } }, result: 'error' },
      ];
      for (const { answer, result } of cases) {
        await api.call('POST', '/api/reddit/disconnect', {});
        sample.playBack('POST /api/v1/access_token', answer);
        const completion = await signIn(api, sample);
        assert.equal(completion.searchParams.get('result'), result, JSON.stringify(answer));
        const message = (await api.call('POST', '/api/local-browser/reddit/session-status', { accountKey: 'default' })).json.message;
        assert.equal(message, result === 'app_refused' ? APP_REFUSED : 'Reddit did not accept the sign-in. Start the Reddit sign-in again.');
        assert.equal((await api.call('GET', '/api/reddit/config')).json.appRefused, result === 'app_refused');
        // A new sign-in starts without the mark.
        if (result === 'app_refused') assert.equal((await signIn(api, sample)).searchParams.get('result'), 'connected');
      }
    } finally {
      await api.stop();
      await sample.close();
    }
  });
});
