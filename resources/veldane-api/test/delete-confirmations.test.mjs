// Confirming deletes with Reddit: the per-item read-back, the deferred form read back in
// batches of up to 100, items Reddit keeps, read-backs that fail, and a restarted service.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { UNCONFIRMED, createChangeConfirmations } from '../server/change-confirmations.mjs';
import { createChangeRecord } from '../server/change-record.mjs';
import { openHistory } from '../server/history.mjs';
import { NOT_ON_RECORD, STILL_SHOWN, STILL_THERE } from '../server/read-back.mjs';
import { budgetFrom } from '../server/outbound.mjs';
import { fakeTimers, itemPicker, signIn, signedInParts, startApi, startSampleReddit } from './helpers.mjs';

/** @type {import('./helpers.mjs').SampleReddit} */
let sample;
before(async () => {
  // Room for every call at once, so only the batching decides how many calls there are.
  sample = await startSampleReddit({ allowance: 100_000, windowSeconds: 600 });
  ownItems = itemPicker(sample);
});
after(() => sample.close());

/** Own items no other test has used yet. @type {(count: number) => string[]} */
let ownItems;

/** @param {string} name */
const thingNamed = (name) => /** @type {import('../../../tools/sample-reddit/data.mjs').Thing} */ (sample.things.get(name));

/** @param {string} key */
const requestsTo = (key) => sample.stats().requestCounts[key] ?? 0;
const readBacks = () => requestsTo('GET /api/info');
const deletes = () => requestsTo('POST /api/del');

const HTML_PAGE = '<html><body>all of our servers are busy right now</body></html>';

describe('through the service', () => {
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => {
    api = await startApi({ sample });
    await signIn(api, sample);
  });
  after(() => api.stop());

  /** @param {string} thingId */
  const deleteLater = (thingId) => api.call('POST', '/api/reddit/delete', { thingId, confirm: 'later' });
  /** @param {string[]} thingIds */
  const ask = (thingIds) => api.call('POST', '/api/reddit/delete/confirmations', { thingIds });

  describe('the deferred delete', () => {
    it('answers once Reddit took the delete, and confirms 250 deletes in 3 read-backs', async () => {
      const names = ownItems(250);
      const readBacksBefore = readBacks();
      for (const thingId of names) {
        const answer = await deleteLater(thingId);
        assert.equal(answer.status, 200, answer.text);
        assert.deepEqual(answer.json, {
          ok: true,
          thingId,
          verified: false,
          pending: true,
          message: `Reddit accepted the delete of ${thingId}; Veldane is confirming it with Reddit.`,
        });
      }
      const answer = await ask(names);
      assert.equal(answer.status, 200, answer.text);
      assert.deepEqual(answer.json, { confirmed: names, waiting: [], failed: [] });
      assert.equal(readBacks() - readBacksBefore, 3);
    });

    it('reads a waiting id back at once when asked', async () => {
      const [thingId] = ownItems(1);
      await deleteLater(thingId);
      const readBacksBefore = readBacks();
      assert.deepEqual((await ask([thingId])).json, { confirmed: [thingId], waiting: [], failed: [] });
      assert.equal(readBacks() - readBacksBefore, 1);
    });

    it('deletes an item Reddit still shows once more, and reports it failed when Reddit keeps it', async () => {
      const [kept, other] = ownItems(2);
      sample.keepOnDelete([kept]);
      for (const thingId of [kept, other]) await deleteLater(thingId);
      const deletesBefore = deletes();
      assert.deepEqual((await ask([kept, other])).json, { confirmed: [other], waiting: [kept], failed: [] });
      assert.equal(deletes() - deletesBefore, 1, 'deleted once more');
      assert.deepEqual((await ask([kept, other])).json, { confirmed: [other], waiting: [], failed: [{ thingId: kept, message: STILL_SHOWN }] });
      assert.equal(deletes() - deletesBefore, 1, 'not a third time');
      assert.equal(thingNamed(kept).deleted, false);
    });

    const failures = [
      { name: 'a 503', fail: () => sample.failNext(1, 503) },
      { name: 'an HTML page', fail: () => sample.playBack('GET /api/info', { status: 200, body: HTML_PAGE }) },
      { name: 'a 401 even after a fresh token', fail: () => sample.playBack('GET /api/info', { status: 401, body: {} }, { status: 401, body: {} }) },
    ];
    for (const { name, fail } of failures) {
      it(`leaves an id waiting when the read-back is answered with ${name}, and reads it back again`, async () => {
        const [thingId] = ownItems(1);
        await deleteLater(thingId);
        fail();
        assert.deepEqual((await ask([thingId])).json, { confirmed: [], waiting: [thingId], failed: [] });
        assert.deepEqual((await ask([thingId])).json, { confirmed: [thingId], waiting: [], failed: [] });
      });
    }

    it('refuses a confirm member other than "later" before calling Reddit', async () => {
      const [thingId] = ownItems(1);
      const deletesBefore = deletes();
      const answer = await api.call('POST', '/api/reddit/delete', { thingId, confirm: 'now' });
      assert.equal(answer.status, 400);
      assert.equal(answer.json.error, 'The confirm member must be "later" when given.');
      assert.equal(deletes(), deletesBefore);
    });

    it('refuses a confirmations request that is not a list of 1 to 1000 ids', async () => {
      const [thingId] = ownItems(1);
      const bad = [undefined, 't1_abc', [], Array.from({ length: 1001 }, () => thingId), [thingId, 't5_abc'], [thingId, 7]];
      for (const thingIds of bad) {
        const answer = await ask(/** @type {any} */ (thingIds));
        assert.equal(answer.status, 400, JSON.stringify(thingIds)?.slice(0, 40));
        assert.equal(answer.json.error, 'The thingIds must be a list of 1 to 1000 Reddit post or comment ids such as t1_abc123.');
      }
    });
  });

  describe('the per-item delete', () => {
    const failures = [
      { name: 'a 503', answers: [{ status: 503, headers: { 'content-type': 'text/html' }, body: HTML_PAGE }] },
      { name: 'an HTML page', answers: [{ status: 200, body: HTML_PAGE }] },
      { name: 'something other than a listing', answers: [{ status: 200, body: { kind: 'Listing' } }] },
      { name: 'a 401 even after a fresh token', answers: [{ status: 401, body: {} }, { status: 401, body: {} }] },
    ];
    for (const { name, answers } of failures) {
      it(`answers "unconfirmed", not ok, when the read-back is answered with ${name}`, async () => {
        const [thingId] = ownItems(1);
        sample.playBack('GET /api/info', ...answers);
        const answer = await api.call('POST', '/api/reddit/delete', { thingId });
        assert.equal(answer.status, 502, answer.text);
        assert.deepEqual(answer.json, { error: UNCONFIRMED, code: 'unconfirmed' });
      });
    }

    it('still reports an own item Reddit kept', async () => {
      const [thingId] = ownItems(1);
      sample.keepOnDelete([thingId]);
      const answer = await api.call('POST', '/api/reddit/delete', { thingId });
      assert.equal(answer.status, 502);
      assert.deepEqual(answer.json, { error: STILL_THERE, code: 'still_there' });
    });
  });
});

