// What Reddit's read-back proves about a delete or an edit confirmed later, and the record of
// changes behind it: written before anything is sent, nothing sent when it cannot be written,
// and no id that is not on it ever touched.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { createChangeConfirmations } from '../server/change-confirmations.mjs';
import { KEEP_DAYS, createChangeRecord } from '../server/change-record.mjs';
import { HISTORY_FILE, openHistory } from '../server/history.mjs';
import { LEFT_OUT, NOT_ON_RECORD, OLD_TEXT, OTHER_TEXT, REMOVED_NOT_DELETED, STILL_SHOWN } from '../server/read-back.mjs';
import { redditRoutes } from '../server/routes/reddit.mjs';
import { editable, itemPicker, signedInParts, signedInService, startSampleReddit } from './helpers.mjs';

/** @type {import('./helpers.mjs').SampleReddit} */
let sample;
/** @type {ReturnType<typeof itemPicker>} */
let pick;
before(async () => {
  sample = await startSampleReddit({ allowance: 100_000, windowSeconds: 600 });
  pick = itemPicker(sample);
});
after(() => sample.close());

/** @param {string} name */
const thingNamed = (name) => /** @type {import('./helpers.mjs').Thing} */ (sample.things.get(name));
/** @param {string} key */
const requestsTo = (key) => sample.stats().requestCounts[key] ?? 0;
const readBacks = () => requestsTo('GET /api/info');
const deletes = () => requestsTo('POST /api/del');
const edits = () => requestsTo('POST /api/editusertext');

/**
 * The confirmations answer for one id.
 * @param {string} thingId
 * @param {string} expected "confirmed", "waiting", or the sentence it failed with
 */
function standing(thingId, expected) {
  if (expected === 'confirmed') return { confirmed: [thingId], waiting: [], failed: [] };
  if (expected === 'waiting') return { confirmed: [], waiting: [thingId], failed: [] };
  return { confirmed: [], waiting: [], failed: [{ thingId, message: expected }] };
}

const REPLACEMENT = 'Replaced by Veldane';

/**
 * An /api/info answer that lists the item as still there, then once more as deleted.
 * @param {string} name the item's fullname
 */
const listedTwice = (name) => {
  const kind = name.slice(0, 2);
  const shown = { name, author: 'sample_user', body: 'still here', selftext: 'still here' };
  const gone = { name, author: '[deleted]', body: '[deleted]', selftext: '[deleted]' };
  return { kind: 'Listing', data: { after: null, children: [{ kind, data: shown }, { kind, data: gone }] } };
};

/** How a test names the answers it expects. @param {string[]} answers */
const named = (answers) => answers.map((answer) => (answer === 'confirmed' || answer === 'waiting' ? answer : 'failed')).join(', then ');

