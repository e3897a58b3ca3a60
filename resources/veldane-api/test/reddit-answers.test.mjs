// Answers as Reddit really sends them (status, headers, body), played back by the sample
// Reddit: renewing the sign-in, listings cut short, rate limits, refusals and their words.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { createChangeRecord } from '../server/change-record.mjs';
import { openHistory } from '../server/history.mjs';
import { createPacer } from '../server/pacer.mjs';
import { createRedditApi } from '../server/reddit-api.mjs';
import { redditRoutes } from '../server/routes/reddit.mjs';
import { fakeTimers, signIn, signedInParts, startApi, startSampleReddit } from './helpers.mjs';

/** @type {import('./helpers.mjs').SampleReddit} */
let sample;
/** @type {import('./helpers.mjs').Api} */
let api;
before(async () => {
  sample = await startSampleReddit({ itemCount: 400 });
  api = await startApi({ sample });
});
after(async () => {
  await api.stop();
  await sample.close();
});
beforeEach(async () => {
  if (!(await api.call('GET', '/api/reddit/status')).json.connected) await signIn(api, sample);
});

const JSON_TYPE = { 'content-type': 'application/json; charset=UTF-8' };
const HTML_TYPE = { 'content-type': 'text/html; charset=UTF-8' };
const BUSY_PAGE = '<!doctype html><html><head><title>Reddit - Dive into anything</title></head><body>all of our servers are busy right now</body></html>';
// Reddit's rate-limit headers on an answer that leaves room in the window.
const ALLOWANCE = { 'x-ratelimit-remaining': '595.0', 'x-ratelimit-used': '5', 'x-ratelimit-reset': '300' };

/** @param {(thing: import('../../../tools/sample-reddit/data.mjs').Thing) => boolean} test */
function sampleName(test) {
  const thing = [...sample.things.values()].find(test);
  assert.ok(thing, 'the sample data has such a thing');
  return `${thing.kind}_${thing.id}`;
}
const ownSelfComment = () => sampleName((t) => t.kind === 't1' && t.author === 'sample_user' && !t.archived && !t.locked && !t.deleted);

describe('renewing the access token', () => {
  const cases = [
    { name: 'a 429', answer: { status: 429, headers: { ...JSON_TYPE, 'retry-after': '1' }, body: { message: 'Too Many Requests', error: 429 } }, keeps: true, code: 'rate_limited' },
    { name: 'a 200 without a token', answer: { status: 200, headers: JSON_TYPE, body: {} }, keeps: true, code: 'reddit_unavailable' },
    { name: 'an unreadable 200', answer: { status: 200, headers: HTML_TYPE, body: BUSY_PAGE }, keeps: true, code: 'reddit_unavailable' },
    { name: 'a 503 page', answer: { status: 503, headers: HTML_TYPE, body: BUSY_PAGE }, keeps: true, code: 'reddit_unavailable' },
    { name: 'a revoked refresh token (400 {"error": 400}, as recorded from Reddit)', answer: { status: 400, headers: JSON_TYPE, body: { error: 400 } }, keeps: false, code: 'sign_in_again' },
    { name: 'a 400 with Reddit\'s words and no grant named', answer: { status: 400, headers: JSON_TYPE, body: { message: 'Bad Request', error: 400 } }, keeps: false, code: 'sign_in_again' },
    { name: 'a 400 page', answer: { status: 400, headers: HTML_TYPE, body: '<html><body>bad request</body></html>' }, keeps: false, code: 'sign_in_again' },
    { name: 'a 401 without a body', answer: { status: 401, headers: JSON_TYPE, body: '' }, keeps: false, code: 'sign_in_again' },
    { name: 'a refused grant (400 invalid_grant)', answer: { status: 400, headers: JSON_TYPE, body: { error: 'invalid_grant' } }, keeps: false, code: 'sign_in_again' },
    { name: 'a refused grant inside a 200', answer: { status: 200, headers: JSON_TYPE, body: { error: 'invalid_grant' } }, keeps: false, code: 'sign_in_again' },
    { name: 'a refused app (401)', answer: { status: 401, headers: JSON_TYPE, body: { message: 'Unauthorized', error: 401 } }, keeps: false, code: 'sign_in_again' },
  ];
  for (const { name, answer, keeps, code } of cases) {
    it(`${keeps ? 'keeps' : 'forgets'} the sign-in after ${name}`, async () => {
      sample.expireAccessTokens();
      sample.playBack('POST /api/v1/access_token', answer);
      const failed = await api.call('GET', '/api/reddit/items?limit=5&pages=1');
      assert.equal(failed.json.code, code, failed.text);
      assert.match(failed.json.error, /^[A-Z].*\.$/);
      assert.equal((await api.call('GET', '/api/reddit/status')).json.connected, keeps);
      if (keeps) {
        const again = await api.call('GET', '/api/reddit/items?limit=5&pages=1');
        assert.equal(again.status, 200, 'the kept grant still works');
      }
    });
  }
});

