// Reddit sign-in both ways, its failures, disconnecting, and secrets never leaving the service.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { createRedditApp } from '../server/reddit-app.mjs';
import { createSignIn } from '../server/sign-in.mjs';
import { answerAuthorizePage, rawRequest, signIn, startApi, startSampleReddit } from './helpers.mjs';

/**
 * Why the last sign-in did not finish, as the service tells the app.
 * @param {import('./helpers.mjs').Api} api
 */
async function signInMessage(api) {
  return String((await api.call('POST', '/api/local-browser/reddit/session-status', { accountKey: 'default' })).json.message);
}

/** @type {import('./helpers.mjs').SampleReddit} */
let sample;
before(async () => { sample = await startSampleReddit({ itemCount: 50 }); });
after(() => sample.close());

describe('sign-in through the app window', () => {
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => { api = await startApi({ sample }); });
  after(() => api.stop());

  it('starts with an authorize address for an installed app and a completion prefix', async () => {
    const start = await api.call('POST', '/api/auth/reddit/start');
    assert.equal(start.status, 200);
    assert.equal(start.json.provider, 'reddit');
    assert.equal(start.json.title, 'Sign in to Reddit');
    const url = new URL(start.json.url);
    assert.equal(url.origin, sample.url);
    assert.deepEqual(
      Object.fromEntries([...url.searchParams].filter(([name]) => name !== 'state')),
      {
        client_id: 'test-client',
        response_type: 'code',
        redirect_uri: `http://127.0.0.1:${api.port}/api/auth/reddit/callback`,
        duration: 'permanent',
        scope: 'identity history read edit vote save report',
      },
    );
    assert.ok((url.searchParams.get('state') ?? '').length >= 32);
    assert.deepEqual(start.json.completionPrefixes, [`http://127.0.0.1:${api.port}/api/auth/reddit/complete`]);
  });

  it('refuses Reddit work before sign-in', async () => {
    const items = await api.call('GET', '/api/reddit/items?limit=100&pages=10&type=all');
    assert.equal(items.status, 401);
    assert.equal(items.json.error, 'Sign in to Reddit first.');
    const status = await api.call('GET', '/api/reddit/status');
    assert.equal(status.json.connected, false);
    assert.equal(status.json.account, null);
  });

  it('reports a declined sign-in on the completion address', async () => {
    const completion = await signIn(api, sample, 'Decline');
    assert.equal(completion.searchParams.get('result'), 'declined');
    assert.match(await signInMessage(api), /declined/);
    const status = (await api.call('POST', '/api/local-browser/reddit/session-status', { accountKey: 'default' })).json;
    assert.deepEqual([status.result, status.message], ['declined', 'You declined the Reddit sign-in, so Veldane is not connected.']);
    assert.match((await api.visit(completion.toString())).text, /You declined the Reddit sign-in/);
    assert.equal((await api.call('GET', '/api/reddit/status')).json.connected, false);
  });

  it('refuses a state that is unknown or already used', async () => {
    const start = await api.call('POST', '/api/auth/reddit/start');
    const callback = await answerAuthorizePage(sample, start.json.url, 'Allow');
    const forged = new URL(callback);
    forged.searchParams.set('state', 'made-up');
    const refused = new URL(String((await api.visit(forged.toString())).headers.location));
    assert.equal(refused.searchParams.get('result'), 'expired');
    assert.match((await api.visit(refused.toString())).text, /expired or was already used/);

    const waiting = await api.call('POST', '/api/local-browser/reddit/session-status', { accountKey: 'default' });
    assert.doesNotMatch(waiting.json.message, /expired/, 'a forged state leaves the real sign-in alone');
    const first = new URL(String((await api.visit(callback)).headers.location));
    assert.equal(first.searchParams.get('result'), 'connected');
    const replay = new URL(String((await api.visit(callback)).headers.location));
    assert.equal(replay.searchParams.get('result'), 'expired');
  });

  it('finishes a sign-in whose callback carries Reddit\'s origin', async () => {
    const start = await api.call('POST', '/api/auth/reddit/start');
    const callback = new URL(await answerAuthorizePage(sample, start.json.url, 'Allow'));
    const answer = await rawRequest(api.port, {
      path: `${callback.pathname}${callback.search}`,
      headers: { host: callback.host, origin: 'https://www.reddit.com' },
    });
    assert.match(String(answer.headers.location), /result=connected$/);
    const editFromThere = await rawRequest(api.port, {
      method: 'POST',
      path: '/api/reddit/disconnect',
      headers: { host: callback.host, origin: 'https://www.reddit.com', 'content-type': 'application/json' },
      body: '{}',
    });
    assert.equal(editFromThere.status, 403, 'only the sign-in pages answer other origins');
  });

  it('connects and reports the live account', async () => {
    const completion = await signIn(api, sample);
    assert.equal(completion.toString(), `http://127.0.0.1:${api.port}/api/auth/reddit/complete?result=connected`);
    const page = await api.visit(completion.toString());
    assert.match(page.text, /Reddit is connected/);
    assert.doesNotMatch(page.text, /sample_user/, 'the page needs no token, so it names no account');
    const status = await api.call('GET', '/api/reddit/status');
    assert.equal(status.json.connected, true);
    assert.equal(status.json.username, 'sample_user');
    assert.deepEqual(
      { ...status.json.account, note: undefined },
      { id: 'reddit-live:u/sample_user', service: 'reddit', username: 'sample_user', displayName: 'u/sample_user', status: 'connected', archivedCount: 0, deletedCount: 0, note: undefined },
    );
    assert.match(status.json.account.note, /only until it closes/);
    assert.equal(typeof status.json.rateLimit.remaining, 'number');
  });

  it('shows only a fixed sentence per result code on the completion page, never text from its address', async () => {
    const planted = 'Your account is locked. Call 555-0100 <script>alert(1)</script>';
    /** @type {[string, RegExp][]} */
    const sentences = [
      ['declined', /You declined the Reddit sign-in/],
      ['expired', /expired or was already used/],
      ['app_refused', /Reddit does not accept this app id\. Check it on reddit\.com\/prefs\/apps, or ask Reddit to approve the app\./],
      ['error', /Veldane is not signed in to Reddit\. Start the Reddit sign-in again from Veldane\./],
      ['made-up', /Veldane is not signed in to Reddit\. Start the Reddit sign-in again from Veldane\./],
    ];
    for (const [result, sentence] of sentences) {
      const page = await api.visit(`http://127.0.0.1:${api.port}/api/auth/reddit/complete?result=${result}&message=${encodeURIComponent(planted)}&username=mallory`);
      assert.equal(page.status, 200);
      assert.match(page.text, sentence, result);
      for (const planted of ['locked', '555-0100', 'script', 'alert', 'mallory']) assert.ok(!page.text.includes(planted), `${result} shows "${planted}"`);
    }
  });

  it('revokes the grant that a new sign-in replaces', async () => {
    const revokedBefore = sample.stats().revocations;
    await signIn(api, sample);
    assert.equal((await api.call('GET', '/api/reddit/status')).json.connected, true);
    for (let attempt = 0; attempt < 50 && sample.stats().revocations === revokedBefore; attempt += 1) {
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.equal(sample.stats().revocations, revokedBefore + 1);
  });

  it('disconnects, revokes the token at Reddit and forgets it', async () => {
    const revokedBefore = sample.stats().revocations;
    const answer = await api.call('POST', '/api/reddit/disconnect', {});
    assert.equal(answer.status, 200);
    assert.equal(answer.json.message, 'Disconnected Reddit.');
    assert.equal((await api.call('GET', '/api/reddit/status')).json.connected, false);
    assert.equal((await api.call('GET', '/api/reddit/items')).status, 401);
    assert.equal(sample.stats().revocations, revokedBefore + 1);
  });

  it('never shows a code or token in a log line or an answer', () => {
    const transcript = api.transcript();
    const secrets = sample.issuedSecrets();
    assert.ok(secrets.length >= 4);
    for (const secret of secrets) assert.ok(!transcript.includes(secret), 'a secret leaked');
  });
});

