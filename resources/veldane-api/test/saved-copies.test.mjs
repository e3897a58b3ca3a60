// The saved copies as the person browses and forgets them: filters, search, order and pages
// over every copy; forgetting one, by age and by the kept setting; the change records that live
// as long as their copy; giving removed room back to the disk.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { KEEP_DAYS, createChangeRecord } from '../server/change-record.mjs';
import { HISTORY_FILE, openHistory } from '../server/history.mjs';
import { DAY_MS, EVERY_COPY, createSavedCopies } from '../server/saved-copies.mjs';
import { fakeTime } from './fake-time.mjs';
import { archiveRecord, jobRun } from './history-fixtures.mjs';
import { startApi } from './helpers.mjs';

/** @param {string} dir */
const tempDir = (dir = 'veldane-copies-') => mkdtempSync(join(tmpdir(), dir));

describe('browsing saved copies', () => {
  /** @type {import('./helpers.mjs').Api} */
  let api;
  const copies = [
    archiveRecord('t1_a', '2026-01-01T10:00:00.000Z', 'Tom &amp; Jerry', { action: 'edit', item: { displayBody: 'Tom & Jerry' } }),
    archiveRecord('t1_b', '2026-01-02T10:00:00.000Z', 'plain words', { action: 'delete' }),
    archiveRecord('t3_c', '2026-01-03T10:00:00.000Z', 'a post body', { action: 'editDelete', item: { type: 'post', title: 'Kernel notes', location: 'r/kernel' } }),
    archiveRecord('t1_d', '2026-01-04T10:00:00.000Z', 'more plain words', { action: 'edit', item: { accountId: 'reddit-live:u/other_user' } }),
  ];
  before(async () => {
    api = await startApi();
    const recorded = await api.call('POST', '/api/job-runs', jobRun({ records: copies }));
    assert.equal(recorded.status, 200, recorded.text);
  });
  after(() => api.stop());

  /** @param {string} query */
  async function browse(query) {
    const answer = await api.call('GET', `/api/archive?${query}`);
    assert.equal(answer.status, 200, answer.text);
    return { ids: answer.json.records.map((/** @type {any} */ r) => r.item.id), total: answer.json.total, saved: answer.json.saved };
  }

  const cases = [
    { name: 'every copy, newest first', query: '', ids: ['t1_d', 't3_c', 't1_b', 't1_a'], total: 4, saved: 4 },
    { name: 'oldest first', query: 'sort=oldest', ids: ['t1_a', 't1_b', 't3_c', 't1_d'], total: 4, saved: 4 },
    { name: 'one action', query: 'action=edit', ids: ['t1_d', 't1_a'], total: 2, saved: 4 },
    { name: 'all actions', query: 'action=all', ids: ['t1_d', 't3_c', 't1_b', 't1_a'], total: 4, saved: 4 },
    { name: 'saved from a time, before another', query: 'savedFrom=2026-01-02T10:00:00.000Z&savedBefore=2026-01-04T10:00:00.000Z', ids: ['t3_c', 't1_b'], total: 2, saved: 4 },
    { name: 'a search in the decoded text', query: 'q=tom%20%26%20jerry', ids: ['t1_a'], total: 1, saved: 4 },
    { name: 'a search in the text as Reddit keeps it', query: 'q=%26amp%3B', ids: ['t1_a'], total: 1, saved: 4 },
    { name: 'a search by action label, in any case', query: `q=${encodeURIComponent('  REPLACE + Delete ')}`, ids: ['t3_c'], total: 1, saved: 4 },
    { name: 'a search by title and subreddit', query: 'q=kernel%20notes%20a%20post%20body%20r%2Fkernel', ids: ['t3_c'], total: 1, saved: 4 },
    { name: 'a search and a filter together', query: 'q=plain&action=delete', ids: ['t1_b'], total: 1, saved: 4 },
    { name: 'one account, in any spelling', query: 'accountId=u%2FOther_User', ids: ['t1_d'], total: 1, saved: 1 },
    { name: 'a page from an offset', query: 'offset=1&limit=2', ids: ['t3_c', 't1_b'], total: 4, saved: 4 },
    { name: 'an offset past the end', query: 'offset=9', ids: [], total: 4, saved: 4 },
    { name: 'a search that matches none', query: 'q=nothing%20like%20this', ids: [], total: 0, saved: 4 },
  ];
  for (const { name, query, ...expected } of cases) {
    it(`answers ${name}`, async () => {
      assert.deepEqual(await browse(query), expected);
    });
  }

  it('pages through many copies in order, across the pieces it streams', async () => {
    const other = await startApi();
    try {
      const many = Array.from({ length: 130 }, (_, i) => archiveRecord(`t1_m${i}`, new Date(Date.UTC(2026, 0, 1) + Math.floor(i / 3) * 1000).toISOString()));
      await other.call('POST', '/api/job-runs', jobRun({ records: many }));
      const seen = [];
      for (let offset = 0; offset < 130; offset += 60) {
        const { json } = await other.call('GET', `/api/archive?sort=oldest&offset=${offset}&limit=60`);
        seen.push(...json.records.map((/** @type {any} */ r) => r.item.id));
      }
      assert.deepEqual(seen, many.map((record) => record.item.id));
    } finally {
      await other.stop();
    }
  });

  const refusals = [
    { query: 'action=archive', message: /action must be one of edit, delete, editDelete/ },
    { query: 'sort=random', message: /sort must be one of newest, oldest/ },
    { query: 'savedFrom=yesterday', message: /savedFrom must be a time/ },
    { query: 'savedBefore=2026-13-45T00:00:00.000Z', message: /savedBefore must be a time/ },
    { query: 'offset=-1', message: /offset must be a whole number/ },
    { query: `q=${'x'.repeat(501)}`, message: /q must be a text of at most 500/ },
  ];
  for (const { query, message } of refusals) {
    it(`refuses ${query.slice(0, 30)}`, async () => {
      const answer = await api.call('GET', `/api/archive?${query}`);
      assert.equal(answer.status, 400);
      assert.match(answer.json.error, message);
    });
  }
});