describe('a listing whose later page fails', () => {
  const cases = [
    {
      name: 'a 503 on page 2',
      answers: [null, { status: 503, headers: { ...HTML_TYPE, ...ALLOWANCE }, body: BUSY_PAGE }],
      loaded: 100, code: 'reddit_unavailable', message: /^Only the newest 100 items were loaded\. Reddit is having trouble right now \(status 503\)/,
    },
    {
      name: 'a 429 on page 3',
      answers: [null, null, { status: 429, headers: { ...JSON_TYPE, 'x-ratelimit-remaining': '0', 'x-ratelimit-used': '600', 'x-ratelimit-reset': '1' }, body: { message: 'Too Many Requests', error: 429 } }],
      loaded: 200, code: 'rate_limited', message: /^Only the newest 200 items were loaded\. Reddit's rate limit was reached/,
    },
    {
      name: 'an answer on page 2 that is not a listing',
      answers: [null, { status: 200, headers: { ...JSON_TYPE, ...ALLOWANCE }, body: { kind: 'Listing' } }],
      loaded: 100, code: 'reddit_unavailable', message: /^Only the newest 100 items were loaded\. Reddit gave an answer Veldane could not read\./,
    },
  ];
  for (const { name, answers, loaded, code, message } of cases) {
    it(`hands over the pages before ${name}, and says why the rest is missing`, async () => {
      sample.playBack('GET /user/{name}/overview', ...answers);
      const answer = await api.call('GET', '/api/reddit/items?limit=100&pages=5');
      assert.equal(answer.status, 200, answer.text);
      assert.equal(answer.json.items.length, loaded);
      assert.equal(answer.json.complete, false);
      assert.equal(answer.json.reasonCode, code);
      assert.match(answer.json.message, message);
    });
  }

  it('fails as a whole when the first page fails', async () => {
    sample.playBack('GET /user/{name}/overview', { status: 503, headers: HTML_TYPE, body: BUSY_PAGE });
    const answer = await api.call('GET', '/api/reddit/items?limit=100&pages=5');
    assert.equal(answer.status, 502);
    assert.equal(answer.json.code, 'reddit_unavailable');
  });
});

describe('how long a passing failure asks to wait', () => {
  const cases = [
    {
      name: 'a RATELIMIT refusal that names its seconds',
      answer: { status: 200, headers: { ...JSON_TYPE, ...ALLOWANCE }, body: { json: { ratelimit: 8.2, errors: [['RATELIMIT', 'you are doing that too much. try again in 8 seconds.', 'ratelimit']] } } },
      status: 429, code: 'rate_limited', wait: [9, 9],
    },
    {
      name: 'a 503 while the allowance has room',
      answer: { status: 503, headers: { ...HTML_TYPE, ...ALLOWANCE }, body: BUSY_PAGE },
      status: 502, code: 'reddit_unavailable', wait: null,
    },
  ];
  for (const { name, answer, status, code, wait } of cases) {
    it(`says so for ${name}`, async () => {
      sample.playBack('POST /api/editusertext', answer);
      const failed = await api.call('POST', '/api/reddit/edit', { thingId: ownSelfComment(), text: 'after the wait' });
      assert.deepEqual([failed.status, failed.json.code], [status, code], failed.text);
      if (wait === null) assert.equal(failed.json.retryAfterSeconds, undefined);
      else assert.ok(failed.json.retryAfterSeconds >= wait[0] && failed.json.retryAfterSeconds <= wait[1], failed.text);
    });
  }

});