describe('keeping the sign-in fresh', () => {
  it('renews an access token shortly before it expires instead of waiting for a 401', async () => {
    const shortLived = await startSampleReddit({ itemCount: 20, accessTokenSeconds: 30 });
    const api = await startApi({ sample: shortLived });
    try {
      await signIn(api, shortLived);
      assert.equal(shortLived.stats().grants.refresh_token ?? 0, 0);
      const answer = await api.call('GET', '/api/reddit/items?limit=10&pages=1&type=all');
      assert.equal(answer.status, 200);
      assert.equal(shortLived.stats().grants.refresh_token, 1);
      assert.equal(shortLived.stats().requestCounts['GET /user/{name}/overview'], 1, 'no call was refused first');
    } finally {
      await api.stop();
      await shortLived.close();
    }
  });
});

describe('where the sign-in is kept', () => {
  it('keeps it in memory only, and says so, when no system keyring answers', async () => {
    // No D-Bus session address reaches the service here, so no secret service can answer.
    const api = await startApi({ sample, env: { VELDANE_TOKEN_STORE: 'keyring' } });
    try {
      await signIn(api, sample);
      const status = await api.call('GET', '/api/reddit/status');
      assert.equal(status.json.connected, true);
      assert.equal(status.json.account.note, 'No system keyring answered, so this Reddit sign-in is kept only until Veldane closes.');
    } finally {
      await api.stop();
    }
    const restarted = await startApi({ sample, env: { VELDANE_TOKEN_STORE: 'keyring' } });
    try {
      assert.equal((await restarted.call('GET', '/api/reddit/status')).json.connected, false);
    } finally {
      await restarted.stop();
    }
  });
});