describe('after a restart of the service', () => {
  it('confirms the deletes on its record, deletes a kept one once more, touches no other id, and keeps the verdict through the next restart', async () => {
    const dataDir = mkdtempSync(join(tmpdir(), 'veldane-restart-'));
    const [deleted, kept, untouched] = ownItems(3);
    sample.keepOnDelete([kept]);
    const first = await startApi({ sample, dataDir });
    try {
      await signIn(first, sample);
      for (const thingId of [deleted, kept]) await first.call('POST', '/api/reddit/delete', { thingId, confirm: 'later' });
    } finally {
      await first.kill();
    }
    const second = await startApi({ sample, dataDir });
    try {
      await signIn(second, sample);
      const readBacksBefore = readBacks();
      const deletesBefore = deletes();
      const thingIds = [deleted, kept, untouched, 't1_zzzzzz'];
      const answer = await second.call('POST', '/api/reddit/delete/confirmations', { thingIds });
      assert.deepEqual(answer.json, {
        confirmed: [deleted],
        waiting: [kept],
        failed: [{ thingId: untouched, message: NOT_ON_RECORD.delete }, { thingId: 't1_zzzzzz', message: NOT_ON_RECORD.delete }],
      });
      assert.equal(readBacks() - readBacksBefore, 1, 'only the recorded ids were read back');
      assert.equal(deletes() - deletesBefore, 1, 'only the recorded delete Reddit kept was sent again');
      assert.equal(thingNamed(untouched).deleted, false);
    } finally {
      await second.kill();
    }
    const third = await startApi({ sample, dataDir });
    try {
      await signIn(third, sample);
      const deletesBefore = deletes();
      const answer = await third.call('POST', '/api/reddit/delete/confirmations', { thingIds: [kept] });
      assert.deepEqual(answer.json, { confirmed: [], waiting: [], failed: [{ thingId: kept, message: STILL_SHOWN }] });
      assert.equal(deletes(), deletesBefore, 'no third delete');
    } finally {
      await third.stop();
      rmSync(dataDir, { recursive: true, force: true });
    }
  });
});

