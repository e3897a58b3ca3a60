// Keep rules: kept per account across restarts, refused whole when malformed, behind the
// caller token; and the item standing they read, from the one conversion every route uses.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { toContentItem } from '../server/content-items.mjs';
import { rawRequest, signIn, startApi, startSampleReddit } from './helpers.mjs';

const RULES = {
  pinned: ['t3_keep1', 't1_keep2'],
  minScore: '25',
  awards: true,
  distinguished: false,
  phrases: '!remindme\nbest answer',
  subreddits: 'r/AskHistorians, linux',
};
/** @param {string} accountId */
const path = (accountId) => `/api/keep-rules?accountId=${encodeURIComponent(accountId)}`;

describe('keep rules endpoints', () => {
  const dataDir = mkdtempSync(join(tmpdir(), 'veldane-keep-rules-'));
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => {
    api = await startApi({ dataDir });
  });
  after(async () => {
    await api.stop();
    rmSync(dataDir, { recursive: true, force: true });
  });

  it('answers every rule off for an account with none, and keeps a set per account across a restart', async () => {
    const empty = await api.call('GET', path('reddit-live:u/Alice'));
    assert.equal(empty.status, 200);
    assert.deepEqual(empty.json.rules, { pinned: [], minScore: '', awards: false, distinguished: false, phrases: '', subreddits: '' });

    const saved = await api.call('PUT', path('reddit-live:u/Alice'), { ...RULES, unknown: 'dropped' });
    assert.equal(saved.status, 200);
    assert.deepEqual(saved.json, { ok: true, rules: RULES });

    await api.stop();
    api = await startApi({ dataDir });
    // The same account however its id is written; another account keeps its own (none).
    for (const sameAccount of ['reddit-live:u/Alice', 'reddit:alice', 'u/ALICE']) {
      assert.deepEqual((await api.call('GET', path(sameAccount))).json.rules, RULES, sameAccount);
    }
    assert.deepEqual((await api.call('GET', path('reddit-live:u/bob'))).json.rules.pinned, []);

    // The account's replacement text and pace are kept with its rules; without them, none is answered.
    const withText = { ...RULES, replacementText: 'nothing to see here', pace: 'gentle' };
    assert.deepEqual((await api.call('PUT', path('u/alice'), withText)).json.rules, withText);
    assert.deepEqual((await api.call('GET', path('u/alice'))).json.rules, withText);
  });

  it('refuses a malformed body with the member and its problem, and changes nothing', async () => {
    await api.call('PUT', path('u/carol'), RULES);
    /** @type {[Record<string, unknown>, string][]} */
    const cases = [
      [{ ...RULES, awards: 'yes' }, 'awards is not true or false'],
      [{ ...RULES, minScore: 25 }, 'minScore is not a text'],
      [{ ...RULES, pinned: 't3_one' }, 'pinned is not a list'],
      [{ ...RULES, pinned: ['t3_one', 7] }, 'pinned[1] is not an item id of 1 to 200 characters'],
      [{ ...RULES, phrases: 'x'.repeat(20_001) }, 'phrases is longer than 20,000 characters'],
      [{ ...RULES, subreddits: undefined }, 'subreddits is missing'],
      [{ ...RULES, replacementText: null }, 'replacementText is not a text'],
      [{ ...RULES, pace: 'slow' }, 'pace is not "gentle"'],
    ];
    for (const [body, problem] of cases) {
      const answer = await api.call('PUT', path('u/carol'), body);
      assert.equal(answer.status, 400, problem);
      assert.equal(answer.json.error, `These keep rules could not be read: ${problem}.`);
      assert.equal(answer.json.code, 'bad_request');
    }
    assert.deepEqual((await api.call('GET', path('u/carol'))).json.rules, RULES);
    const noAccount = await api.call('GET', '/api/keep-rules');
    assert.equal(noAccount.status, 400);
    assert.equal(noAccount.json.error, 'These keep rules could not be read: accountId is missing.');
  });

  it('answers only callers with the token, and a PUT only with JSON', async () => {
    const headers = api.appHeaders();
    const { 'x-veldane-token': _token, ...withoutToken } = headers;
    const read = await rawRequest(api.port, { path: path('u/alice'), headers: withoutToken });
    assert.equal(read.status, 401);
    const write = await rawRequest(api.port, { method: 'PUT', path: path('u/alice'), headers: withoutToken, body: JSON.stringify(RULES) });
    assert.equal(write.status, 401);
    const asText = await rawRequest(api.port, {
      method: 'PUT', path: path('u/alice'), headers: { ...headers, 'content-type': 'text/plain' }, body: JSON.stringify(RULES),
    });
    assert.equal(asText.status, 415);
    const preflight = await rawRequest(api.port, { method: 'OPTIONS', path: path('u/alice'), headers: { host: headers.host, origin: headers.origin } });
    assert.match(String(preflight.headers['access-control-allow-methods']), /\bPUT\b/);
  });

  it('records a run whose kept count exceeds its items, and refuses one that is not a whole number', async () => {
    const filters = { service: 'reddit', accountId: 'reddit-live:u/alice', contentType: 'all', from: '', to: '' };
    /** @param {number} kept */
    const run = (kept) => ({
      archiveRecords: [], items: [], logs: [], mutatedItems: [],
      job: { id: 'job-local-001', action: 'delete', dryRun: false, archiveFirst: false, replacementText: 'x', filters },
      summary: { jobId: 'job-local-001', matched: 0, archived: 0, edited: 0, deleted: 0, skipped: 0, kept, dryRun: false },
    });
    assert.equal((await api.call('POST', '/api/job-runs', run(40))).status, 200);
    const bad = await api.call('POST', '/api/job-runs', run(-1));
    assert.equal(bad.status, 400);
    assert.equal(bad.json.error, 'The run could not be recorded: summary.kept must be a whole number.');
  });
});

