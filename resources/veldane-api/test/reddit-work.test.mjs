// Listing, edit and delete against the sample Reddit: mapping, pagination, every refusal,
// token renewal, and Reddit's errors.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signIn, startApi, startSampleReddit } from './helpers.mjs';

/** @type {import('./helpers.mjs').SampleReddit} */
let sample;
/** @type {import('./helpers.mjs').Api} */
let api;
before(async () => {
  sample = await startSampleReddit();
  api = await startApi({ sample });
  await signIn(api, sample);
});
after(async () => {
  await api.stop();
  await sample.close();
});

/** @param {(thing: import('../../../tools/sample-reddit/data.mjs').Thing) => boolean} test */
function sampleThing(test) {
  const thing = [...sample.things.values()].find(test);
  assert.ok(thing, 'the sample data has such a thing');
  return { thing, name: `${thing.kind}_${thing.id}` };
}

const editable = (/** @type {import('../../../tools/sample-reddit/data.mjs').Thing} */ t) =>
  t.author === 'sample_user' && !t.archived && !t.locked && t.isSelf && !t.deleted;

/** @param {string} key */
const requestsTo = (key) => sample.stats().requestCounts[key] ?? 0;

describe('listing the account history', () => {
  it('loads 1,000 items (Reddit\'s cap) in ten pages of 100', async () => {
    const before = requestsTo('GET /user/{name}/overview');
    const answer = await api.call('GET', '/api/reddit/items?limit=100&pages=10&type=all');
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json.items.length, 1000);
    assert.equal(requestsTo('GET /user/{name}/overview') - before, 10);
    assert.equal(new Set(answer.json.items.map((/** @type {any} */ item) => item.id)).size, 1000);
    assert.equal(answer.json.accountId, 'reddit-live:u/sample_user');
    assert.equal(answer.json.account.id, 'reddit-live:u/sample_user');
    const times = answer.json.items.map((/** @type {any} */ item) => item.createdAt);
    assert.deepEqual(times, [...times].sort().reverse(), 'newest first');
  });

  it('follows the listing only as far as asked and says it is not complete', async () => {
    const answer = await api.call('GET', '/api/reddit/items?limit=25&pages=2&type=all');
    assert.equal(answer.json.items.length, 50);
    assert.equal(answer.json.complete, false);
  });

  const types = [
    { type: 'post', listing: 'submitted', itemType: 'post' },
    { type: 'comment', listing: 'comments', itemType: 'comment' },
  ];
  for (const { type, listing, itemType } of types) {
    it(`lists only ${type}s from the ${listing} listing`, async () => {
      const before = requestsTo(`GET /user/{name}/${listing}`);
      const answer = await api.call('GET', `/api/reddit/items?limit=100&pages=1&type=${type}`);
      assert.equal(requestsTo(`GET /user/{name}/${listing}`) - before, 1);
      assert.ok(answer.json.items.length > 0);
      assert.ok(answer.json.items.every((/** @type {any} */ item) => item.type === itemType));
    });
  }

  it('maps posts and comments to content items', async () => {
    const { items } = (await api.call('GET', '/api/reddit/items?limit=100&pages=10&type=all')).json;
    const post = items.find((/** @type {any} */ item) => item.type === 'post' && item.location.startsWith('r/'));
    const { thing } = sampleThing((t) => `${t.kind}_${t.id}` === post.remoteId);
    assert.deepEqual({ ...post, raw: undefined }, {
      id: post.remoteId,
      service: 'reddit',
      type: 'post',
      remoteId: `t3_${thing.id}`,
      accountId: 'reddit-live:u/sample_user',
      title: thing.title,
      displayTitle: thing.title,
      body: thing.body,
      displayBody: thing.body,
      location: `r/${thing.subreddit}`,
      createdAt: new Date(thing.createdUtc * 1000).toISOString(),
      score: thing.score,
      replies: thing.numComments,
      ...(thing.gilded > 0 || thing.awardings > 0 ? { awards: true } : {}),
      ...(thing.distinguished ? { distinguished: thing.distinguished } : {}),
      ...(thing.stickied ? { stickied: true } : {}),
      raw: undefined,
    });
    assert.match(post.createdAt, /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
    assert.equal(post.raw.archived, thing.archived);

    const comment = items.find((/** @type {any} */ item) => item.type === 'comment');
    assert.equal(comment.title, undefined);
    assert.equal(comment.replies, undefined);
    assert.match(comment.remoteId, /^t1_/);

    const profilePost = items.find((/** @type {any} */ item) => item.location === 'u/sample_user');
    assert.ok(profilePost, 'posts on the profile are located at u/<name>');
  });

  it('refuses bad listing parameters', async () => {
    for (const query of ['type=message', 'limit=101', 'pages=11', 'limit=-1']) {
      assert.equal((await api.call('GET', `/api/reddit/items?${query}`)).status, 400, query);
    }
  });
});

