// The sample Reddit must behave like Reddit where Veldane depends on it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { request as httpRequest } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { strFromU8, unzipSync } from 'fflate';
import { generateThings, toWire } from '../data.mjs';
import { exportZip, toCsv } from '../export.mjs';
import { startSampleReddit } from '../server.mjs';
import { createAllowance } from '../allowance.mjs';

const MAIN = join(import.meta.dirname, '..', 'main.mjs');

/** @typedef {Awaited<ReturnType<typeof startSampleReddit>>} SampleReddit */

/**
 * Signs in as the sample user the way Reddit's pages would, and returns the token endpoint's answer.
 * @param {string} url @param {string} clientId
 */
async function exchangeCode(url, clientId, scope = 'identity') {
  const redirect = 'http://127.0.0.1:1/callback';
  const decided = await fetch(`${url}/api/v1/authorize`, {
    method: 'POST',
    body: new URLSearchParams({ client_id: clientId, redirect_uri: redirect, state: 's1', scope, authorize: 'Allow' }),
    redirect: 'manual',
  });
  const code = new URL(String(decided.headers.get('location'))).searchParams.get('code') ?? '';
  return fetch(`${url}/api/v1/access_token`, {
    method: 'POST',
    headers: { authorization: `Basic ${Buffer.from(`${clientId}:`).toString('base64')}` },
    body: new URLSearchParams({ grant_type: 'authorization_code', code, redirect_uri: redirect }),
  });
}

/** The sample user's access token. @param {string} url */
async function grantToken(url, scope = 'identity') {
  return String((await (await exchangeCode(url, 'c', scope)).json()).access_token);
}

/** @type {SampleReddit} */
let sample;
let token = '';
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

/**
 * Follows one listing to its end.
 * @param {string} base @param {string} accessToken @param {string} path with its query, if any
 */
async function walkListing(base, accessToken, path) {
  /** @type {string[]} */
  const names = [];
  let after = '';
  let pages = 0;
  do {
    const separator = path.includes('?') ? '&' : '?';
    const answer = await fetch(`${base}${path}${separator}limit=100${after ? `&after=${after}` : ''}`, { headers: { authorization: `bearer ${accessToken}` } });
    assert.equal(answer.status, 200);
    const listing = (await answer.json()).data;
    names.push(...listing.children.map((/** @type {any} */ child) => child.data.name));
    after = listing.after ?? '';
    pages += 1;
  } while (after && pages < 20);
  return { names, pages };
}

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

  it('shows awards, moderator marks and one stickied post in every week, spread over the scores', () => {
    const now = 1_700_000_000;
    const own = generateThings({ now }).filter((t) => t.author === 'sample_user');
    const newest = own.slice(0, 10).map((t) => toWire(t).data);
    assert.ok(newest.some((data) => data.gilded > 0) && newest.some((data) => data.all_awardings.length > 0));
    assert.ok(newest.some((data) => data.distinguished === 'moderator'));
    const stickied = own.filter((t) => toWire(t).data.stickied);
    assert.equal(stickied.length, 1);
    assert.equal(stickied[0]?.kind, 't3');
    const scores = own.map((t) => t.score);
    assert.ok(Math.min(...scores) < 0 && Math.max(...scores) > 300);
  });
});

