// Reaching an account's items past Reddit's listing cap on the sample Reddit: the listing's
// word that it stopped at the cap, the sweep through every sorted listing, and the lookup of
// exported ids.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { createSweeps } from '../server/sweep.mjs';
import { fakeTimers, signIn, signedInParts, startApi, startSampleReddit } from './helpers.mjs';

/** @typedef {import('./helpers.mjs').SampleReddit} SampleReddit */
/** @typedef {import('./helpers.mjs').Api} Api */

/**
 * A sample Reddit and a service, signed in unless asked not to, for the tests inside one describe.
 * @param {Parameters<typeof startSampleReddit>[0]} [options]
 * @param {{ signedIn?: boolean }} [service]
 */
function sampleService(options, { signedIn = true } = {}) {
  const parts = { sample: /** @type {SampleReddit} */ (/** @type {unknown} */ (null)), api: /** @type {Api} */ (/** @type {unknown} */ (null)) };
  before(async () => {
    parts.sample = await startSampleReddit(options);
    parts.api = await startApi({ sample: parts.sample });
    if (signedIn) await signIn(parts.api, parts.sample);
  });
  after(async () => {
    await parts.api.stop();
    await parts.sample.close();
  });
  return parts;
}

/** @param {SampleReddit} sample */
const listingCalls = (sample) => {
  const counts = sample.stats().requestCounts;
  return (counts['GET /user/{name}/comments'] ?? 0) + (counts['GET /user/{name}/submitted'] ?? 0);
};

/** @param {SampleReddit} sample */
const ownNames = (sample) => [...sample.things.values()]
  .filter((t) => t.author === 'sample_user' && !t.deleted)
  .map((t) => `${t.kind}_${t.id}`);

/**
 * Follows the sweep until it is no longer running.
 * @param {Api} api
 * @param {(state: any) => void} [onProgress]
 */
