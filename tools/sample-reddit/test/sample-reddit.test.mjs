// The sample Reddit must behave like Reddit where Veldane depends on it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { generateThings } from '../data.mjs';
import { startSampleReddit } from '../server.mjs';

/** @type {Awaited<ReturnType<typeof startSampleReddit>>} */
let sample;
let token = '';
before(async () => {
  sample = await startSampleReddit({ allowance: 30, windowSeconds: 600 });
  const redirect = 'http://127.0.0.1:1/callback';
  const decided = await fetch(`${sample.url}/api/v1/authorize`, {
    method: 'POST',
    body: new URLSearchParams({ client_id: 'c', redirect_uri: redirect, state: 's1', scope: 'identity', authorize: 'Allow' }),
    redirect: 'manual',
  });
  const code = new URL(String(decided.headers.get('location'))).searchParams.get('code') ?? '';
  const grant = await fetch(`${sample.url}/api/v1/access_token`, {
    method: 'POST',
    headers: { authorization: `Basic ${Buffer.from('c:').toString('base64')}` },
    body: new URLSearchParams({ grant_type: 'authorization_code', code, redirect_uri: redirect }),
  });
  token = (await grant.json()).access_token;
});
after(() => sample.close());

/** @param {string} path */
const get = (path) => fetch(`${sample.url}${path}`, { headers: { authorization: `bearer ${token}` } });

describe('seeded data', () => {
  it('is the same for the same seed and day', () => {
    assert.deepEqual(generateThings({ seed: 7, now: 1_700_000_000 }), generateThings({ seed: 7, now: 1_700_000_000 }));
  });

  it('gives the user about 1,500 items over three years in a dozen subreddits, some archived or already removed', () => {
    const now = 1_700_000_000;
    const own = generateThings({ now }).filter((t) => t.author === 'sample_user');
    assert.equal(own.length, 1500);
    assert.equal(new Set(own.map((t) => t.subreddit)).size, 12);
    assert.ok(Math.min(...own.map((t) => t.createdUtc)) < now - 2.9 * 365 * 86400);
    assert.ok(own.some((t) => t.archived) && own.some((t) => !t.archived));
    assert.ok(own.some((t) => t.body === 'removed with the veldane app'));
    assert.ok(own.some((t) => t.kind === 't3' && !t.isSelf));
  });
});

describe('the API', () => {
  it('lists at most 1,000 items, following after, newest first', async () => {
    let after = '';
    let count = 0;
    let pages = 0;
    while (pages < 20) {
      const answer = await (await get(`/user/sample_user/overview?limit=100${after ? `&after=${after}` : ''}`)).json();
      count += answer.data.children.length;
      pages += 1;
      if (!answer.data.after) break;
      after = answer.data.after;
    }
    assert.equal(count, 1000);
    assert.equal(pages, 10);
  });

  it('looks up at most 100 fullnames in one info call', async () => {
    const names = [...sample.things.values()].slice(0, 101).map((t) => `${t.kind}_${t.id}`);
    const hundred = await (await get(`/api/info?id=${names.slice(0, 100).join(',')}`)).json();
    assert.equal(hundred.data.children.length, 100);
    assert.equal((await get(`/api/info?id=${names.join(',')}`)).status, 400);
  });

  it('reports its allowance and answers 429 past it', async () => {
    let last = await get('/api/v1/me');
    for (let i = 0; i < 30 && last.headers.get('x-ratelimit-remaining') !== '0.0'; i += 1) {
      assert.equal(last.status, 200);
      last = await get('/api/v1/me');
    }
    assert.equal(last.headers.get('x-ratelimit-used'), '30');
    assert.ok(Number(last.headers.get('x-ratelimit-reset')) > 0);
    assert.equal((await get('/api/v1/me')).status, 429);
    assert.equal(sample.stats().rejected, 1);
  });

  it('refuses requests without a valid token', async () => {
    assert.equal((await fetch(`${sample.url}/api/v1/me`)).status, 401);
  });

  it('only sends the user back to a loopback address', async () => {
    const page = await fetch(`${sample.url}/api/v1/authorize?client_id=c&response_type=code&state=s&redirect_uri=${encodeURIComponent('https://evil.example/cb')}&scope=read`);
    assert.equal(page.status, 400);
    const ok = await fetch(`${sample.url}/api/v1/authorize?client_id=c&response_type=code&state=s&redirect_uri=${encodeURIComponent('http://127.0.0.1:1/cb')}&scope=read`);
    const html = await ok.text();
    assert.match(html, />Allow</);
    assert.match(html, />Decline</);
  });
});
