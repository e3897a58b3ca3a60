// Putting replaced text back against the sample Reddit: the text as the person wrote it, read
// back from Reddit and kept in the history; each refusal; no Reddit call without a copy.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { DELETED, NO_COPY, OTHER_TEXT_NOW, PUT_BACK } from '../server/routes/restore.mjs';
import { jobFor } from './history-fixtures.mjs';
import { editable, itemPicker, signedInService, startSampleReddit } from './helpers.mjs';

const ACCOUNT = 'reddit-live:u/sample_user';
const REPLACEMENT = 'removed with the veldane app';

/** @type {import('./helpers.mjs').SampleReddit} */
let sample;
/** @type {import('./helpers.mjs').Api} */
let api;

/** @param {string} key */
const requestsTo = (key) => sample.stats().requestCounts[key] ?? 0;
const redditCalls = () => requestsTo('GET /api/info') + requestsTo('POST /api/editusertext');

/** @type {ReturnType<typeof itemPicker> | undefined} */
let picker;
/** The next of the account's comments it may still edit, with Reddit's stored form of a text. */
function nextEditable(storedText = 'My original words, with a line\nbreak.') {
  picker ??= itemPicker(sample);
  const [thingId] = picker(1, (t) => editable(t) && t.kind === 't1');
  const thing = /** @type {import('../../../tools/sample-reddit/data.mjs').Thing} */ ([...sample.things.values()].find((t) => `${t.kind}_${t.id}` === thingId));
  thing.body = storedText;
  return { thing, thingId };
}

/** The item as the service lists it. @param {string} thingId */
async function listed(thingId) {
  const { json } = await api.call('POST', '/api/reddit/items/lookup', { thingIds: [thingId] });
  const item = json.items?.find((/** @type {any} */ entry) => entry.remoteId === thingId);
  assert.ok(item, JSON.stringify(json));
  return item;
}

/** A run that saved a copy of the item as it is now, then replaced it, as the page runs one. @param {string} thingId */
async function replaceWithCopy(thingId, archivedAt = new Date().toISOString()) {
  const item = await listed(thingId);
  const copy = { id: `archive-job-local-001-${thingId}`, item, archivedAt, jobId: 'job-local-001', action: 'edit' };
  const recorded = await api.call('POST', '/api/job-runs', {
    archiveRecords: [copy], items: [item], job: jobFor(ACCOUNT), logs: [], mutatedItems: [{ ...item, body: REPLACEMENT, edited: true }],
    summary: { jobId: 'job-local-001', matched: 1, archived: 1, edited: 1, deleted: 0, skipped: 0, dryRun: false },
  });
  assert.equal(recorded.status, 200, recorded.text);
  const edited = await api.call('POST', '/api/reddit/edit', { thingId, text: REPLACEMENT, oldText: item.body });
  assert.equal(edited.status, 200, edited.text);
  return item;
}

describe('putting replaced text back', () => {
  before(async () => { sample = await startSampleReddit(); });
  after(() => sample.close());
  const service = signedInService(() => sample);
  before(() => { api = service(); });
  it('writes the saved text over the replacement as it was written, proves it, and keeps it in the history', async () => {
    // Reddit answers some characters as entities; the copy keeps what it answered.
    const { thing, thingId } = nextEditable('Tom &amp; Jerry &lt;3\n\n&gt; quoted');
    await replaceWithCopy(thingId);
    assert.equal(thing.body, REPLACEMENT);
    const answer = await api.call('POST', '/api/reddit/restore', { thingId });
    assert.equal(answer.status, 200, answer.text);
    assert.deepEqual(answer.json, { ok: true, thingId, verified: true, message: PUT_BACK });
    assert.equal(thing.body, 'Tom & Jerry <3\n\n> quoted');
    const changed = (await api.call('GET', `/api/history/changed-items?accountId=${encodeURIComponent(ACCOUNT)}`)).json.items;
    assert.deepEqual(changed.find((/** @type {any} */ entry) => entry.id === thingId), {
      id: thingId, type: 'comment', action: 'edit', replacementText: 'Tom & Jerry <3\n\n> quoted', changedAt: changed[0].changedAt,
    });
    const { logs } = (await api.call('GET', '/api/job-logs')).json;
    assert.equal(logs[0].message, `Put the original text back on ${thingId}.`);
  });

  it('passes over a later copy of the replacement itself', async () => {
    const { thing, thingId } = nextEditable('The words before any run.');
    await replaceWithCopy(thingId, '2026-01-01T00:00:00.000Z');
    // A second run saved what Reddit showed then: the replacement.
    await replaceWithCopy(thingId, '2026-02-01T00:00:00.000Z');
    const answer = await api.call('POST', '/api/reddit/restore', { thingId });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(thing.body, 'The words before any run.');
  });

  it('asks Reddit nothing for an item without a saved copy or without Veldane\'s edit', async () => {
    const { thingId: uncopied } = nextEditable();
    const { thingId: unedited } = nextEditable();
    const item = await listed(unedited);
    await api.call('POST', '/api/job-runs', {
      archiveRecords: [{ id: `archive-job-local-001-${unedited}`, item, archivedAt: new Date().toISOString(), jobId: 'job-local-001', action: 'delete' }],
      items: [item], job: jobFor(ACCOUNT), logs: [], mutatedItems: [],
      summary: { jobId: 'job-local-001', matched: 1, archived: 1, edited: 0, deleted: 0, skipped: 0, dryRun: false },
    });
    const before = redditCalls();
    for (const thingId of [uncopied, unedited, 't1_zzzzzz']) {
      const answer = await api.call('POST', '/api/reddit/restore', { thingId });
      assert.equal(answer.status, 404, thingId);
      assert.equal(answer.json.error, NO_COPY);
    }
    assert.equal(redditCalls(), before);
  });

  const refusals = [
    { name: 'deleted on Reddit since', change: (/** @type {any} */ thing) => { thing.deleted = true; thing.author = '[deleted]'; }, status: 409, error: DELETED },
    { name: 'showing other text now', change: (/** @type {any} */ thing) => { thing.body = 'Edited again by hand on Reddit.'; }, status: 409, error: OTHER_TEXT_NOW },
  ];
  for (const { name, change, status, error } of refusals) {
    it(`refuses an item ${name}, and writes nothing`, async () => {
      const { thing, thingId } = nextEditable();
      await replaceWithCopy(thingId);
      change(thing);
      const shown = thing.body;
      const edits = requestsTo('POST /api/editusertext');
      const answer = await api.call('POST', '/api/reddit/restore', { thingId });
      assert.equal(answer.status, status, answer.text);
      assert.equal(answer.json.error, error);
      assert.equal(requestsTo('POST /api/editusertext'), edits);
      assert.equal(thing.body, shown);
    });
  }

  it('takes the text from the history alone, and refuses what is not an item id', async () => {
    const { thing, thingId } = nextEditable('What I wrote.');
    await replaceWithCopy(thingId);
    const answer = await api.call('POST', '/api/reddit/restore', { thingId, text: 'Words an attacker chose.' });
    assert.equal(answer.status, 200, answer.text);
    assert.equal(thing.body, 'What I wrote.');
    for (const bad of ['', 'abc', 't1_ABC!', 5]) assert.equal((await api.call('POST', '/api/reddit/restore', { thingId: bad })).status, 400, String(bad));
  });
});