describe('batches in the background', () => {
  /** @type {import('../server/reddit-session.mjs').RedditSession} */
  let session;
  /** @type {import('../server/reddit-api.mjs').RedditApi} */
  let api;
  before(async () => {
    ({ session, api } = await signedInParts(sample));
  });

  /** @type {ReturnType<typeof fakeTimers>} */
  let clock;
  /** @type {import('../server/change-confirmations.mjs').ChangeConfirmations} */
  let confirmations;
  /** @type {import('../server/history.mjs').History} */
  let history;
  /** @type {import('../server/change-record.mjs').ChangeRecord} */
  let record;
  const historyDir = mkdtempSync(join(tmpdir(), 'veldane-batches-'));
  before(() => {
    history = openHistory(historyDir);
    record = createChangeRecord(history.connection);
  });
  after(() => {
    history.close();
    rmSync(historyDir, { recursive: true, force: true });
  });
  let busiest = 0;
  beforeEach(() => {
    clock = fakeTimers();
    busiest = 0;
    let busy = 0;
    // Counts read-backs under way at once; only one may be.
    /** @type {typeof api} */
    const watched = {
      ...api,
      async lookUp(thingIds, budget) {
        busy += 1;
        busiest = Math.max(busiest, busy);
        try {
          return await api.lookUp(thingIds, budget);
        } finally {
          busy -= 1;
        }
      },
    };
    confirmations = createChangeConfirmations({ api: watched, session, record, timers: clock.timers });
  });

  /** Deletes at the sample Reddit and hands the ids over as the delete route does. @param {number} count */
  function deleteSome(count) {
    const names = ownItems(count);
    for (const name of names) {
      record.recordDelete('sample_user', name);
      thingNamed(name).deleted = true;
      confirmations.add('delete', name);
    }
    return names;
  }

  /** @param {number} ms */
  const advance = (ms) => clock.advance(ms, confirmations.idle);
  const soon = () => budgetFrom(Date.now());

  /** Where the ids stand, asked only once none waits, so the asking reads nothing back. @param {string[]} names */
  async function standing(names) {
    const readBacksBefore = readBacks();
    const answer = await confirmations.check('delete', names, soon());
    assert.equal(readBacks(), readBacksBefore, 'nothing was left to read back');
    return answer;
  }

  it('reads back once no delete has come for 3 s, not before', async () => {
    const readBacksBefore = readBacks();
    const first = deleteSome(2);
    await advance(2000);
    const second = deleteSome(1);
    await advance(2999);
    assert.equal(readBacks(), readBacksBefore, 'each delete starts the 3 s again');
    await advance(1);
    assert.equal(readBacks() - readBacksBefore, 1);
    assert.deepEqual(await standing([...first, ...second]), { confirmed: [...first, ...second], waiting: [], failed: [] });
  });

  it('reads back as soon as 100 wait, without waiting for a pause', async () => {
    const readBacksBefore = readBacks();
    const names = deleteSome(100);
    await confirmations.idle();
    assert.equal(readBacks() - readBacksBefore, 1);
    assert.deepEqual((await standing(names)).confirmed, names);
  });

  it('runs one batch at a time: asked ids wait for the batch under way', async () => {
    const readBacksBefore = readBacks();
    const names = deleteSome(150);
    const answer = await confirmations.check('delete', names.slice(100), soon());
    assert.deepEqual(answer.confirmed, names.slice(100));
    await confirmations.idle();
    assert.equal(readBacks() - readBacksBefore, 2);
    assert.equal(busiest, 1);
  });

  it('after a failed read-back, tries again later, waiting longer each time', async () => {
    const [thingId] = deleteSome(1);
    const readBacksBefore = readBacks();
    const calls = () => readBacks() - readBacksBefore;
    sample.failNext(2, 503);
    await advance(3000);
    assert.equal(calls(), 1);
    await advance(1999);
    assert.equal(calls(), 1, 'waits 2 s after the first failure');
    await advance(1);
    assert.equal(calls(), 2);
    await advance(3999);
    assert.equal(calls(), 2, 'waits 4 s after the second');
    await advance(1);
    assert.equal(calls(), 3);
    assert.deepEqual(await standing([thingId]), { confirmed: [thingId], waiting: [], failed: [] });
  });

  it('reads an item deleted once more back in a later batch, then reports it failed', async () => {
    const [kept] = ownItems(1);
    sample.keepOnDelete([kept]);
    record.recordDelete('sample_user', kept);
    confirmations.add('delete', kept);
    await advance(3000);
    assert.equal(thingNamed(kept).deleted, false);
    await advance(3000);
    assert.deepEqual(await standing([kept]), { confirmed: [], waiting: [], failed: [{ thingId: kept, message: STILL_SHOWN }] });
  });

  it('forgets what waits when told to, and reads nothing back', async () => {
    const readBacksBefore = readBacks();
    deleteSome(1);
    confirmations.forget();
    await advance(60_000);
    assert.equal(readBacks(), readBacksBefore);
  });
});