describe('waiting out Reddit\'s rate limit, on fake time', () => {
  /** @type {Awaited<ReturnType<typeof signedInParts>>} */
  let parts;
  /** @type {string} */
  let dir;
  /** @type {import('../server/history.mjs').History} */
  let history;
  before(async () => {
    parts = await signedInParts(sample);
    dir = mkdtempSync(join(tmpdir(), 'veldane-waits-'));
    history = openHistory(dir);
  });
  after(() => {
    history.close();
    rmSync(dir, { recursive: true, force: true });
  });

  /** The edit route over a pacer of its own, whose waits pass on a fake clock and are summed. */
  function editing() {
    // From the real time on: the budgets meet the real clock of the calls to the sample.
    const clock = fakeTimers(Date.now());
    let slept = 0;
    const sleep = async (/** @type {number} */ ms) => {
      slept += ms;
      await clock.advance(ms, async () => {});
    };
    const api = createRedditApi({ settings: parts.settings, session: parts.session, pacer: createPacer({ now: clock.now, sleep }), now: clock.now });
    const routes = redditRoutes({
      session: parts.session, api, accounts: /** @type {any} */ (null), confirmations: /** @type {any} */ (null),
      record: createChangeRecord(history.connection), now: clock.now,
    });
    /** @param {string} text */
    const edit = async (text) => /** @type {any} */ (await routes['POST /api/reddit/edit'](/** @type {any} */ ({ body: { thingId: ownSelfComment(), text } })));
    return { edit, slept: () => slept };
  }

  /** @param {string} seconds */
  const tooMany = (seconds) => ({ status: 429, headers: { ...JSON_TYPE, 'retry-after': seconds }, body: { message: 'Too Many Requests', error: 429 } });

  it('says so for a 429 with Retry-After', async () => {
    sample.playBack('POST /api/editusertext', tooMany('2'));
    const { edit } = editing();
    const failed = await edit('after the wait').catch((error) => error);
    assert.deepEqual([failed.status, failed.code], [429, 'rate_limited'], failed.message);
    assert.ok(failed.details.retryAfterSeconds >= 2 && failed.details.retryAfterSeconds <= 3, String(failed.details.retryAfterSeconds));
  });

  it('holds calls back for the seconds Reddit names, not for a minute', async () => {
    sample.playBack('POST /api/editusertext', tooMany('2'));
    const { edit, slept } = editing();
    await assert.rejects(edit('after the wait'), { status: 429, code: 'rate_limited' });
    // Held back for 60 s this call could not start within its 20 s and would be refused.
    assert.equal((await edit('after the wait')).ok, true);
    assert.ok(slept() >= 2000 && slept() < 3000, `waited ${slept()} ms`);
  });

  it('passes the wait on to a request the pacer cannot start in time', async () => {
    sample.playBack('POST /api/editusertext', tooMany('90'));
    const { edit, slept } = editing();
    const limited = await edit('x').catch((error) => error);
    const refused = await edit('x').catch((error) => error);
    assert.deepEqual([limited.status, limited.code, refused.status, refused.code], [429, 'rate_limited', 503, 'rate_limited']);
    for (const error of [limited, refused]) assert.ok(error.details.retryAfterSeconds >= 89 && error.details.retryAfterSeconds <= 91, String(error.details.retryAfterSeconds));
    assert.equal(slept(), 0, 'the refused call did not wait');
  });
});

