// Votes, saved and hidden items against the sample Reddit: their listings and lookups, the
// changes that undo them with their checks and read-backs, and sign-ins without their scopes.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { TRACE_ACCESS_NEEDED } from '../contract.mjs';
import { signIn, startApi, startSampleReddit } from './helpers.mjs';

const OLD_SCOPES = 'identity history read edit';

/** @type {import('./helpers.mjs').SampleReddit} */
let sample;
/** @type {import('./helpers.mjs').Api} */
let api;
before(async () => {
  sample = await startSampleReddit({ traces: 60 });
  api = await startApi({ sample });
  await signIn(api, sample);
});
after(async () => {
  await api.stop();
  await sample.close();
});

/** @param {string} key */
const requestsTo = (key) => sample.stats().requestCounts[key] ?? 0;
/** @param {string} trace */
const listed = async (trace) => {
  const answer = await api.call('GET', `/api/reddit/items?type=${trace}`);
  assert.equal(answer.status, 200, answer.text);
  return /** @type {any[]} */ (answer.json.items);
};
/** @param {string} name */
const thing = (name) => sample.things.get(name);
/** @param {string} path @param {unknown} body */
const post = (path, body) => api.call('POST', path, body);

describe('the listings of votes, saved and hidden items', () => {
  it('lists each trace as an item of its own, with its author, and leaves out the upvotes Reddit gives the account\'s own', async () => {
    const upvoted = await listed('upvoted');
    const saved = await listed('saved');
    const hidden = await listed('hidden');
    assert.ok(upvoted.length > 5 && saved.length > 5 && hidden.length > 5);
    for (const [trace, items] of /** @type {[string, any[]][]} */ ([['upvoted', upvoted], ['saved', saved], ['hidden', hidden]])) {
      for (const item of items) {
        assert.equal(item.id, `reddit-live:${trace}:${item.remoteId}`);
        assert.equal(item.trace, trace);
        assert.equal(item.author, thing(item.remoteId)?.author);
      }
    }
    assert.ok(upvoted.every((item) => item.author !== 'sample_user'));
    assert.ok([...sample.things.keys()].some((name) => thing(name)?.author === 'sample_user' && sample.markOf(name).likes === true), 'the sample upvotes own things');
    const ownSaved = saved.find((item) => item.author === 'sample_user');
    assert.ok(ownSaved, 'an own item that is saved is a trace too');
    assert.ok(hidden.every((item) => item.type === 'post'));
    assert.equal((await api.call('GET', '/api/reddit/items?type=liked')).status, 400);
  });

  it('looks traces from the data export up, keeping only those Reddit still shows', async () => {
    const [first, second] = await listed('downvoted');
    const notDownvoted = (await listed('upvoted'))[0];
    const answer = await post('/api/reddit/items/lookup', { thingIds: [first.remoteId, second.remoteId, notDownvoted.remoteId], trace: 'downvoted' });
    assert.equal(answer.status, 200, answer.text);
    assert.deepEqual(answer.json.items.map((/** @type {any} */ item) => item.id), [first.id, second.id]);
    assert.deepEqual(answer.json.gone, [notDownvoted.remoteId]);
    assert.equal((await post('/api/reddit/items/lookup', { thingIds: [first.remoteId], trace: 'liked' })).status, 400);
  });
});