describe('the API', () => {
  it('lists at most 1,000 items, following after, in pages of up to 100', async () => {
    const { names, pages } = await walkListing(sample.url, token, '/user/sample_user/overview');
    assert.equal(names.length, 1000);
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

  it('takes the number of the user\'s items from the command line, and refuses one that is no count', async () => {
    const child = spawn(process.execPath, [MAIN, '--items', '2500'], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const [line] = await once(child.stdout.setEncoding('utf8'), 'data');
      const url = String(/http:\/\/127\.0\.0\.1:\d+/.exec(line)?.[0]);
      const accessToken = await grantToken(url);
      const reached = new Set();
      for (const listing of ['submitted', 'comments']) {
        for (const sort of ['new', 'top']) for (const name of (await walkListing(url, accessToken, `/user/sample_user/${listing}?sort=${sort}&t=all`)).names) reached.add(name);
      }
      assert.ok(reached.size > 1500, `reached ${reached.size}`);
    } finally {
      child.kill();
    }
    for (const wrong of ['0', 'many', '1.5']) {
      const refused = spawn(process.execPath, [MAIN, '--items', wrong], { stdio: ['ignore', 'ignore', 'pipe'] });
      const [said] = await once(refused.stderr.setEncoding('utf8'), 'data');
      assert.equal((await once(refused, 'exit'))[0], 2);
      assert.match(String(said), /--items takes a whole number/);
    }
  });

  it('shows the authorize page to a client id it is told to refuse, and refuses its token exchange', async () => {
    const refused = 'unapproved-app-12';
    const child = spawn(process.execPath, [MAIN, '--refuse-client', `${refused}, other-refused-id`], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const [line] = await once(child.stdout.setEncoding('utf8'), 'data');
      const url = String(/http:\/\/127\.0\.0\.1:\d+/.exec(line)?.[0]);
      const page = await fetch(`${url}/api/v1/authorize?client_id=${refused}&response_type=code&state=s&redirect_uri=${encodeURIComponent('http://127.0.0.1:1/cb')}&scope=read`);
      assert.equal(page.status, 200);
      const answer = await exchangeCode(url, refused);
      assert.deepEqual([answer.status, await answer.json()], [401, { error: 'invalid_client' }]);
      const accepted = await exchangeCode(url, 'an-approved-app');
      assert.equal(accepted.status, 200);
      assert.equal(typeof (await accepted.json()).refresh_token, 'string');
    } finally {
      child.kill();
    }
  });

  it('takes an edit it is told to ignore with success, listing the item, and keeps its text', async () => {
    const [ignored, edited] = ownNames(40).filter((name) => {
      const thing = sample.things.get(name);
      return thing?.isSelf && !thing.archived && !thing.locked;
    });
    sample.ignoreEdits([ignored]);
    const before = sample.things.get(ignored)?.body;
    const headers = { authorization: `bearer ${token}` };
    for (const name of [ignored, edited]) {
      const answer = await fetch(`${sample.url}/api/editusertext`, { method: 'POST', headers, body: new URLSearchParams({ api_type: 'json', thing_id: name, text: 'replaced' }) });
      const json = await answer.json();
      assert.deepEqual([answer.status, json.json.errors, json.json.data.things[0].data.name], [200, [], name]);
    }
    assert.equal(sample.things.get(ignored)?.body, before);
    assert.equal(sample.things.get(edited)?.body, 'replaced');
  });

  it('leaves an item out of /api/info as often as told, then shows it again', async () => {
    const [left, shown] = ownNames(2);
    sample.leaveOutOfInfo([left], 2);
    const names = async () => (await (await get(`/api/info?id=${left},${shown}`)).json()).data.children.map((/** @type {any} */ c) => c.data.name);
    assert.deepEqual([await names(), await names(), await names()], [[shown], [shown], [left, shown]]);
  });

  it('brings deleted items back and takes every control over HTTP, outside the API\'s sign-in', async () => {
    // Past the items earlier tests told the sample to keep.
    const [back, gone, kept] = ownNames(60).slice(50);
    /** @param {string} control @param {string[]} names */
    const control = async (control, names) => {
      const answer = await fetch(`${sample.url}/_sample/${control}`, { method: 'POST', body: new URLSearchParams({ ids: names.join(',') }) });
      assert.deepEqual([answer.status, await answer.json()], [200, { ok: true, ids: names }]);
    };
    await control('keep-on-delete', [kept]);
    assert.deepEqual(await deleteAndReadBack({ url: sample.url, token }, [back, gone, kept]), ['[deleted]', '[deleted]', 'sample_user']);
    await control('bring-back', [back]);
    const info = await (await get(`/api/info?id=${back},${gone}`)).json();
    assert.deepEqual(info.data.children.map((/** @type {any} */ c) => c.data.author), ['sample_user', '[deleted]']);
    await control('leave-out-of-info', [back]);
    assert.equal((await (await get(`/api/info?id=${back}`)).json()).data.children.length, 0);
    assert.equal((await fetch(`${sample.url}/_sample/bring-back`)).status, 405);
  });

  it('takes the edits to ignore and the items to leave out of /api/info from the command line', async () => {
    const [ignored, left] = ownNames(40).filter((name) => {
      const thing = sample.things.get(name);
      return thing?.isSelf && !thing.archived && !thing.locked;
    });
    const child = spawn(process.execPath, [MAIN, '--ignore-edits', ignored, '--leave-out-of-info', left], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const [line] = await once(child.stdout.setEncoding('utf8'), 'data');
      const url = String(/http:\/\/127\.0\.0\.1:\d+/.exec(line)?.[0]);
      const headers = { authorization: `bearer ${await grantToken(url)}` };
      await fetch(`${url}/api/editusertext`, { method: 'POST', headers, body: new URLSearchParams({ api_type: 'json', thing_id: ignored, text: 'replaced' }) });
      const info = await (await fetch(`${url}/api/info?id=${ignored},${left}`, { headers })).json();
      assert.deepEqual(info.data.children.map((/** @type {any} */ c) => [c.data.name, c.data.body ?? c.data.selftext]), [[ignored, sample.things.get(ignored)?.body]]);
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

  it('with refuseFrom, answers 429 from that request of a window on while reporting room, until the window renews', async () => {
    let clock = 0;
    const limiter = createAllowance({ allowance: 100, windowSeconds: 60, refuseFrom: 3, now: () => clock });
    const taken = () => limiter.take();
    assert.deepEqual([taken().admitted, taken().admitted], [true, true]);
    const refused = taken();
    assert.equal(refused.admitted, false);
    assert.equal(refused.headers['x-ratelimit-remaining'], '98.0');
    assert.equal(taken().admitted, false);
    clock = 60_000;
    assert.equal(taken().admitted, true);
    assert.deepEqual(limiter.stats().perWindow, [2, 1]);
    // Off by default: only the allowance refuses.
    const plain = createAllowance({ allowance: 3, windowSeconds: 60, now: () => 0 });
    assert.deepEqual([1, 2, 3, 4].map(() => plain.take().admitted), [true, true, true, false]);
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

describe('a state file', () => {
  const dir = mkdtempSync(join(tmpdir(), 'sample-state-'));
  const statePath = join(dir, 'sample-reddit.json');
  after(() => rmSync(dir, { recursive: true, force: true }));

  /**
   * A refresh-token grant on a connection of its own: fetch would reuse one to the sample that
   * closed on the same port.
   * @param {string} url @param {string} refreshToken
   * @returns {Promise<{ status: number, json: any }>}
   */
  const refresh = (url, refreshToken) => new Promise((resolve, reject) => {
    const body = new URLSearchParams({ grant_type: 'refresh_token', refresh_token: refreshToken }).toString();
    const headers = { authorization: `Basic ${Buffer.from('c:').toString('base64')}`, 'content-type': 'application/x-www-form-urlencoded' };
    const request = httpRequest(`${url}/api/v1/access_token`, { method: 'POST', headers, agent: false }, (answer) => {
      let text = '';
      answer.on('data', (chunk) => { text += chunk; });
      answer.on('end', () => resolve({ status: answer.statusCode ?? 0, json: JSON.parse(text) }));
    });
    request.on('error', reject);
    request.end(body);
  });

  it('keeps the sign-ins, deletes, edits, port and item dates between starts, and --fresh forgets them', async () => {
    const first = await startSampleReddit({ itemCount: 50, statePath });
    const signIn = await (await exchangeCode(first.url, 'c')).json();
    const own = [...first.things.values()].filter((t) => t.author === 'sample_user' && t.isSelf && !t.archived && !t.locked);
    const [gone, edited] = own.map((t) => `${t.kind}_${t.id}`);
    const headers = { authorization: `bearer ${signIn.access_token}` };
    await fetch(`${first.url}/api/del`, { method: 'POST', headers, body: new URLSearchParams({ id: String(gone) }) });
    await fetch(`${first.url}/api/editusertext`, { method: 'POST', headers, body: new URLSearchParams({ api_type: 'json', thing_id: String(edited), text: 'kept words' }) });
    const created = first.things.get(String(edited))?.createdUtc;
    await first.close();

    const second = await startSampleReddit({ itemCount: 50, statePath });
    try {
      assert.equal(second.url, first.url);
      assert.equal((await refresh(second.url, signIn.refresh_token)).status, 200);
      assert.equal(second.things.get(String(gone))?.deleted, true);
      assert.deepEqual([second.things.get(String(edited))?.body, second.things.get(String(edited))?.createdUtc], ['kept words', created]);
    } finally {
      await second.close();
    }

    const fresh = await startSampleReddit({ itemCount: 50, statePath, fresh: true });
    try {
      assert.equal(fresh.things.get(String(gone))?.deleted, false);
      assert.notEqual(fresh.things.get(String(edited))?.body, 'kept words');
      assert.deepEqual((await refresh(fresh.url, signIn.refresh_token)).json, { error: 'invalid_grant' });
      assert.deepEqual(JSON.parse(readFileSync(statePath, 'utf8')).changed, {});
    } finally {
      await fresh.close();
    }
  });

  it('keeps the votes, saves and hides undone between starts', async () => {
    const first = await startSampleReddit({ itemCount: 20, traces: 12, statePath, fresh: true });
    const signIn = await (await exchangeCode(first.url, 'c', 'identity history save')).json();
    const [saved] = (await walkListing(first.url, signIn.access_token, '/user/sample_user/saved')).names;
    await fetch(`${first.url}/api/unsave`, { method: 'POST', headers: { authorization: `bearer ${signIn.access_token}` }, body: new URLSearchParams({ id: String(saved) }) });
    await first.close();
    const second = await startSampleReddit({ itemCount: 20, traces: 12, statePath });
    try {
      assert.equal(second.markOf(String(saved)).saved, false);
    } finally {
      await second.close();
    }
  });

  it('starts from its seeded items over a file it cannot read, and takes any port when its own is taken', async () => {
    writeFileSync(statePath, '{ not json');
    const blocker = await startSampleReddit({ itemCount: 5 });
    writeFileSync(statePath, JSON.stringify({ version: 1, now: 1_700_000_000, port: blocker.port, changed: {}, refreshTokens: [] }));
    const moved = await startSampleReddit({ itemCount: 5, statePath });
    try {
      assert.notEqual(moved.port, blocker.port);
      assert.equal(JSON.parse(readFileSync(statePath, 'utf8')).port, moved.port);
    } finally {
      await Promise.all([moved.close(), blocker.close()]);
    }
    writeFileSync(statePath, '{ not json');
    const unread = await startSampleReddit({ itemCount: 5, statePath });
    await unread.close();
    assert.equal(JSON.parse(readFileSync(statePath, 'utf8')).version, 1);
  });
});

describe('listings by sort and time window', () => {
  /** @type {SampleReddit} */
  let wide;
  let wideToken = '';
  before(async () => {
    wide = await startSampleReddit({ allowance: 10_000 });
    wideToken = await grantToken(wide.url);
  });
  after(() => wide.close());

  const WINDOWS = ['hour', 'day', 'week', 'month', 'year', 'all'];
  const LISTINGS = ['comments', 'submitted'].flatMap((where) => [
    `${where}?sort=new`, `${where}?sort=hot`,
    ...WINDOWS.flatMap((t) => [`${where}?sort=top&t=${t}`, `${where}?sort=controversial&t=${t}`]),
  ]);

  /** @param {string} name */
  const thingNamed = (name) => wide.things.get(name);

  it('reach every item of an account larger than the cap between them, each stopping at 1,000', async () => {
    const own = [...wide.things.values()].filter((t) => t.author === 'sample_user');
    assert.equal(own.length, 1500);
    const reached = new Set();
    for (const listing of LISTINGS) {
      const { names } = await walkListing(wide.url, wideToken, `/user/sample_user/${listing}`);
      assert.ok(names.length <= 1000, listing);
      assert.equal(new Set(names).size, names.length, `${listing} lists each thing once`);
      for (const name of names) reached.add(name);
    }
    assert.equal(LISTINGS.length, 28);
    assert.equal(reached.size, 1500);
    const comments = own.filter((t) => t.kind === 't1');
    assert.ok(comments.length > 1000, 'the newest comments alone do not reach them all');
  });

  const orders = [
    { sort: 'new', key: (/** @type {any} */ t) => t.createdUtc },
    { sort: 'top', key: (/** @type {any} */ t) => t.score },
    { sort: 'controversial', key: (/** @type {any} */ t) => -Math.abs(t.score) },
  ];
  for (const { sort, key } of orders) {
    it(`orders ${sort} as Reddit does`, async () => {
      const { names } = await walkListing(wide.url, wideToken, `/user/sample_user/comments?sort=${sort}&t=all`);
      const keys = names.map((name) => key(thingNamed(name)));
      assert.deepEqual(keys, [...keys].sort((a, b) => b - a));
    });
  }

  it('keeps a time window to the things of that window, and only for top and controversial', async () => {
    const weekAgo = Date.now() / 1000 - 7 * 86400;
    const week = await walkListing(wide.url, wideToken, '/user/sample_user/submitted?sort=top&t=week');
    assert.ok(week.names.length > 0);
    assert.ok(week.names.every((name) => Number(thingNamed(name)?.createdUtc) >= weekAgo));
    const newest = await walkListing(wide.url, wideToken, '/user/sample_user/submitted?sort=new&t=week');
    assert.ok(newest.names.length > week.names.length);
  });
});

describe('the data export', () => {
  const now = 1_700_000_000;
  const zip = unzipSync(exportZip({ now }));
  /** @param {string} name */
  const rows = (name) => strFromU8(zip[name]).trimEnd().split('\r\n');

  it('holds the account\'s comments and posts in Reddit\'s columns, with bare ids and Reddit\'s dates', () => {
    assert.ok('account_gender.csv' in zip && 'statistics.csv' in zip);
    const [postHeader, ...posts] = rows('posts.csv');
    const [commentHeader, ...comments] = rows('comments.csv');
    assert.equal(postHeader, 'id,permalink,date,ip,subreddit,gildings,title,url,body');
    assert.equal(commentHeader, 'id,permalink,date,ip,subreddit,gildings,link,parent,body,media');
    const own = generateThings({ now }).filter((t) => t.author === 'sample_user');
    const ids = [...posts, ...comments].map((line) => line.split(',')[0]);
    assert.deepEqual(new Set(ids), new Set(own.map((t) => t.id)));
    assert.equal(posts.length, own.filter((t) => t.kind === 't3').length);
    assert.match(posts[0].split(',')[2], /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$/);
  });

  it('quotes fields that hold commas, quotes or line breaks', () => {
    assert.equal(toCsv(['a', 'b', 'c'], [{ a: 'x, y', b: 'say "hi"', c: 'two\nlines' }]), 'a,b,c\r\n"x, y","say ""hi""","two\nlines"\r\n');
  });

  it('gives a comment the permalink the API gives it, and its post as parent', async () => {
    const [header, first] = rows('comments.csv');
    const columns = header.split(',');
    const comment = generateThings({ now }).find((t) => t.id === first.split(',')[0]);
    assert.ok(comment);
    const wire = toWire(comment).data;
    assert.ok(first.includes(`https://www.reddit.com${wire.permalink}`));
    assert.ok(first.includes(`,${comment.linkId},`));
    assert.equal(columns.length, 10);
  });
});

describe('votes, saved and hidden items', () => {
  const ALL_SCOPES = 'identity history read edit vote save report';
  /** @type {SampleReddit} */
  let traced;
  /** @type {SampleReddit} */
  let plain;
  let full = '';
  before(async () => {
    [traced, plain] = await Promise.all([startSampleReddit({ allowance: 10_000, traces: 60 }), startSampleReddit({ allowance: 10_000 })]);
    full = await grantToken(traced.url, ALL_SCOPES);
  });
  after(() => Promise.all([traced.close(), plain.close()]));

  /** @param {string} path @param {string} [accessToken] */
  const listed = async (path, accessToken = full) => (await walkListing(traced.url, accessToken, path)).names;
  /** @param {string} path @param {Record<string, string>} form @param {string} [accessToken] */
  const post = (path, form, accessToken = full) => fetch(`${traced.url}${path}`, {
    method: 'POST', headers: { authorization: `bearer ${accessToken}` }, body: new URLSearchParams(form),
  });
  /** @param {string[]} names */
  const marks = async (names) => {
    const info = await (await fetch(`${traced.url}/api/info?id=${names.join(',')}`, { headers: { authorization: `bearer ${full}` } })).json();
    return info.data.children.map((/** @type {any} */ child) => ({ likes: child.data.likes, saved: child.data.saved, hidden: child.data.hidden }));
  };

  it('leaves the account\'s own items, their ids and their order as they are, and by default lists no traces and shows mature content', async () => {
    /** @param {SampleReddit} at */
    const ownOf = (at) => [...at.things.values()].filter((t) => t.author === 'sample_user').map((t) => `${t.kind}_${t.id}`);
    assert.deepEqual(ownOf(traced), ownOf(plain));
    const plainToken = await grantToken(plain.url, ALL_SCOPES);
    for (const where of ['upvoted', 'downvoted', 'saved', 'hidden']) {
      assert.deepEqual((await walkListing(plain.url, plainToken, `/user/sample_user/${where}`)).names, [], where);
    }
    const headers = { authorization: `bearer ${plainToken}` };
    const info = await (await fetch(`${plain.url}/api/info?id=${ownOf(plain)[0]}`, { headers })).json();
    assert.deepEqual([info.data.children[0].data.likes, info.data.children[0].data.saved, info.data.children[0].data.hidden], [null, false, false]);
    assert.equal((await (await fetch(`${plain.url}/api/v1/me`, { headers })).json()).over_18, true);
  });

  it('lists each trace newest first, hidden ones only posts, and one of the account\'s own comments saved', async () => {
    const lists = Object.fromEntries(await Promise.all(['upvoted', 'downvoted', 'saved', 'hidden'].map(async (where) => [where, await listed(`/user/sample_user/${where}`)])));
    for (const [where, names] of Object.entries(lists)) {
      assert.ok(names.length > 5, where);
      const created = names.map((name) => Number(traced.things.get(name)?.createdUtc));
      assert.deepEqual(created, [...created].sort((a, b) => b - a), `${where} is newest first`);
    }
    assert.ok(lists.hidden.every((name) => name.startsWith('t3_')));
    const ownSaved = lists.saved.filter((name) => traced.things.get(name)?.author === 'sample_user');
    assert.equal(ownSaved.length, 1);
    assert.ok(ownSaved[0].startsWith('t1_'));
    assert.ok(lists.upvoted.some((name) => traced.things.get(name)?.author === 'sample_user'), 'Reddit upvotes what its author wrote');
    assert.ok(lists.upvoted.some((name) => traced.things.get(name)?.archived), 'some votes are on archived things');
    assert.equal((await fetch(`${traced.url}/user/other_user/saved`, { headers: { authorization: `bearer ${full}` } })).status, 403);
  });

  it('takes votes, saves and hides away, keeps votes on archived things, and says so in /api/info', async () => {
    const upvoted = await listed('/user/sample_user/upvoted');
    const archived = upvoted.find((name) => traced.things.get(name)?.archived) ?? '';
    const plain = upvoted.find((name) => !traced.things.get(name)?.archived && traced.things.get(name)?.author !== 'sample_user') ?? '';
    const [downvoted] = await listed('/user/sample_user/downvoted');
    const [saved] = await listed('/user/sample_user/saved');
    const [hiddenA, hiddenB] = await listed('/user/sample_user/hidden');
    for (const [path, form] of /** @type {[string, Record<string, string>][]} */ ([
      ['/api/vote', { id: plain, dir: '0' }], ['/api/vote', { id: archived, dir: '0' }], ['/api/vote', { id: downvoted, dir: '0' }],
      ['/api/unsave', { id: saved }], ['/api/unhide', { id: `${hiddenA},${hiddenB}` }],
    ])) {
      const answer = await post(path, form);
      assert.deepEqual([answer.status, await answer.json()], [200, {}], path);
    }
    const [plainMark, archivedMark, downMark, savedMark, hiddenMark, otherHiddenMark] = await marks([plain, archived, downvoted, saved, hiddenA, hiddenB]);
    assert.deepEqual([plainMark.likes, archivedMark.likes, downMark.likes], [null, true, null]);
    assert.deepEqual([savedMark.saved, hiddenMark.hidden, otherHiddenMark.hidden], [false, false, false]);
    assert.ok(!(await listed('/user/sample_user/upvoted')).includes(plain));
    assert.ok((await listed('/user/sample_user/upvoted')).includes(archived));
    // Only posts can be hidden, and a vote needs its direction.
    assert.equal((await post('/api/unhide', { id: saved.startsWith('t1_') ? saved : 't1_abc' })).status, 400);
    assert.equal((await post('/api/vote', { id: plain })).status, 400);
  });

  it('refuses each change to a sign-in without its scope as Reddit does, and changes nothing', async () => {
    // A sign-in that asks for every scope but is granted only the older ones, as from the command line.
    const older = spawn(process.execPath, [MAIN, '--traces', '--grant-only', 'identity history read edit'], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const [line] = await once(older.stdout.setEncoding('utf8'), 'data');
      const url = String(/http:\/\/127\.0\.0\.1:\d+/.exec(line)?.[0]);
      const granted = await (await exchangeCode(url, 'c', ALL_SCOPES)).json();
      assert.equal(granted.scope, 'identity history read edit');
      const [saved] = (await walkListing(url, granted.access_token, '/user/sample_user/saved')).names;
      const refused = await fetch(`${url}/api/unsave`, { method: 'POST', headers: { authorization: `bearer ${granted.access_token}` }, body: new URLSearchParams({ id: saved }) });
      assert.equal(refused.status, 403);
    } finally {
      older.kill();
    }
    const narrow = await grantToken(traced.url, 'identity history read edit');
    const [upvoted] = (await listed('/user/sample_user/upvoted', narrow)).filter((name) => !traced.things.get(name)?.archived);
    const [saved] = await listed('/user/sample_user/saved', narrow);
    const [hidden] = await listed('/user/sample_user/hidden', narrow);
    for (const [path, form] of /** @type {[string, Record<string, string>][]} */ ([
      ['/api/vote', { id: upvoted, dir: '0' }], ['/api/unsave', { id: saved }], ['/api/unhide', { id: hidden }],
    ])) {
      const answer = await post(path, form, narrow);
      assert.equal(answer.status, 403, path);
      assert.match(String(answer.headers.get('www-authenticate')), /error="insufficient_scope"/);
      assert.deepEqual(await answer.json(), { error: 403 });
    }
    assert.deepEqual(await marks([upvoted, saved, hidden]).then((found) => [found[0].likes, found[1].saved, found[2].hidden]), [true, true, true]);
  });

  it('writes the same votes, saved and hidden items into its data export, votes with their direction', async () => {
    const files = unzipSync(exportZip({ traces: 60 }));
    /** @param {string} name */
    const table = (name) => strFromU8(files[name]).trimEnd().split('\r\n').slice(1).map((line) => line.split(','));
    const ids = (/** @type {string[]} */ names) => new Set(names.map((name) => name.slice(3)));
    const fresh = await startSampleReddit({ allowance: 10_000, traces: 60 });
    try {
      const accessToken = await grantToken(fresh.url, ALL_SCOPES);
      /** @param {string} where */
      const live = async (where) => ids((await walkListing(fresh.url, accessToken, `/user/sample_user/${where}`)).names);
      assert.deepEqual(new Set([...table('saved_posts.csv'), ...table('saved_comments.csv')].map(([id]) => id)), await live('saved'));
      assert.deepEqual(new Set(table('hidden_posts.csv').map(([id]) => id)), await live('hidden'));
      const votes = [...table('post_votes.csv'), ...table('comment_votes.csv')];
      assert.deepEqual(new Set(votes.filter((row) => row[2] === 'up').map(([id]) => id)), await live('upvoted'));
      assert.deepEqual(new Set(votes.filter((row) => row[2] === 'down').map(([id]) => id)), await live('downvoted'));
      assert.ok(votes.some((row) => row[2] === ''), 'a vote taken back is listed without a direction');
      assert.match(votes[0][1], /^https:\/\/www\.reddit\.com\/r\//);
    } finally {
      await fresh.close();
    }
    const plain = unzipSync(exportZip());
    assert.equal(strFromU8(plain['post_votes.csv']), 'id,permalink,direction\r\n');
  });
});

describe('the account\'s settings and oldest comments, from the command line', () => {
  it('keeps the oldest 40 comments out of every comments listing but overview, and says mature content is hidden', async () => {
    const child = spawn(process.execPath, [MAIN, '--oldest-comments-in-overview-only', '--hide-mature', '--traces', '--trace-items', '8'], { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const [line] = await once(child.stdout.setEncoding('utf8'), 'data');
      const url = String(/http:\/\/127\.0\.0\.1:\d+/.exec(line)?.[0]);
      const accessToken = await grantToken(url, 'identity history read');
      const headers = { authorization: `bearer ${accessToken}` };
      assert.equal((await (await fetch(`${url}/api/v1/me`, { headers })).json()).over_18, false);
      const own = generateThings().filter((t) => t.author === 'sample_user' && t.kind === 't1');
      const oldest = own.slice(-40).map((t) => `t1_${t.id}`);
      const inComments = new Set();
      for (const sort of ['new', 'top', 'controversial']) {
        for (const name of (await walkListing(url, accessToken, `/user/sample_user/comments?sort=${sort}&t=all`)).names) inComments.add(name);
      }
      assert.deepEqual(oldest.filter((name) => inComments.has(name)), []);
      assert.ok(inComments.has(`t1_${own.at(-41)?.id}`));
      const inOverview = new Set();
      for (const sort of ['new', 'top', 'controversial']) {
        for (const name of (await walkListing(url, accessToken, `/user/sample_user/overview?sort=${sort}&t=all`)).names) inOverview.add(name);
      }
      assert.deepEqual(oldest.filter((name) => !inOverview.has(name)), []);
      const hidden = await walkListing(url, accessToken, '/user/sample_user/hidden');
      assert.ok(hidden.names.length > 0 && hidden.names.length < 8);
    } finally {
      child.kill();
    }
  });
});