describe('sign-in through the default browser', () => {
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => { api = await startApi({ sample, env: { VELDANE_SIGNIN: 'browser' } }); });
  after(() => api.stop());

  it('is offered only when the settings ask for it', async () => {
    assert.equal((await api.call('GET', '/api/local-browser/status')).json.available, true);
    const other = await startApi({ sample });
    try {
      assert.equal((await other.call('GET', '/api/local-browser/status')).json.available, false);
    } finally {
      await other.stop();
    }
  });

  it('opens a one-time start page for the authorize page, re-opens the same sign-in, and notices when it is done', async () => {
    const opened = await api.call('POST', '/api/local-browser/reddit/open-login', { accountKey: 'default' });
    assert.equal(opened.status, 200);
    assert.equal(opened.json.loginMode, 'trusted-browser');
    assert.equal(typeof opened.json.browser, 'string');
    assert.equal(opened.json.reused, false);
    const again = await api.call('POST', '/api/local-browser/reddit/open-login', { accountKey: 'default' });
    assert.equal(again.json.reused, true);

    const [first, second] = [opened.json.url, again.json.url].map((url) => new URL(url));
    for (const start of [first, second]) {
      assert.match(start.pathname, /^\/api\/auth\/reddit\/go\/[A-Za-z0-9_-]{32}$/);
      assert.equal(start.search, '');
    }
    const [toReddit, toRedditAgain] = await Promise.all([first, second].map((start) => api.visit(start.toString())));
    assert.equal(toReddit.status, 302);
    const authorize = String(toReddit.headers.location);
    assert.equal(new URL(authorize).origin, sample.url);
    assert.equal(toRedditAgain.headers.location, authorize, 'both start pages lead to the one waiting sign-in');
    assert.equal((await api.visit(first.toString())).status, 404, 'a start page works once');
    assert.ok(!(await api.logLine((line) => line.includes('/go/') && !line.includes('/go/*'))), 'no start page id in the log');

    const waiting = await api.call('POST', '/api/local-browser/reddit/session-status', { accountKey: 'default' });
    assert.deepEqual([waiting.json.connected, waiting.json.account], [false, null]);
    assert.match(waiting.json.message, /Waiting for you to finish signing in/);

    const callback = await answerAuthorizePage(sample, authorize, 'Allow');
    await api.visit(callback);
    const done = await api.call('POST', '/api/local-browser/reddit/session-status', { accountKey: 'default' });
    assert.equal(done.json.connected, true);
    assert.equal(done.json.username, 'sample_user');
    assert.equal(done.json.account.id, 'reddit-live:u/sample_user');
  });

  it('hands the browser, and so every process list, an address without the sign-in state', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'veldane-opener-'));
    const argsFile = join(dir, 'args');
    const opener = join(dir, 'opener');
    writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${argsFile}'\n`, { mode: 0o755 });
    const recorded = await startApi({ sample, env: { VELDANE_SIGNIN: 'browser', VELDANE_BROWSER_COMMAND: opener } });
    try {
      await recorded.call('POST', '/api/local-browser/reddit/open-login', { accountKey: 'default' });
      for (let attempt = 0; attempt < 100 && !existsSync(argsFile); attempt += 1) await new Promise((resolve) => setTimeout(resolve, 20));
      const args = readFileSync(argsFile, 'utf8').trim().split('\n');
      assert.equal(args.length, 1);
      assert.match(args[0], new RegExp(`^http://127\\.0\\.0\\.1:${recorded.port}/api/auth/reddit/go/[A-Za-z0-9_-]{32}$`));
      const authorize = new URL(String((await recorded.visit(args[0])).headers.location));
      const state = authorize.searchParams.get('state') ?? '';
      assert.ok(state.length >= 32);
      assert.ok(!args[0].includes(state));
    } finally {
      await recorded.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('lets a start page lead to Reddit only within two minutes', () => {
    let clock = 0;
    const signInWith = createSignIn(/** @type {any} */ ({
      settings: { authBase: 'https://www.reddit.com' },
      app: createRedditApp({ envClientId: 'abcdefghijklmn', dataDir: tmpdir(), systemConfigDir: tmpdir() }),
      serviceOrigin: () => 'http://127.0.0.1:8787',
      now: () => clock,
    }));
    const idOf = (/** @type {string} */ page) => page.slice(page.lastIndexOf('/') + 1);
    const early = idOf(signInWith.beginInBrowser().startPage);
    const late = idOf(signInWith.beginInBrowser().startPage);
    clock = 119_000;
    assert.match(String(signInWith.takeStartPage(early)), /^https:\/\/www\.reddit\.com\/api\/v1\/authorize\?client_id=abcdefghijklmn&/);
    clock = 120_000;
    assert.equal(signInWith.takeStartPage(late), null);
    assert.equal(signInWith.takeStartPage('made-up'), null);
  });

  it('refuses an account key other than the default', async () => {
    const answer = await api.call('POST', '/api/local-browser/reddit/open-login', { accountKey: '../other' });
    assert.equal(answer.status, 400);
  });
});