describe('the standing of a content item', () => {
  /** @param {Record<string, unknown>} data */
  const child = (data) => ({ kind: 't1', data: { name: 't1_a', body: 'text', created_utc: 1, subreddit: 'linux', ...data } });
  /** @type {[string, Record<string, unknown>, Record<string, unknown>][]} */
  const cases = [
    ['nothing shown', {}, {}],
    ['gilded', { gilded: 2 }, { awards: true }],
    ['an awarding', { gilded: 0, all_awardings: [{ id: 'gid_1' }] }, { awards: true }],
    ['no awardings', { gilded: 0, all_awardings: [] }, {}],
    ['a moderator mark', { distinguished: 'moderator' }, { distinguished: 'moderator' }],
    ['no mark', { distinguished: null, stickied: false }, {}],
    ['stickied', { stickied: true }, { stickied: true }],
  ];
  for (const [name, data, expected] of cases) {
    it(name, () => {
      const item = /** @type {Record<string, unknown>} */ (toContentItem(child(data), 'alice'));
      const standing = Object.fromEntries(['awards', 'distinguished', 'stickied'].filter((key) => key in item).map((key) => [key, item[key]]));
      assert.deepEqual(standing, expected);
    });
  }
});

describe('listings and lookups of the sample account', () => {
  /** @type {import('./helpers.mjs').SampleReddit} */
  let sample;
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => {
    sample = await startSampleReddit({ allowance: 100_000, itemCount: 60 });
    api = await startApi({ sample });
    await signIn(api, sample);
  });
  after(async () => {
    await api.stop();
    await sample.close();
  });

  it('carry awards, marks and the stickied post the same way', async () => {
    /** @type {Record<string, unknown>[]} */
    const items = (await api.call('GET', '/api/reddit/items?type=all')).json.items;
    const shown = (/** @type {string} */ member) => items.filter((item) => member in item);
    assert.ok(shown('awards').length > 0 && shown('awards').every((item) => item.awards === true));
    assert.ok(shown('distinguished').length > 0 && shown('distinguished').every((item) => item.distinguished === 'moderator'));
    assert.deepEqual(shown('stickied').map((item) => [item.type, item.stickied]), [['post', true]]);
    const marked = [...new Set([...shown('awards'), ...shown('distinguished'), ...shown('stickied')].map((item) => String(item.id)))];
    const looked = await api.call('POST', '/api/reddit/items/lookup', { thingIds: marked });
    assert.deepEqual(looked.json.items, marked.map((id) => items.find((item) => item.id === id)));
  });
});