describe('through the service', () => {
  const service = signedInService(() => sample);
  /** @type {import('./helpers.mjs').Api['call']} */
  const call = (...request) => service().call(...request);

  /** @param {'delete' | 'edit'} kind @param {string[]} thingIds */
  const ask = (kind, thingIds) => call('POST', `/api/reddit/${kind}/confirmations`, { thingIds });
  /** @param {string} thingId @param {string} text */
  const editLater = (thingId, text) => call('POST', '/api/reddit/edit', { thingId, text, oldText: thingNamed(thingId).body, confirm: 'later' });

  describe('a delete confirmed later', () => {
    const cases = [
      { name: 'gone', answers: ['confirmed'], sent: 1 },
      { name: 'kept', prepare: (/** @type {string} */ id) => sample.keepOnDelete([id]), answers: ['waiting', STILL_SHOWN], sent: 2 },
      {
        name: 'kept with a body that reads "[deleted]", which the account may have typed',
        prepare: (/** @type {string} */ id) => { sample.keepOnDelete([id]); thingNamed(id).body = '[deleted]'; },
        answers: ['waiting', STILL_SHOWN],
        sent: 2,
      },
      { name: 'left out once', prepare: (/** @type {string} */ id) => sample.leaveOutOfInfo([id], 1), answers: ['waiting', 'confirmed'], sent: 1 },
      { name: 'left out twice', prepare: (/** @type {string} */ id) => sample.leaveOutOfInfo([id], 2), answers: ['waiting', LEFT_OUT.delete], sent: 1 },
      {
        name: 'listed twice, shown and then deleted, in both read-backs',
        prepare: (/** @type {string} */ id) => sample.playBack('GET /api/info', ...Array.from({ length: 2 }, () => ({ status: 200, body: listedTwice(id) }))),
        answers: ['waiting', LEFT_OUT.delete],
        sent: 1,
      },
      {
        name: 'removed by a moderator, still the account\'s',
        prepare: (/** @type {string} */ id) => { sample.keepOnDelete([id]); thingNamed(id).body = '[removed]'; },
        answers: [REMOVED_NOT_DELETED],
        sent: 1,
      },
    ];
    for (const { name, prepare, answers, sent } of cases) {
      it(`reads back an item ${name} as ${named(answers)}`, async () => {
        const [thingId] = pick(1);
        prepare?.(thingId);
        const deletesBefore = deletes();
        assert.equal((await call('POST', '/api/reddit/delete', { thingId, confirm: 'later' })).status, 200);
        for (const expected of answers) assert.deepEqual((await ask('delete', [thingId])).json, standing(thingId, expected));
        assert.equal(deletes() - deletesBefore, sent, 'deletes sent');
      });
    }

    it('refuses to count an item a moderator removed when it is read back at once', async () => {
      const [thingId] = pick(1);
      sample.keepOnDelete([thingId]);
      thingNamed(thingId).body = '[removed]';
      const answer = await call('POST', '/api/reddit/delete', { thingId });
      assert.deepEqual([answer.status, answer.json], [409, { error: REMOVED_NOT_DELETED, code: 'refused' }]);
    });
  });

  describe('an edit confirmed later', () => {
    /**
     * @typedef {object} EditCase
     * @property {string} name
     * @property {string} [text] the text sent
     * @property {(id: string) => void} [prepare] before the edit
     * @property {(id: string) => void} [then] after the edit
     * @property {(id: string) => void} [between] after the first read-back
     * @property {string[]} answers
     */
    /** @type {EditCase[]} */
    const cases = [
      { name: 'showing the new text', answers: ['confirmed'] },
      {
        name: 'showing the new text with Reddit\'s entities',
        text: 'Fish & chips <3 > all',
        prepare: (id) => sample.ignoreEdits([id]),
        then: (id) => { thingNamed(id).body = 'Fish &amp; chips &lt;3 &gt; all'; },
        answers: ['confirmed'],
      },
      { name: 'still showing the old text', prepare: (id) => sample.ignoreEdits([id]), answers: ['waiting', OLD_TEXT] },
      {
        name: 'still showing an old text with entities',
        prepare: (id) => { sample.ignoreEdits([id]); thingNamed(id).body = 'Tom &amp; Jerry &gt; cats'; },
        answers: ['waiting', OLD_TEXT],
      },
      {
        name: 'showing the old text once, then the new',
        prepare: (id) => sample.ignoreEdits([id]),
        between: (id) => { thingNamed(id).body = REPLACEMENT; },
        answers: ['waiting', 'confirmed'],
      },
      { name: 'showing other text', prepare: (id) => sample.ignoreEdits([id]), then: (id) => { thingNamed(id).body = 'Edited again elsewhere'; }, answers: [OTHER_TEXT] },
      { name: 'removed by a moderator', then: (id) => { thingNamed(id).body = '[removed]'; }, answers: [OTHER_TEXT] },
      { name: 'left out once', prepare: (id) => sample.leaveOutOfInfo([id], 1), answers: ['waiting', 'confirmed'] },
      { name: 'left out twice', prepare: (id) => sample.leaveOutOfInfo([id], 2), answers: ['waiting', LEFT_OUT.edit] },
    ];
    for (const { name, text = REPLACEMENT, prepare, then, between, answers } of cases) {
      it(`reads back an item ${name} as ${named(answers)}`, async () => {
        const [thingId] = pick(1, editable);
        prepare?.(thingId);
        const editsBefore = edits();
        const edited = await editLater(thingId, text);
        assert.deepEqual([edited.status, edited.json], [200, {
          ok: true,
          thingId,
          verified: false,
          pending: true,
          message: `Reddit accepted the edit of ${thingId}; Veldane is confirming it with Reddit.`,
        }]);
        then?.(thingId);
        for (const [index, expected] of answers.entries()) {
          assert.deepEqual((await ask('edit', [thingId])).json, standing(thingId, expected));
          if (index === 0) between?.(thingId);
        }
        assert.equal(edits() - editsBefore, 1, 'an edit is never sent again');
      });
    }

    it('counts a self post by its selftext', async () => {
      const [thingId] = pick(1, (t) => t.kind === 't3' && editable(t));
      await editLater(thingId, REPLACEMENT);
      assert.deepEqual((await ask('edit', [thingId])).json, standing(thingId, 'confirmed'));
    });
  });

  it('reads edits and deletes back together, up to 100 items in one call', async () => {
    const edited = pick(50, editable);
    const deleted = pick(50);
    for (const thingId of edited) await editLater(thingId, REPLACEMENT);
    for (const thingId of deleted) await call('POST', '/api/reddit/delete', { thingId, confirm: 'later' });
    const readBacksBefore = readBacks();
    assert.deepEqual((await ask('edit', edited)).json, { confirmed: edited, waiting: [], failed: [] });
    assert.deepEqual((await ask('delete', deleted)).json, { confirmed: deleted, waiting: [], failed: [] });
    assert.equal(readBacks() - readBacksBefore, 1);
  });

  it('touches no id without a change on record: no read-back, no delete', async () => {
    const [never, deletedOnly] = pick(2);
    await call('POST', '/api/reddit/delete', { thingId: deletedOnly, confirm: 'later' });
    await ask('delete', [deletedOnly]);
    const before = { readBacks: readBacks(), deletes: deletes() };
    assert.deepEqual((await ask('delete', [never])).json, standing(never, NOT_ON_RECORD.delete));
    assert.deepEqual((await ask('edit', [never, deletedOnly])).json, {
      confirmed: [],
      waiting: [],
      failed: [{ thingId: never, message: NOT_ON_RECORD.edit }, { thingId: deletedOnly, message: NOT_ON_RECORD.edit }],
    });
    assert.deepEqual({ readBacks: readBacks(), deletes: deletes() }, before);
    assert.equal(thingNamed(never).deleted, false);
  });

  it('refuses an oldText that is not a text before calling Reddit', async () => {
    const [thingId] = pick(1, editable);
    const editsBefore = edits();
    const answer = await call('POST', '/api/reddit/edit', { thingId, text: REPLACEMENT, oldText: 7, confirm: 'later' });
    assert.equal(answer.status, 400);
    assert.match(answer.json.error, /^The oldText must be/);
    assert.equal(edits(), editsBefore);
  });
});