async function sweepEnd(api, onProgress = () => {}) {
  for (let polls = 0; polls < 1200; polls += 1) {
    const answer = await api.call('GET', '/api/reddit/sweep');
    assert.equal(answer.status, 200, answer.text);
    if (answer.json.state !== 'running') return answer.json;
    onProgress(answer.json);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error('the sweep did not end');
}

/** @param {Api} api @param {(state: any) => boolean} test */
async function sweepUntil(api, test) {
  for (let polls = 0; polls < 600; polls += 1) {
    const state = (await api.call('GET', '/api/reddit/sweep')).json;
    if (test(state)) return state;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the sweep never got there');
}

describe('a listing that stops at Reddit\'s cap', () => {
  const cases = [
    { name: 'an account larger than the cap, loaded to the end', itemCount: 1500, query: 'limit=100&pages=10', complete: true, limitReached: true },
    { name: 'an account smaller than the cap, loaded to the end', itemCount: 300, query: 'limit=100&pages=10', complete: true, limitReached: false },
    { name: 'a load stopped by its page count', itemCount: 1500, query: 'limit=100&pages=3', complete: false, limitReached: false },
  ];
  for (const { name, itemCount, query, complete, limitReached } of cases) {
    describe(name, () => {
      const parts = sampleService({ itemCount });
      it(`says complete ${complete}, limitReached ${limitReached}`, async () => {
        const answer = await parts.api.call('GET', `/api/reddit/items?${query}&type=all`);
        assert.equal(answer.status, 200, answer.text);
        assert.equal(answer.json.complete, complete);
        assert.equal(answer.json.limitReached, limitReached);
      });
    });
  }
});

describe('the sweep at a small allowance', () => {
  const ALLOWANCE = 20;
  const parts = sampleService({ allowance: ALLOWANCE, windowSeconds: 2 });

  it('reaches every item of an account larger than the cap, with progress, and no 429', async () => {
    const load = await parts.api.call('GET', '/api/reddit/items?limit=100&pages=10&type=all');
    assert.equal(load.json.items.length, 1000);
    const started = await parts.api.call('POST', '/api/reddit/sweep');
    assert.equal(started.status, 202, started.text);
    assert.equal(started.json.state, 'running');
    /** @type {any[]} */
    const progress = [];
    const end = await sweepEnd(parts.api, (state) => progress.push(state));

    assert.equal(end.state, 'done', end.message);
    assert.equal(end.found, 1500);
    assert.equal(end.listingsDone, 42);
    assert.equal(end.remainingMs, null);
    assert.deepEqual(new Set(end.items.map((/** @type {any} */ item) => item.id)), new Set(ownNames(parts.sample)));
    const times = end.items.map((/** @type {any} */ item) => item.createdAt);
    assert.deepEqual(times, [...times].sort().reverse(), 'newest first');

    assert.ok(progress.length > 3, 'the sweep took a while');
    for (const [earlier, later] of progress.slice(1).map((state, index) => [progress[index], state])) {
      assert.ok(later.found >= earlier.found && later.listingsDone >= earlier.listingsDone, 'progress only goes forward');
    }
    assert.ok(progress.every((state) => state.listingsTotal === 42 && !('items' in state)));
    assert.ok(progress.some((state) => typeof state.remainingMs === 'number' && state.remainingMs > 0));

    const stats = parts.sample.stats();
    assert.equal(stats.rejected, 0);
    assert.ok(stats.perWindow.every((count) => count <= ALLOWANCE));
  });

  it('stops when cancelled, keeping what it found, and calls Reddit no more', async () => {
    const started = await parts.api.call('POST', '/api/reddit/sweep');
    assert.equal(started.status, 202, 'a finished sweep may be started again');
    await sweepUntil(parts.api, (state) => state.found > 0);
    const cancelled = await parts.api.call('POST', '/api/reddit/sweep/cancel');
    assert.equal(cancelled.status, 200);
    assert.equal(cancelled.json.state, 'cancelled');
    assert.equal(cancelled.json.items.length, cancelled.json.found);
    assert.ok(cancelled.json.found > 0 && cancelled.json.found < 1500);
    assert.match(cancelled.json.message, /cancelled/);

    assert.equal((await parts.api.call('GET', '/api/reddit/sweep')).json.state, 'cancelled');
    assert.equal((await parts.api.call('POST', '/api/reddit/sweep/cancel')).json.state, 'cancelled', 'cancelling again changes nothing');
  });

  it('is dropped on disconnect, and the next sign-in starts with none', async () => {
    await parts.api.call('POST', '/api/reddit/sweep');
    await sweepUntil(parts.api, (state) => state.found > 0);
    assert.equal((await parts.api.call('POST', '/api/reddit/disconnect')).status, 200);
    const signedOut = await parts.api.call('GET', '/api/reddit/sweep');
    assert.equal(signedOut.status, 401);
    assert.equal(signedOut.json.code, 'sign_in_again');
    assert.equal((await parts.api.call('POST', '/api/reddit/sweep')).status, 401);

    await signIn(parts.api, parts.sample);
    const fresh = await parts.api.call('GET', '/api/reddit/sweep');
    assert.deepEqual(fresh.json, { state: 'idle', found: 0, listingsDone: 0, listingsTotal: 42, remainingMs: null });
  });
});

describe('the sweep at a wide allowance', () => {
  const parts = sampleService({ allowance: 100_000 });

  it('runs once for two starts at the same time', async () => {
    const before = listingCalls(parts.sample);
    const starts = await Promise.all([parts.api.call('POST', '/api/reddit/sweep'), parts.api.call('POST', '/api/reddit/sweep')]);
    assert.deepEqual(starts.map((answer) => answer.status).sort(), [200, 202]);
    assert.ok(starts.every((answer) => answer.json.state === 'running'));
    assert.equal((await sweepEnd(parts.api)).state, 'done');
    const twoStarts = listingCalls(parts.sample) - before;

    assert.equal((await parts.api.call('POST', '/api/reddit/sweep')).status, 202);
    await sweepEnd(parts.api);
    assert.equal(twoStarts, listingCalls(parts.sample) - before - twoStarts, 'the same calls as one sweep');
  });

  const OWN_COMMENT = { kind: 't1', data: { name: 't1_ownone', author: 'sample_user', body: 'mine', created_utc: 1_600_000_000, subreddit: 'linux' } };
  const OTHERS_COMMENT = { kind: 't1', data: { name: 't1_notmine', author: 'other_user', body: 'not mine', created_utc: 1_600_000_000, subreddit: 'linux' } };
  const JSON_TYPE = { 'content-type': 'application/json; charset=UTF-8' };
  /** @param {unknown[]} children @param {string | null} [after] */
  const page = (children, after = null) => ({ status: 200, headers: JSON_TYPE, body: { kind: 'Listing', data: { after, children } } });
  const NEW_COMMENTS_REPEATED = /^Reddit's listing of new comments repeated itself; Veldane moved on\.$/;
  const refusal = (/** @type {number} */ status) => ({ status, headers: JSON_TYPE, body: { message: 'x', error: status } });
  const cases = [
    {
      name: 'keeps the account\'s own items of a listing and drops another author\'s',
      answers: [page([OWN_COMMENT, OTHERS_COMMENT])],
      state: 'done', has: ['t1_ownone'], hasNot: ['t1_notmine'],
    },
    {
      name: 'skips a listing Reddit refuses, goes on with the others and says so',
      answers: [refusal(403)],
      state: 'done', message: /Reddit refused 1 listing of 42/,
    },
    {
      name: 'ends a listing whose next page is one it followed before, and goes on with the others',
      answers: [page([OWN_COMMENT], 't1_loop'), page([], 't1_loop')],
      state: 'done', message: NEW_COMMENTS_REPEATED, has: ['t1_ownone'],
    },
    {
      name: 'ends a listing that goes on past 12 pages',
      answers: Array.from({ length: 12 }, (_, index) => page(index === 0 ? [OWN_COMMENT] : [], `t1_page${index}`)),
      state: 'done', message: NEW_COMMENTS_REPEATED, has: ['t1_ownone'],
    },
    {
      name: 'stops with a sentence when Reddit no longer accepts the sign-in',
      answers: [refusal(401), refusal(401)],
      state: 'failed', message: /Searching deeper stopped after 0 of 42 listings\. .*Sign in to Reddit again/,
    },
  ];
  for (const { name, answers, state, message, has = [], hasNot = [] } of cases) {
    it(name, async () => {
      parts.sample.playBack('GET /user/{name}/comments', ...answers);
      assert.equal((await parts.api.call('POST', '/api/reddit/sweep')).status, 202);
      const end = await sweepEnd(parts.api);
      assert.equal(end.state, state, end.message);
      if (message) assert.match(end.message, message);
      const ids = new Set(end.items?.map((/** @type {any} */ item) => item.id));
      for (const id of has) assert.ok(ids.has(id), id);
      for (const id of hasNot) assert.ok(!ids.has(id), id);
    });
  }
});

describe('the sweep on fake time', () => {
  /** @type {SampleReddit} */
  let sample;
  /** @type {Awaited<ReturnType<typeof signedInParts>>} */
  let parts;
  before(async () => {
    sample = await startSampleReddit({ allowance: 100_000 });
    parts = await signedInParts(sample);
  });
  after(() => sample.close());

  /** @type {ReturnType<typeof fakeTimers>} */
  let clock;
  /** @type {import('../server/sweep.mjs').Sweeps} */
  let sweeps;
  // The listing call whose answer is held back until the test lets it go.
  /** @type {{ call: number, arrived: () => void, gate: Promise<unknown> } | null} */
  let hold;
  beforeEach(() => {
    // From the real time on: the budgets meet the real clock of the calls to the sample.
    clock = fakeTimers(Date.now());
    hold = null;
    let listingCallsMade = 0;
    /** @type {import('../server/reddit-api.mjs').RedditApi} */
    const api = {
      ...parts.api,
      async call(method, path, options) {
        const answer = await parts.api.call(method, path, options);
        if (options.asked === 'listing') listingCallsMade += 1;
        if (hold?.call === listingCallsMade) {
          hold.arrived();
          await hold.gate;
        }
        return answer;
      },
    };
    sweeps = createSweeps({ session: parts.session, api, now: clock.now, timers: clock.timers });
  });

  /**
   * Holds the answer to the given listing call back: `reached` once it has arrived, handed on
   * after `release`.
   * @param {number} call counted from 1
   */
  function holdCall(call) {
    /** @type {() => void} */
    let arrived = () => {};
    /** @type {() => void} */
    let release = () => {};
    const reached = new Promise((resolve) => { arrived = () => resolve(undefined); });
    hold = { call, arrived, gate: new Promise((resolve) => { release = () => resolve(undefined); }) };
    return { reached, release };
  }

  /** Until the sweep has ended or waits to ask again. */
  const settle = () => Promise.race([sweeps.idle(), clock.waiting()]);
  const BUSY = { status: 503, headers: { 'content-type': 'text/html' }, body: '<html>busy</html>' };

  const NOT_A_LISTING = { status: 200, headers: { 'content-type': 'application/json' }, body: { kind: 'Listing' } };
  const retries = [
    { name: 'a page that failed in passing once', failures: 1, waits: [1000], state: 'done', found: 1500 },
    { name: 'a page answered once with something other than a listing', failures: 1, failure: NOT_A_LISTING, waits: [1000], state: 'done', found: 1500 },
    {
      name: 'a page that keeps failing, three times, then stops with a sentence',
      failures: 4,
      waits: [1000, 5000, 20_000],
      state: 'failed',
      message: /^Searching deeper stopped after 0 of 42 listings\. Reddit is having trouble right now \(status 503\)/,
    },
  ];
  for (const { name, failures, failure = BUSY, waits, state, found, message } of retries) {
    it(`asks again for ${name}, after each wait in turn`, async () => {
      sample.playBack('GET /user/{name}/comments', ...Array.from({ length: failures }, () => failure));
      assert.equal(sweeps.start('sample_user').started, true);
      for (const wait of waits) {
        await settle();
        assert.deepEqual(clock.pending(), [wait]);
        const calls = listingCalls(sample);
        await clock.advance(wait - 1, settle);
        assert.equal(listingCalls(sample), calls, `not asked again before ${wait} ms`);
        await clock.advance(1, settle);
        assert.ok(listingCalls(sample) > calls, `asked again after ${wait} ms`);
      }
      await sweeps.idle();
      const end = sweeps.state();
      assert.equal(end.state, state, end.message);
      if (found !== undefined) assert.equal(end.found, found);
      if (message) assert.match(String(end.message), message);
      assert.deepEqual(clock.pending(), []);
    });
  }

  it('stops at once when cancelled while it waits to ask again, and asks no more', async () => {
    sample.playBack('GET /user/{name}/comments', BUSY);
    sweeps.start('sample_user');
    await settle();
    assert.deepEqual(clock.pending(), [1000]);
    const calls = listingCalls(sample);
    assert.equal(sweeps.cancel().state, 'cancelled');
    await sweeps.idle();
    assert.deepEqual(clock.pending(), [], 'the wait was called off');
    assert.equal(listingCalls(sample), calls);
    assert.match(String(sweeps.state().message), /^Searching deeper was cancelled after 0 of 42 listings, with 0 items found\.$/);
  });

  it('stops when cancelled, keeping what it found, and calls Reddit no more', async () => {
    const third = holdCall(3);
    sweeps.start('sample_user');
    await Promise.race([third.reached, sweeps.idle()]);
    const cancelled = sweeps.cancel();
    assert.equal(cancelled.state, 'cancelled');
    assert.equal(cancelled.items?.length, cancelled.found);
    assert.ok(cancelled.found > 0 && cancelled.found < 1500);
    const callsAtCancel = listingCalls(sample);
    third.release();
    await sweeps.idle();
    assert.equal(listingCalls(sample), callsAtCancel, 'none after the call under way when cancelled');
    assert.deepEqual(sweeps.state(), cancelled, 'the call under way adds nothing');
  });
});

describe('looking up exported ids', () => {
  const parts = sampleService({ allowance: 100_000 });
  const BAD_IDS = 'The thingIds must be a list of 1 to 1000 Reddit post or comment ids such as t1_abc123.';
  /** @param {string} [key] */
  const infoCalls = (key = 'GET /api/info') => parts.sample.stats().requestCounts[key] ?? 0;

  it('answers the account\'s own items as the listing does, and sorts out gone and other authors\' ones', async () => {
    const listed = (await parts.api.call('GET', '/api/reddit/items?limit=100&pages=1&type=all')).json.items;
    const [kept, deleted] = listed;
    const thing = parts.sample.things.get(deleted.id);
    assert.ok(thing);
    thing.deleted = true;
    const thingIds = [kept.id, deleted.id, 't1_other0', 't3_other1', 't1_neverwas', kept.id];
    const answer = await parts.api.call('POST', '/api/reddit/items/lookup', { thingIds });
    assert.equal(answer.status, 200, answer.text);
    assert.deepEqual(answer.json, { items: [kept], gone: [deleted.id, 't1_neverwas'], notYours: ['t1_other0', 't3_other1'] });
  });

  it('asks Reddit for 100 ids a call', async () => {
    const thingIds = ownNames(parts.sample).slice(0, 1000);
    const before = infoCalls();
    const answer = await parts.api.call('POST', '/api/reddit/items/lookup', { thingIds });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json.items.length, 1000);
    assert.equal(infoCalls() - before, 10);
  });

  const malformed = [
    { name: 'no list', body: {} },
    { name: 'a text', body: { thingIds: 't1_abc' } },
    { name: 'an empty list', body: { thingIds: [] } },
    { name: 'more than 1,000 ids', body: { thingIds: Array.from({ length: 1001 }, (_, index) => `t1_${index.toString(36)}`) } },
    { name: 'a bare id', body: { thingIds: ['t1_abc', 'abc'] } },
    { name: 'an account id', body: { thingIds: ['t2_abc'] } },
    { name: 'an id carrying more', body: { thingIds: ['t1_abc,t1_def'] } },
    { name: 'a number', body: { thingIds: [12] } },
  ];
  for (const { name, body } of malformed) {
    it(`refuses ${name} with a sentence, before calling Reddit`, async () => {
      const before = infoCalls();
      const answer = await parts.api.call('POST', '/api/reddit/items/lookup', body);
      assert.equal(answer.status, 400);
      assert.deepEqual(answer.json, { error: BAD_IDS, code: 'bad_request' });
      assert.equal(infoCalls(), before);
    });
  }

  it('passes on Reddit\'s refusal', async () => {
    parts.sample.failNext(1, 503);
    const answer = await parts.api.call('POST', '/api/reddit/items/lookup', { thingIds: ['t1_other0'] });
    assert.equal(answer.status, 502);
    assert.equal(answer.json.code, 'reddit_unavailable');
  });
});

describe('signed out', () => {
  const parts = sampleService({ itemCount: 10 }, { signedIn: false });

  const requests = [
    ['POST', '/api/reddit/sweep'], ['GET', '/api/reddit/sweep'], ['POST', '/api/reddit/sweep/cancel'],
    ['POST', '/api/reddit/items/lookup', { thingIds: ['t1_abc'] }],
  ];
  for (const [method, path, body] of requests) {
    it(`${method} ${path} asks to sign in first`, async () => {
      const answer = await parts.api.call(String(method), String(path), body);
      assert.equal(answer.status, 401);
      assert.deepEqual(answer.json, { error: 'Sign in to Reddit first.', code: 'sign_in_again' });
    });
  }
});