describe('undoing votes, saves and hides', () => {
  it('sends each change once it is on record and confirms it by a read-back', async () => {
    const [vote] = (await listed('upvoted')).filter((item) => !thing(item.remoteId)?.archived);
    const [down] = (await listed('downvoted')).filter((item) => !thing(item.remoteId)?.archived);
    const [saved] = await listed('saved');
    const [hidden] = await listed('hidden');
    const changes = [['unvote', vote], ['unvote', down], ['unsave', saved], ['unhide', hidden]];
    for (const [change, item] of changes) {
      const answer = await post(`/api/reddit/${change}`, { thingId: item.remoteId });
      assert.deepEqual([answer.status, answer.json.pending, answer.json.thingId], [200, true, item.remoteId], answer.text);
    }
    assert.deepEqual([sample.markOf(vote.remoteId).likes, sample.markOf(down.remoteId).likes, sample.markOf(saved.remoteId).saved, sample.markOf(hidden.remoteId).hidden], [null, null, false, false]);
    const lookups = requestsTo('GET /api/info');
    for (const [change, item] of changes) {
      const answer = await post(`/api/reddit/${change}/confirmations`, { thingIds: [item.remoteId] });
      assert.deepEqual(answer.json, { confirmed: [item.remoteId], waiting: [], failed: [] }, String(change));
    }
    assert.ok(requestsTo('GET /api/info') - lookups <= changes.length);
  });

  it('names a vote Reddit keeps after two read-backs, and never counts it as removed', async () => {
    const kept = (await listed('upvoted')).find((item) => thing(item.remoteId)?.archived);
    assert.ok(kept, 'the sample has an archived upvote');
    assert.equal((await post('/api/reddit/unvote', { thingId: kept.remoteId })).status, 200);
    const first = await post('/api/reddit/unvote/confirmations', { thingIds: [kept.remoteId] });
    assert.deepEqual(first.json, { confirmed: [], waiting: [kept.remoteId], failed: [] });
    const second = await post('/api/reddit/unvote/confirmations', { thingIds: [kept.remoteId] });
    assert.deepEqual(second.json.failed, [{ thingId: kept.remoteId, message: 'Reddit kept this vote, so it is not counted as removed.' }]);
  });

  it('refuses a fullname of the wrong kind, and confirms nothing it has no change of on record', async () => {
    const [savedComment] = (await listed('saved')).filter((item) => item.type === 'comment');
    const sent = requestsTo('POST /api/unhide') + requestsTo('POST /api/vote');
    for (const [path, thingId] of [['/api/reddit/unhide', savedComment.remoteId], ['/api/reddit/unvote', 'abc'], ['/api/reddit/unsave', 't5_abc']]) {
      const answer = await post(path, { thingId });
      assert.equal(answer.status, 400, path);
      assert.match(answer.json.error, /thingId must be a Reddit post/);
    }
    const [untouched] = (await listed('downvoted')).slice(-1);
    const answer = await post('/api/reddit/unvote/confirmations', { thingIds: [untouched.remoteId] });
    assert.deepEqual(answer.json.failed, [{ thingId: untouched.remoteId, message: 'Veldane has no removal of this vote on record.' }]);
    assert.equal(requestsTo('POST /api/unhide') + requestsTo('POST /api/vote'), sent);
    assert.equal(sample.markOf(untouched.remoteId).likes, false);
  });

  it('says Veldane needs more access when Reddit refuses a change for its scope', async () => {
    const [vote] = (await listed('upvoted')).filter((item) => !thing(item.remoteId)?.archived);
    sample.playBack('POST /api/vote', {
      status: 403, headers: { 'www-authenticate': 'Bearer realm="reddit", error="insufficient_scope"' }, body: { error: 403 },
    });
    const answer = await post('/api/reddit/unvote', { thingId: vote.remoteId });
    assert.deepEqual([answer.status, answer.json.error, answer.json.code], [403, TRACE_ACCESS_NEEDED, 'sign_in_again']);
  });
});

describe('a sign-in made without the scopes for traces', () => {
  /** @type {import('./helpers.mjs').Api} */
  let narrow;
  before(async () => {
    narrow = await startApi({ sample });
    await signIn(narrow, sample, 'Allow', OLD_SCOPES);
  });
  after(() => narrow.stop());

  it('asks for every scope, and keeps working for posts and comments while it sends no change of a trace', async () => {
    const start = await narrow.call('POST', '/api/auth/reddit/start');
    assert.equal(new URL(start.json.url).searchParams.get('scope'), 'identity history read edit vote save report');
    const status = await narrow.call('GET', '/api/reddit/status');
    assert.deepEqual([status.json.connected, status.json.canClearTraces], [true, false]);
    assert.equal((await api.call('GET', '/api/reddit/status')).json.canClearTraces, true);
    assert.equal((await narrow.call('GET', '/api/reddit/items?type=post&pages=1')).status, 200);
    const [saved] = (await narrow.call('GET', '/api/reddit/items?type=saved')).json.items;
    const sent = requestsTo('POST /api/unsave');
    const answer = await narrow.call('POST', '/api/reddit/unsave', { thingId: saved.remoteId });
    assert.deepEqual([answer.status, answer.json.error, answer.json.code], [403, TRACE_ACCESS_NEEDED, 'sign_in_again']);
    assert.equal(requestsTo('POST /api/unsave'), sent);
  });
});

describe('an account whose Reddit settings hide mature content', () => {
  it('is said so in the status, which another account is not', async () => {
    const hiding = await startSampleReddit({ hideMature: true });
    const service = await startApi({ sample: hiding });
    try {
      await signIn(service, hiding);
      assert.equal((await service.call('GET', '/api/reddit/status')).json.hidesMatureContent, true);
      assert.equal((await api.call('GET', '/api/reddit/status')).json.hidesMatureContent, undefined);
    } finally {
      await service.stop();
      await hiding.close();
    }
  });
});
