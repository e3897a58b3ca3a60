// The sample Reddit must behave like Reddit where Veldane depends on it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { generateThings } from '../data.mjs';
import { startSampleReddit } from '../server.mjs';

const MAIN = join(import.meta.dirname, '..', 'main.mjs');

/** @type {Awaited<ReturnType<typeof startSampleReddit>>} */
let sample;
let token = '';

/** Signs in as the sample user the way Reddit's pages would, and returns the access token. @param {string} url */
async function grantToken(url) {
  const redirect = 'http://127.0.0.1:1/callback';
  const decided = await fetch(`${url}/api/v1/authorize`, {
    method: 'POST',
    body: new URLSearchParams({ client_id: 'c', redirect_uri: redirect, state: 's1', scope: 'identity', authorize: 'Allow' }),
    redirect: 'manual',
  });
  const code = new URL(String(decided.headers.get('location'))).searchParams.get('code') ?? '';
  const grant = await fetch(`${url}/api/v1/access_token`, {
    method: 'POST',
    headers: { authorization: `Basic ${Buffer.from('c:').toString('base64')}` },
    body: new URLSearchParams({ grant_type: 'authorization_code', code, redirect_uri: redirect }),
  });
  return String((await grant.json()).access_token);
}

before(async () => {
  sample = await startSampleReddit({ allowance: 30, windowSeconds: 600 });
  token = await grantToken(sample.url);
});
after(() => sample.close());

/** @param {string} path */
const get = (path) => fetch(`${sample.url}${path}`, { headers: { authorization: `bearer ${token}` } });

/**
 * Deletes these items, then reads them back: the authors Reddit shows afterwards.
 * @param {{ url: string, token: string }} at
 * @param {string[]} names
 */
async function deleteAndReadBack(at, names) {
  const headers = { authorization: `bearer ${at.token}` };
  for (const name of names) {
    const answer = await fetch(`${at.url}/api/del`, { method: 'POST', headers, body: new URLSearchParams({ id: name }) });
    assert.deepEqual([answer.status, await answer.json()], [200, {}]);
  }
  const info = await (await fetch(`${at.url}/api/info?id=${names.join(',')}`, { headers })).json();
  return info.data.children.map((/** @type {any} */ child) => child.data.author);
}

/** @param {number} count */
const ownNames = (count) => [...sample.things.values()]
  .filter((t) => t.author === 'sample_user' && !t.deleted).slice(0, count).map((t) => `${t.kind}_${t.id}`);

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

  it('acknowledges the delete of an item it is told to keep and changes nothing', async () => {
    const [kept, other] = ownNames(2);
    sample.keepOnDelete([kept]);
    assert.deepEqual(await deleteAndReadBack({ url: sample.url, token }, [kept, other]), ['sample_user', '[deleted]']);
  });

  it('takes the items to keep from the command line', async () => {
    const [first, second, third] = ownNames(3);
    const child = spawn(process.execPath, [MAIN, '--keep-on-delete', `${first}, ${second}`], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const [line] = await once(child.stdout.setEncoding('utf8'), 'data');
      const url = String(/http:\/\/127\.0\.0\.1:\d+/.exec(line)?.[0]);
      const authors = await deleteAndReadBack({ url, token: await grantToken(url) }, [first, second, third]);
      assert.deepEqual(authors, ['sample_user', 'sample_user', '[deleted]']);
    } finally {
      child.kill();
    }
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