describe('editing', () => {
  it('replaces the text of an own comment and of a self post', async () => {
    for (const kind of ['t1', 't3']) {
      const { thing, name } = sampleThing((t) => t.kind === kind && editable(t) && t.body !== 'edited here');
      const answer = await api.call('POST', '/api/reddit/edit', { thingId: name, text: 'edited here' });
      assert.equal(answer.status, 200, answer.text);
      assert.equal(thing.body, 'edited here');
    }
  });

  const refusals = [
    { name: 'an archived item', pick: (/** @type {any} */ t) => t.author === 'sample_user' && t.archived, status: 409, error: /archived/ },
    { name: 'a link post', pick: (/** @type {any} */ t) => t.kind === 't3' && !t.isSelf && !t.archived && !t.locked && t.author === 'sample_user', status: 409, error: /does not let the text of a link post be changed; deleting it still works/ },
    { name: 'a locked item', pick: (/** @type {any} */ t) => t.locked && !t.archived && t.author === 'sample_user', status: 409, error: /locked/ },
    { name: 'someone else\'s comment', pick: (/** @type {any} */ t) => t.author === 'other_user', status: 403, error: /not written by the signed-in/ },
  ];
  for (const refusal of refusals) {
    it(`reports Reddit refusing to edit ${refusal.name} and changes nothing`, async () => {
      const { thing, name } = sampleThing(refusal.pick);
      const bodyBefore = thing.body;
      const answer = await api.call('POST', '/api/reddit/edit', { thingId: name, text: 'x' });
      assert.equal(answer.status, refusal.status, answer.text);
      assert.match(answer.json.error, refusal.error);
      assert.equal(thing.body, bodyBefore);
    });
  }

  it('reports an item that is gone', async () => {
    const { thing, name } = sampleThing((t) => t.kind === 't1' && editable(t));
    thing.deleted = true;
    const answer = await api.call('POST', '/api/reddit/edit', { thingId: name, text: 'x' });
    assert.equal(answer.status, 404);
    assert.match(answer.json.error, /already been deleted/);
  });

  it('refuses malformed requests before calling Reddit', async () => {
    const { name } = sampleThing((t) => t.kind === 't1' && editable(t));
    const bad = [{ thingId: 'abc', text: 'x' }, { thingId: 't5_abc', text: 'x' }, { thingId: `${name}&id=t1_x`, text: 'x' }, { thingId: name, text: '' }, { thingId: name }, { thingId: name, text: 'x'.repeat(40_001) }];
    const before = requestsTo('POST /api/editusertext');
    for (const body of bad) assert.equal((await api.call('POST', '/api/reddit/edit', body)).status, 400, JSON.stringify(body).slice(0, 60));
    assert.equal(requestsTo('POST /api/editusertext'), before);
  });
});

describe('deleting', () => {
  it('deletes an own item and confirms it with Reddit', async () => {
    const { thing, name } = sampleThing((t) => t.kind === 't1' && editable(t));
    const answer = await api.call('POST', '/api/reddit/delete', { thingId: name });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json.verified, true);
    assert.equal(thing.deleted, true);
  });

  it('deletes archived items, which Reddit allows', async () => {
    const { thing, name } = sampleThing((t) => t.author === 'sample_user' && t.archived && !t.deleted);
    assert.equal((await api.call('POST', '/api/reddit/delete', { thingId: name })).status, 200);
    assert.equal(thing.deleted, true);
  });

  it('does not report a delete that Reddit silently ignored', async () => {
    const { thing, name } = sampleThing((t) => t.author === 'other_user');
    const answer = await api.call('POST', '/api/reddit/delete', { thingId: name });
    assert.equal(answer.status, 403);
    assert.equal(thing.deleted, false);
  });

  it('reports an item Reddit does not know', async () => {
    const answer = await api.call('POST', '/api/reddit/delete', { thingId: 't1_zzzzzz' });
    assert.equal(answer.status, 404);
  });
});

describe('Reddit trouble', () => {
  it('renews an access token that Reddit no longer accepts, once, and carries on', async () => {
    const { thing, name } = sampleThing((t) => t.kind === 't1' && editable(t));
    sample.expireAccessTokens();
    const answer = await api.call('POST', '/api/reddit/edit', { thingId: name, text: 'after renewal' });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(thing.body, 'after renewal');
  });

  it('turns Reddit server errors into a 502 with a sentence', async () => {
    const { name } = sampleThing((t) => t.kind === 't1' && editable(t));
    sample.failNext(1, 503);
    const answer = await api.call('POST', '/api/reddit/edit', { thingId: name, text: 'x' });
    assert.equal(answer.status, 502);
    assert.match(answer.json.error, /Reddit is having trouble right now \(status 503\)/);
  });

  it('counts only the account\'s own runs in its status', async () => {
    const status = await api.call('GET', '/api/reddit/status');
    assert.equal(status.json.account.archivedCount, 0);
    assert.ok(status.json.rateLimit.used > 0);
    assert.match(status.json.rateLimit.resetAt, /Z$/);
  });

  it('never shows a code or token, renewed ones included, in a log line or an answer', () => {
    const transcript = api.transcript();
    for (const secret of sample.issuedSecrets()) assert.ok(!transcript.includes(secret), 'a secret leaked');
  });

  // Last: after a 429 the service holds every Reddit call back until the window renews.
  it('answers a 429 at once and sends nothing more until the window renews', async () => {
    const { name } = sampleThing((t) => t.kind === 't1' && editable(t));
    const before = requestsTo('POST /api/editusertext');
    sample.failNext(1, 429);
    const answer = await api.call('POST', '/api/reddit/edit', { thingId: name, text: 'x' });
    assert.equal(answer.status, 429);
    assert.match(answer.json.error, /rate limit/);
    assert.equal(requestsTo('POST /api/editusertext') - before, 1);
    // Nothing more goes to Reddit until its window renews, far beyond the 20 s start limit.
    const next = await api.call('POST', '/api/reddit/edit', { thingId: name, text: 'x' });
    assert.equal(next.status, 503);
    assert.match(next.json.error, /no room/);
    assert.equal(requestsTo('POST /api/editusertext') - before, 1);
  });
});