describe('forgetting saved copies', () => {
  it('forgets one copy by its id, and says when there is none', async () => {
    const api = await startApi();
    try {
      await api.call('POST', '/api/job-runs', jobRun({ records: [archiveRecord('t1_x', '2026-01-01T00:00:00.000Z'), archiveRecord('t1_y', '2026-01-02T00:00:00.000Z')] }));
      const forgotten = await api.call('DELETE', `/api/archive/${encodeURIComponent('archive-job-local-001-t1_x')}`);
      assert.deepEqual(forgotten.json, { ok: true, forgotten: 1 });
      const { json } = await api.call('GET', '/api/archive');
      assert.deepEqual(json.records.map((/** @type {any} */ r) => r.item.id), ['t1_y']);
      for (const path of ['/api/archive/archive-job-local-001-t1_x', '/api/archive/%E0%A4%A']) {
        const again = await api.call('DELETE', path);
        assert.equal(again.status, 404, path);
        assert.equal(again.json.error, 'This saved copy is no longer in the history.');
      }
      const line = await api.logLine((entry) => entry.startsWith('DELETE /api/archive/'));
      assert.match(String(line), /^DELETE \/api\/archive\/\* 200/, 'the id stays out of the log');
    } finally {
      await api.stop();
    }
  });

  it('forgets the copies older than the days asked, and refuses days that are not a choice', async () => {
    const api = await startApi();
    try {
      const old = new Date(Date.now() - 40 * DAY_MS).toISOString();
      const recent = new Date(Date.now() - 10 * DAY_MS).toISOString();
      await api.call('POST', '/api/job-runs', jobRun({ records: [archiveRecord('t1_old', old), archiveRecord('t1_new', recent)] }));
      assert.deepEqual((await api.call('POST', '/api/archive/forget', { olderThanDays: 30 })).json, { ok: true, forgotten: 1 });
      assert.deepEqual((await api.call('GET', '/api/archive')).json.records.map((/** @type {any} */ r) => r.item.id), ['t1_new']);
      for (const olderThanDays of [0, 1.5, '30', null, 36501]) {
        assert.equal((await api.call('POST', '/api/archive/forget', { olderThanDays })).status, 400, String(olderThanDays));
      }
      for (const keepDays of [7, '90', undefined]) {
        assert.equal((await api.call('PUT', '/api/archive/keep', { keepDays })).status, 400, String(keepDays));
      }
    } finally {
      await api.stop();
    }
  });

  it('keeps copies as long as the setting says: when it is set, at start and every day', () => {
    const dir = tempDir();
    const time = fakeTime('2026-03-01T00:00:00.000Z');
    /** @param {number} days */
    const daysAgo = (days) => new Date(time.now() - days * DAY_MS).toISOString();
    let history = openHistory(dir, time);
    let copies = createSavedCopies(history, { ...time, log: () => {} });
    const ids = () => [...copies.pages({ ...EVERY_COPY, sort: 'oldest' }, { offset: 0, limit: 100 })].flat().map((text) => JSON.parse(text).item.id);
    try {
      history.recordRun(/** @type {any} */ (jobRun({ records: [archiveRecord('t1_400', daysAgo(400)), archiveRecord('t1_100', daysAgo(100)), archiveRecord('t1_20', daysAgo(20))] })));
      assert.equal(copies.keepDays(), null, 'for ever by default');
      time.advance(5 * DAY_MS);
      assert.deepEqual(ids(), ['t1_400', 't1_100', 't1_20'], 'nothing goes while they are kept for ever');

      assert.equal(copies.setKeepDays(365), 1, 'older than a year goes at once');
      assert.deepEqual(ids(), ['t1_100', 't1_20']);
      copies.close();
      history.close();
      assert.equal(time.active(), 0, 'closing stops the daily check');

      time.advance(10 * DAY_MS);
      history = openHistory(dir, time);
      copies = createSavedCopies(history, { ...time, log: () => {} });
      assert.equal(copies.keepDays(), 365, 'the setting outlives a restart');
      copies.setKeepDays(90);
      assert.deepEqual(ids(), ['t1_20']);
      copies.close();
      history.close();

      history = openHistory(dir, time);
      history.connection.prepare("UPDATE history_settings SET value = '30'").run();
      copies = createSavedCopies(history, { ...time, log: () => {} });
      assert.deepEqual(ids(), [], 'at 35 days old it goes at the next start');
    } finally {
      copies.close();
      history.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('forgets by the setting in the daily check while the service runs', () => {
    const dir = tempDir();
    const time = fakeTime('2026-03-01T00:00:00.000Z');
    const history = openHistory(dir, time);
    const copies = createSavedCopies(history, { ...time, log: () => {} });
    try {
      history.recordRun(/** @type {any} */ (jobRun({ records: [archiveRecord('t1_young', new Date(time.now() - 25 * DAY_MS).toISOString())] })));
      assert.equal(copies.setKeepDays(30), 0);
      time.advance(4 * DAY_MS);
      assert.equal(copies.counts(EVERY_COPY).saved, 1, '29 days old, kept');
      time.advance(2 * DAY_MS);
      assert.equal(copies.counts(EVERY_COPY).saved, 0, 'gone in the next daily check');
    } finally {
      copies.close();
      history.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('change records and the copies they belong to', () => {
  it(`keeps a change past ${KEEP_DAYS} days while a copy of its item is kept, and drops it once the copy goes`, () => {
    const dir = tempDir();
    const time = fakeTime('2026-03-01T00:00:00.000Z');
    const history = openHistory(dir, time);
    const copies = createSavedCopies(history, { ...time, log: () => {} });
    const record = createChangeRecord(history.connection, time);
    const kept = () => history.connection.prepare('SELECT thing_id FROM reddit_changes ORDER BY thing_id').pluck().all();
    try {
      history.recordRun(/** @type {any} */ (jobRun({ records: [archiveRecord('t1_copied', new Date(time.now()).toISOString())] })));
      record.recordEdit('Sample_User', 't1_copied', 'removed with the veldane app', 'original text');
      record.recordEdit('sample_user', 't1_uncopied', 'removed with the veldane app', 'other text');
      time.advance((KEEP_DAYS + 1) * DAY_MS);
      record.recordDelete('sample_user', 't1_later');
      assert.deepEqual(kept(), ['t1_copied', 't1_later'], 'the change without a copy went');
      assert.equal(copies.forget('archive-job-local-001-t1_copied'), true);
      record.recordDelete('sample_user', 't1_last');
      assert.deepEqual(kept(), ['t1_last', 't1_later'], 'with its copy forgotten, the old change goes too');
    } finally {
      copies.close();
      history.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('giving removed room back', () => {
  const LONG = 'x'.repeat(30_000);
  /** Fills a history with copies, then forgets all but one: most of the file is free pages. @param {string} dir */
  function historyWithRoom(dir) {
    const history = openHistory(dir, { log: () => {} });
    const copies = createSavedCopies(history, { log: () => {} });
    const records = Array.from({ length: 200 }, (_, i) => archiveRecord(`t1_r${i}`, '2026-01-01T00:00:00.000Z', `${LONG}${i}`));
    history.recordRun(/** @type {any} */ (jobRun({ records })));
    for (let i = 1; i < 200; i += 1) copies.forget(`archive-job-local-001-t1_r${i}`);
    history.connection.pragma('wal_checkpoint(TRUNCATE)');
    copies.close();
    history.close();
    return statSync(join(dir, HISTORY_FILE)).size;
  }

  const cases = [
    { name: 'compacts the file when room is free on the disk', freeDisk: Number.MAX_SAFE_INTEGER, minFreeBytes: 1024 * 1024, shrinks: true, logged: false },
    { name: 'leaves it, and says so, on a disk without the room', freeDisk: 0, minFreeBytes: 1024 * 1024, shrinks: false, logged: true },
    { name: 'leaves it while the free part is small', freeDisk: Number.MAX_SAFE_INTEGER, minFreeBytes: 64 * 1024 * 1024, shrinks: false, logged: false },
  ];
  for (const { name, freeDisk, minFreeBytes, shrinks, logged } of cases) {
    it(name, () => {
      const dir = tempDir();
      try {
        const before = historyWithRoom(dir);
        /** @type {string[]} */
        const lines = [];
        const history = openHistory(dir, { log: (line) => lines.push(line), compaction: { minFreeBytes, freeDiskBytes: () => freeDisk } });
        history.compact();
        const count = history.connection.prepare('SELECT COUNT(*) FROM archive_records').pluck().get();
        history.close();
        const afterSize = statSync(join(dir, HISTORY_FILE)).size;
        assert.equal(count, 1, 'the kept copy is still there');
        // The run keeps its items too, so about half the file stays.
        assert.equal(afterSize < before / 1.5, shrinks, `${before} -> ${afterSize}`);
        assert.equal(lines.some((line) => /too little free space/.test(line)), logged, lines.join('\n'));
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});