describe('sign-in without a usable Reddit', () => {
  it('tells how to set up a Reddit app when none is configured', async () => {
    const api = await startApi();
    try {
      const config = await api.call('GET', '/api/reddit/config');
      assert.deepEqual([config.json.configured, config.json.loginReady], [false, false]);
      for (const [path, body] of [['/api/auth/reddit/start', {}], ['/api/local-browser/reddit/open-login', { accountKey: 'default' }]]) {
        const answer = await api.call('POST', String(path), body);
        assert.equal(answer.status, 400);
        assert.equal(answer.json.error, 'Veldane has no Reddit app yet. Paste its client id under "Connect Veldane to Reddit" on the Accounts view.');
      }
    } finally {
      await api.stop();
    }
  });

  it('revokes the new grant when Reddit fails after the code exchange', async () => {
    const api = await startApi({ sample });
    try {
      const revokedBefore = sample.stats().revocations;
      sample.playBack('GET /api/v1/me', { status: 503, headers: { 'content-type': 'text/html; charset=UTF-8' }, body: '<html><body>all of our servers are busy right now</body></html>' });
      const completion = await signIn(api, sample);
      assert.equal(completion.searchParams.get('result'), 'error');
      assert.match(await signInMessage(api), /trouble right now \(status 503\)/);
      assert.equal((await api.call('GET', '/api/reddit/status')).json.connected, false);
      for (let attempt = 0; attempt < 50 && sample.stats().revocations === revokedBefore; attempt += 1) {
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      assert.equal(sample.stats().revocations, revokedBefore + 1);
      const page = await api.visit(`http://127.0.0.1:${api.port}/api/auth/reddit/complete?result=connected`);
      assert.doesNotMatch(page.text, /Reddit is connected/, 'an address alone does not make a sign-in');
      assert.match(page.text, /not signed in to Reddit/);
    } finally {
      await api.stop();
    }
  });

  it('reports Reddit being down while the code is exchanged', async () => {
    const down = await startSampleReddit({ itemCount: 5 });
    const api = await startApi({ sample: down, env: { VELDANE_REDDIT_API_BASE: 'http://127.0.0.1:9' } });
    try {
      const start = await api.call('POST', '/api/auth/reddit/start');
      const callback = await answerAuthorizePage(down, start.json.url, 'Allow');
      await down.close();
      const completion = new URL(String((await api.visit(callback)).headers.location));
      assert.equal(completion.searchParams.get('result'), 'error');
      assert.match(await signInMessage(api), /could not reach Reddit/);
    } finally {
      await api.stop();
    }
  });
});
