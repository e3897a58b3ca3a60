// A run's changes kept with their copies before each is sent, and a run that ended without
// recording itself recorded at the next start, against the sample Reddit and a killed service.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { itemPicker, signIn, startApi, startSampleReddit } from './helpers.mjs';

/** @type {import('./helpers.mjs').SampleReddit} */
let sample;
/** @type {ReturnType<typeof itemPicker>} */
let pick;
/** @type {string[]} */
const dataDirs = [];
before(async () => {
  sample = await startSampleReddit();
  pick = itemPicker(sample);
});
after(async () => {
  await sample.close();
  for (const dir of dataDirs) rmSync(dir, { recursive: true, force: true });
});

/** The service signed in, on a history of its own. */
async function freshService() {
  const dataDir = mkdtempSync(join(tmpdir(), 'veldane-open-runs-'));
  dataDirs.push(dataDir);
  const api = await startApi({ sample, dataDir });
  await signIn(api, sample);
  return api;
}

const ACCOUNT = 'reddit-live:u/sample_user';

/** @param {string} thingId */
const itemOf = (thingId) => ({ id: `reddit-${thingId}`, remoteId: thingId, accountId: ACCOUNT, type: 'comment', body: `the text of ${thingId}`, location: 'r/test', createdAt: '2025-01-01T00:00:00.000Z' });

/** @param {string} clientRunId @param {string} origin */
const runOf = (clientRunId, origin) => ({ clientRunId, origin, jobId: `job-${clientRunId}`, action: 'delete', accountId: ACCOUNT });

/** @param {string} thingId @param {string} jobId */
const copyOf = (thingId, jobId) => ({ id: `archive-${jobId}-${thingId}`, item: itemOf(thingId), archivedAt: '2025-03-01T10:00:00.000Z', jobId, action: 'delete' });

/**
 * Deletes each item as a run does, its copy carried along.
 * @param {import('./helpers.mjs').Api} api @param {string} clientRunId @param {string} origin @param {string[]} thingIds
 */
async function deleteAll(api, clientRunId, origin, thingIds) {
  const run = runOf(clientRunId, origin);
  for (const thingId of thingIds) {
    const answer = await api.call('POST', '/api/reddit/delete', { thingId, confirm: 'later', run, item: itemOf(thingId), copy: copyOf(thingId, run.jobId) });
    assert.equal(answer.status, 200, answer.text);
  }
}

/** The service started again on the same history, signed in once more. */
async function restarted(/** @type {import('./helpers.mjs').Api} */ api) {
  await api.kill();
  const next = await startApi({ sample, dataDir: api.dir });
  await signIn(next, sample);
  return next;
}

/** @param {import('./helpers.mjs').Api} api */
const savedCopyIds = async (api) => (await api.call('GET', '/api/archive?limit=1000')).json.records.map((/** @type {any} */ record) => record.id);

describe('a run that ended without recording itself', () => {
  it('is recorded at the next start with every copy and change, counting nothing as deleted; once', async () => {
    let api = await freshService();
    const deleted = pick(3);
    await deleteAll(api, 'killed-command', 'command', deleted);
    // The same start of the service: the run may still be going.
    assert.deepEqual((await api.call('POST', '/api/job-runs/unfinished', { from: 'command' })).json.runs, []);

    api = await restarted(api);
    const answer = await api.call('POST', '/api/job-runs/unfinished', { from: 'command' });
    assert.equal(answer.status, 200, answer.text);
    assert.deepEqual(answer.json.runs.map((/** @type {any} */ run) => [run.clientRunId, run.origin, run.changed]), [['killed-command', 'command', 3]]);
    const ids = await savedCopyIds(api);
    for (const thingId of deleted) assert.ok(ids.includes(`archive-job-killed-command-${thingId}`), `the copy of ${thingId} is kept`);
    const changed = (await api.call('GET', `/api/history/changed-items?accountId=${encodeURIComponent(ACCOUNT)}`)).json.items.map((/** @type {any} */ item) => item.id);
    assert.deepEqual([...changed].sort(), [...deleted].sort());
    const accounts = (await api.call('GET', '/api/accounts')).json;
    const account = (Array.isArray(accounts) ? accounts : accounts.accounts ?? []).find((/** @type {any} */ entry) => entry.id === ACCOUNT);
    if (account) assert.equal(account.deletedCount ?? 0, 0, 'nothing Reddit did not confirm is counted');

    assert.deepEqual((await api.call('POST', '/api/job-runs/unfinished', { from: 'command' })).json.runs, []);
    await api.stop();
  });

  it("leaves the window's runs to the window, which records only those it does not hold paused", async () => {
    let api = await freshService();
    await deleteAll(api, 'window-paused', 'window', pick(1));
    await deleteAll(api, 'window-lost', 'window', pick(1));
    api = await restarted(api);
    assert.deepEqual((await api.call('POST', '/api/job-runs/unfinished', { from: 'command' })).json.runs, []);
    const answer = await api.call('POST', '/api/job-runs/unfinished', { from: 'window', held: ['window-paused'] });
    assert.deepEqual(answer.json.runs.map((/** @type {any} */ run) => run.clientRunId), ['window-lost']);
    await api.stop();
  });

  it('a run recorded by its front end keeps the copies its changes carried that its record lacks', async () => {
    let api = await freshService();
    const [first, second] = pick(2);
    await deleteAll(api, 'window-resumed', 'window', [first, second]);
    api = await restarted(api);
    // The window's place was written after the first item only: its record names that one.
    const run = runOf('window-resumed', 'window');
    const record = {
      clientRunId: run.clientRunId,
      job: { id: run.jobId, action: 'delete', dryRun: false, filters: { accountId: ACCOUNT } },
      items: [itemOf(first)],
      mutatedItems: [{ ...itemOf(first), deleted: true }],
      archiveRecords: [copyOf(first, run.jobId)],
      logs: [],
      summary: { jobId: run.jobId, matched: 1, archived: 1, edited: 0, deleted: 1, skipped: 0, kept: 0, unconfirmed: 0, dryRun: false },
    };
    assert.equal((await api.call('POST', '/api/job-runs', record)).status, 200);
    const ids = await savedCopyIds(api);
    assert.ok(ids.includes(`archive-${run.jobId}-${second}`), 'the copy sent with the second delete is kept');
    assert.deepEqual((await api.call('POST', '/api/job-runs/unfinished', { from: 'window' })).json.runs, []);
    await api.stop();
  });

  it('refuses a change whose run or copy is malformed, before anything is sent', async () => {
    const api = await freshService();
    const [thingId] = pick(1);
    const cases = [
      { run: { ...runOf('bad', 'command'), origin: 'elsewhere' }, item: itemOf(thingId) },
      { run: runOf('bad', 'command') },
      { run: runOf('bad', 'command'), item: itemOf(thingId), copy: { id: 'no-item' } },
    ];
    for (const extra of cases) {
      const answer = await api.call('POST', '/api/reddit/delete', { thingId, confirm: 'later', ...extra });
      assert.equal(answer.status, 400, JSON.stringify(extra));
    }
    assert.equal([...sample.things.values()].find((thing) => `${thing.kind}_${thing.id}` === thingId)?.deleted, false);
    await api.stop();
  });
});