describe('the change record', () => {
  /** @type {string} */
  let dir;
  /** @type {import('../server/history.mjs').History} */
  let history;
  /** @type {Awaited<ReturnType<typeof signedInParts>>} */
  let parts;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'veldane-record-'));
    history = openHistory(dir);
    parts = await signedInParts(sample);
  });
  after(() => {
    history.close();
    rmSync(dir, { recursive: true, force: true });
  });

  /**
   * The Reddit routes over this history, with every call to Reddit noted along with whether
   * the item's change was on record when it went out.
   * @param {import('../server/change-record.mjs').ChangeRecord} record
   */
  function routesOver(record) {
    /** @type {string[]} */
    const sent = [];
    /** @type {import('../server/reddit-api.mjs').RedditApi} */
    const api = {
      ...parts.api,
      call(method, path, options) {
        const thingId = options.form?.id ?? options.form?.thing_id ?? '';
        const kind = path === '/api/del' ? 'delete' : 'edit';
        sent.push(`${path} ${thingId} ${record.find(kind, 'sample_user', thingId) ? 'on record' : 'NOT on record'}`);
        return parts.api.call(method, path, options);
      },
    };
    const confirmations = createChangeConfirmations({ api, session: parts.session, record });
    const routes = redditRoutes({ session: parts.session, api, accounts: /** @type {any} */ (null), confirmations, record });
    /** @param {'POST /api/reddit/delete' | 'POST /api/reddit/edit'} route @param {Record<string, unknown>} body */
    const post = async (route, body) => /** @type {any} */ (await routes[route](/** @type {any} */ ({ body })));
    return { sent, post, confirmations };
  }

  it('holds every delete and edit before it is sent to Reddit', async () => {
    const record = createChangeRecord(history.connection);
    const { sent, post, confirmations } = routesOver(record);
    const [deleted, edited] = pick(2, editable);
    await post('POST /api/reddit/delete', { thingId: deleted, confirm: 'later' });
    await post('POST /api/reddit/edit', { thingId: edited, text: REPLACEMENT, confirm: 'later' });
    confirmations.forget();
    assert.deepEqual(sent, [`/api/del ${deleted} on record`, `/api/editusertext ${edited} on record`]);
  });

  it('sends nothing, and says the disk is full, when the record cannot be written', async () => {
    const fullDir = mkdtempSync(join(tmpdir(), 'veldane-full-'));
    const full = openHistory(fullDir);
    try {
      const db = full.connection;
      // A database that may not grow, filled: the disk is full as far as SQLite can tell.
      db.pragma(`max_page_count = ${Number(db.pragma('page_count', { simple: true })) + 2}`);
      const filler = db.prepare("INSERT INTO reddit_changes (account_key, thing_id, action, recorded_at) VALUES ('filler', ?, 'delete', '9999')");
      let rows = 0;
      for (const size of [1000, 100, 10]) {
        assert.throws(() => { for (; rows < 100_000; rows += 1) filler.run(`${rows}`.padEnd(size, 'x')); }, { code: 'SQLITE_FULL' });
      }
      const { sent, post } = routesOver(createChangeRecord(db));
      const [thingId] = pick(1, editable);
      const before = { deletes: deletes(), edits: edits() };
      await assert.rejects(post('POST /api/reddit/delete', { thingId, confirm: 'later' }), {
        status: 507, code: 'disk_full', message: 'The disk is full, so Veldane could not record the delete and did not send it.',
      });
      await assert.rejects(post('POST /api/reddit/edit', { thingId, text: REPLACEMENT }), {
        status: 507, code: 'disk_full', message: 'The disk is full, so Veldane could not record the edit and did not send it.',
      });
      assert.deepEqual(sent, []);
      assert.deepEqual({ deletes: deletes(), edits: edits() }, before);
      assert.equal(thingNamed(thingId).deleted, false);
    } finally {
      full.close();
      rmSync(fullDir, { recursive: true, force: true });
    }
  });

  it('sends nothing while the history may not be written, and gives the history\'s own refusal', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'veldane-removed-'));
    const opened = openHistory(dir);
    try {
      rmSync(join(dir, HISTORY_FILE));
      const { sent, post } = routesOver(createChangeRecord(opened.connection, { checkWritable: opened.checkWritable }));
      const [thingId] = pick(1, editable);
      await assert.rejects(post('POST /api/reddit/delete', { thingId, confirm: 'later' }), { status: 503, code: 'history_missing' });
      await assert.rejects(post('POST /api/reddit/edit', { thingId, text: REPLACEMENT }), { status: 503, code: 'history_missing' });
      assert.deepEqual(sent, []);
      assert.equal(thingNamed(thingId).deleted, false);
    } finally {
      opened.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it(`keeps a change for ${KEEP_DAYS} days, for any spelling of the account, and drops it after`, () => {
    const start = Date.parse('2026-03-01T12:00:00.000Z');
    let now = start;
    const record = createChangeRecord(history.connection, { now: () => now });
    record.recordDelete('Sample_User', 't1_aged');
    now = start + KEEP_DAYS * 86_400_000;
    assert.deepEqual(record.find('delete', 'sample_user', 't1_aged'), { textHash: null, oldTextHash: null, deletedAgain: false });
    assert.equal(record.find('edit', 'sample_user', 't1_aged'), null, 'a delete is no edit');
    assert.equal(record.find('delete', 'other_user', 't1_aged'), null, 'nor another account\'s');
    now += 1;
    assert.equal(record.find('delete', 'sample_user', 't1_aged'), null);
    record.recordDelete('sample_user', 't1_fresh');
    const rows = history.connection.prepare("SELECT thing_id FROM reddit_changes WHERE thing_id IN ('t1_aged', 't1_fresh')").pluck().all();
    assert.deepEqual(rows, ['t1_fresh'], 'the old record is gone from the file');
  });

  it('keeps a delete sent once more as such, until the item is deleted afresh', () => {
    const record = createChangeRecord(history.connection);
    record.recordDelete('sample_user', 't1_again');
    record.recordEdit('sample_user', 't1_again', REPLACEMENT);
    record.markDeletedAgain('Sample_User', 't1_again');
    assert.equal(record.find('delete', 'sample_user', 't1_again')?.deletedAgain, true);
    assert.equal(record.find('edit', 'sample_user', 't1_again')?.deletedAgain, false, 'an edit is never deleted again');
    record.recordDelete('sample_user', 't1_again');
    assert.equal(record.find('delete', 'sample_user', 't1_again')?.deletedAgain, false);
  });
});