describe('Reddit\'s refusals in its own words', () => {
  const forbidden = { message: 'Forbidden', error: 403 };
  const scopeHeaders = { ...JSON_TYPE, 'www-authenticate': 'Bearer realm="reddit", error="insufficient_scope"' };
  const cases = [
    {
      name: 'a 400 with an explanation', route: 'POST /api/editusertext', asked: 'edit',
      answer: { status: 400, headers: JSON_TYPE, body: { explanation: 'the text is too long', message: 'Bad Request', reason: 'TOO_LONG' } },
      status: 400, code: 'refused', error: 'Reddit refused the request: the text is too long.',
    },
    {
      name: 'a 400 with json.errors', route: 'POST /api/editusertext', asked: 'edit',
      answer: { status: 400, headers: JSON_TYPE, body: { json: { errors: [['BAD_NUMBER', "that number isn't in the right range (1-100)", 'limit']] } } },
      status: 400, code: 'refused', error: "Reddit refused the request: that number isn't in the right range (1-100).",
    },
    {
      name: 'a 400 with only a reason', route: 'POST /api/del', asked: 'delete',
      answer: { status: 400, headers: JSON_TYPE, body: { message: 'Bad Request', reason: 'USER_REQUIRED' } },
      status: 400, code: 'refused', error: 'Reddit refused the request: USER_REQUIRED.',
    },
    {
      name: 'a 403 insufficient_scope on a listing', route: 'GET /user/{name}/overview', asked: 'listing',
      answer: { status: 403, headers: scopeHeaders, body: forbidden },
      status: 403, code: 'sign_in_again', error: 'Reddit has not given Veldane access to this. Sign in to Reddit again to grant it.',
    },
    {
      name: 'a 403 on a listing', route: 'GET /user/{name}/overview', asked: 'listing',
      answer: { status: 403, headers: JSON_TYPE, body: forbidden },
      status: 403, code: 'refused', error: 'Reddit refused to list this account\'s history.',
    },
    {
      name: 'a 404 on a listing', route: 'GET /user/{name}/overview', asked: 'listing',
      answer: { status: 404, headers: JSON_TYPE, body: { message: 'Not Found', error: 404 } },
      status: 404, code: 'not_found', error: 'Reddit could not find this account\'s history.',
    },
    {
      name: 'a 403 on a delete', route: 'POST /api/del', asked: 'delete',
      answer: { status: 403, headers: JSON_TYPE, body: forbidden },
      status: 403, code: 'refused', error: 'Reddit refused: the signed-in account may not delete this item.',
    },
  ];
  /** @type {Record<string, (thingId: string) => [string, string, object?]>} */
  const requests = {
    edit: (thingId) => ['POST', '/api/reddit/edit', { thingId, text: 'x' }],
    delete: (thingId) => ['POST', '/api/reddit/delete', { thingId }],
    listing: () => ['GET', '/api/reddit/items?limit=10&pages=1'],
  };
  for (const { name, route, asked, answer, status, code, error } of cases) {
    it(`words ${name}`, async () => {
      sample.playBack(route, answer);
      const [method, path, body] = requests[asked](ownSelfComment());
      const refused = await api.call(method, path, body);
      assert.equal(refused.status, status, refused.text);
      assert.equal(refused.json.code, code);
      assert.equal(refused.json.error, error);
    });
  }
});

describe('text with HTML entities', () => {
  it('keeps Reddit\'s text as stored and adds display forms with the entities decoded', async () => {
    const post = {
      kind: 't3',
      data: {
        name: 't3_1abcde', id: '1abcde', author: 'sample_user', subreddit: 'bluray', subreddit_name_prefixed: 'r/bluray',
        title: 'Blu-Ray &amp; DVD &lt;3', selftext: '&#x200B;\n\nSold&nbsp;out &gt; restock', is_self: true,
        created_utc: 1718000000.0, score: 12, num_comments: 3, archived: false, locked: false, edited: false,
        permalink: '/r/bluray/comments/1abcde/bluray_dvd_3/', url: 'https://www.reddit.com/r/bluray/comments/1abcde/bluray_dvd_3/',
      },
    };
    const comment = {
      kind: 't1',
      data: {
        name: 't1_kq2xyz', id: 'kq2xyz', author: 'sample_user', subreddit: 'bluray', subreddit_name_prefixed: 'r/bluray',
        body: 'Tom &amp; Jerry &amp;amp; friends', created_utc: 1717000000.0, score: 2, archived: false, locked: false,
        edited: false, link_id: 't3_1abcde', link_title: 'Blu-Ray &amp; DVD &lt;3', permalink: '/r/bluray/comments/1abcde/x/kq2xyz/',
      },
    };
    sample.playBack('GET /user/{name}/overview', {
      status: 200,
      headers: { ...JSON_TYPE, ...ALLOWANCE },
      body: { kind: 'Listing', data: { after: null, dist: 2, modhash: '', geo_filter: '', children: [post, comment], before: null } },
    });
    const { items } = (await api.call('GET', '/api/reddit/items?limit=100&pages=1')).json;
    assert.deepEqual(items.map((/** @type {any} */ item) => [item.title, item.displayTitle, item.body, item.displayBody]), [
      ['Blu-Ray &amp; DVD &lt;3', 'Blu-Ray & DVD <3', '&#x200B;\n\nSold&nbsp;out &gt; restock', '\u200B\n\nSold\u00A0out > restock'],
      [undefined, undefined, 'Tom &amp; Jerry &amp;amp; friends', 'Tom & Jerry &amp; friends'],
    ]);
  });
});
