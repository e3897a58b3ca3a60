// The local history: recording runs, reading them back newest first, refusing bad records,
// and keeping everything across a crash.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, renameSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DISK_FULL, HISTORY_MISSING } from '../server/history-file.mjs';
import { HISTORY_FILE, openHistory } from '../server/history.mjs';
import { ANSWER_COPY_BYTES, historyRoutes } from '../server/routes/history.mjs';
import { TOO_MUCH_WAITING } from '../server/waiting-parts.mjs';
import { fakeTime } from './fake-time.mjs';
import { ACCOUNT, archiveRecord, item, jobFor, jobRun, logEntry } from './history-fixtures.mjs';
import { startApi } from './helpers.mjs';

describe('recording runs', () => {
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => { api = await startApi(); });
  after(() => api.stop());

  it('answers the saved copies and log lines newest first', async () => {
    const first = await api.call('POST', '/api/job-runs', jobRun({
      records: [archiveRecord('t1_a', '2026-01-01T10:00:00.000Z'), archiveRecord('t1_b', '2026-01-01T10:00:01.000Z')],
      logs: [logEntry('run-log-1-0', 'first started'), logEntry('run-log-1-1', 'first finished')],
    }));
    assert.equal(first.status, 200, first.text);
    assert.deepEqual(first.json.archiveRecords.map((/** @type {any} */ r) => r.id), ['archive-job-local-001-t1_b', 'archive-job-local-001-t1_a']);
    assert.deepEqual(first.json.logs.map((/** @type {any} */ l) => l.message), ['first finished', 'first started']);

    const second = await api.call('POST', '/api/job-runs', jobRun({
      records: [archiveRecord('t1_c', '2026-01-02T10:00:00.000Z')],
      logs: [logEntry('run-log-2-0', 'second started')],
    }));
    assert.deepEqual(second.json.archiveRecords.map((/** @type {any} */ r) => r.item.id), ['t1_c', 't1_b', 't1_a']);
    assert.deepEqual(second.json.logs.map((/** @type {any} */ l) => l.message), ['second started', 'first finished', 'first started']);
    assert.deepEqual(second.json.archiveRecords[0], archiveRecord('t1_c', '2026-01-02T10:00:00.000Z'), 'stored as sent');
  });

  it('never replaces a saved copy: a later run over a replaced item keeps the original beside the placeholder', async () => {
    const later = jobRun({ records: [archiveRecord('t1_a', '2026-01-03T10:00:00.000Z', 'removed with the veldane app')] });
    const first = await api.call('POST', '/api/job-runs', later);
    assert.equal(first.status, 200, first.text);
    await api.call('POST', '/api/job-runs', later);
    await api.call('POST', '/api/job-runs', jobRun({ records: [archiveRecord('t1_a', '2026-01-04T10:00:00.000Z')] }));
    const { records } = (await api.call('GET', '/api/archive?limit=200')).json;
    const copies = records.filter((/** @type {any} */ r) => r.item.id === 't1_a');
    assert.deepEqual(copies.map((/** @type {any} */ r) => r.item.body), ['removed with the veldane app', 'original text'], 'each text once');
    assert.equal(copies[1].id, 'archive-job-local-001-t1_a', 'the original keeps its id');
    assert.match(copies[0].id, /^archive-job-local-001-t1_a-[0-9a-f]{12}$/);
    assert.equal(first.json.archiveRecords[0].id, copies[0].id, 'the answer names the id it was kept under');
  });

  it('records a run sent again under the same clientRunId once, and answers as the first time', async () => {
    const run = { ...jobRun({ records: [archiveRecord('t1_twice', '2026-01-05T10:00:00.000Z')], logs: [logEntry('twice', 'sent twice')], deleted: 1 }), clientRunId: 'run-7f3c9a' };
    const first = await api.call('POST', '/api/job-runs', run);
    const second = await api.call('POST', '/api/job-runs', run);
    assert.equal(second.status, 200, second.text);
    assert.equal(second.json.runId, first.json.runId);
    const logs = (await api.call('GET', '/api/job-logs?limit=1000')).json.logs;
    assert.equal(logs.filter((/** @type {any} */ l) => l.message === 'sent twice').length, 1);
  });

  describe('a clientRunId used again', () => {
    const first = () => ({ ...jobRun({ records: [archiveRecord('t1_reuse1', '2026-01-06T10:00:00.000Z')], deleted: 1 }), clientRunId: 'run-reused' });
    /** @type {number} */
    let runId;
    before(async () => {
      runId = (await api.call('POST', '/api/job-runs', first())).json.runId;
    });

    const resends = [
      { name: 'the same run', body: () => first() },
      { name: 'the same run with other log lines', body: () => ({ ...first(), logs: [logEntry('again', 'sent again later')] }) },
      { name: 'a part of the same run', body: () => ({ ...first(), part: { index: 0, count: 2 } }) },
    ];
    for (const { name, body } of resends) {
      it(`answers ${name} as the first time`, async () => {
        const answer = await api.call('POST', '/api/job-runs', body());
        assert.equal(answer.status, 200, answer.text.slice(0, 200));
        assert.equal(answer.json.runId, runId);
      });
    }

    const others = [
      { name: 'a run with other items', body: () => ({ ...first(), items: [item('t1_reuse2')] }) },
      { name: 'a run with another copy', body: () => ({ ...first(), archiveRecords: [archiveRecord('t1_reuse1', '2026-01-06T10:00:00.000Z', 'other text')] }) },
      { name: 'a run with one copy more', body: () => ({ ...first(), archiveRecords: [...first().archiveRecords, archiveRecord('t1_reuse3', '2026-01-06T10:00:01.000Z')] }) },
      { name: 'a part of another run', body: () => ({ ...first(), items: [item('t1_reuse4')], archiveRecords: [], part: { index: 1, count: 2 } }) },
    ];
    for (const { name, body } of others) {
      it(`refuses ${name} and stores none of it`, async () => {
        const answer = await api.call('POST', '/api/job-runs', body());
        assert.deepEqual([answer.status, answer.json], [409, { error: 'This run id was already used for another run.', code: 'run_id_reused' }]);
        const { records } = (await api.call('GET', '/api/archive?limit=1000')).json;
        assert.deepEqual(records.filter((/** @type {any} */ r) => r.item.id.startsWith('t1_reuse')).map((/** @type {any} */ r) => r.item.body), ['original text']);
      });
    }
  });

  it('honours the limits', async () => {
    assert.equal((await api.call('GET', '/api/archive?limit=2')).json.records.length, 2);
    assert.equal((await api.call('GET', '/api/job-logs?limit=1')).json.logs.length, 1);
  });

  it('caps the answer to a recorded run at 200 copies and 100 log lines', async () => {
    const records = Array.from({ length: 205 }, (_, i) => archiveRecord(`t1_bulk${i}`, `2026-02-01T10:00:${String(i % 60).padStart(2, '0')}.${String(i).padStart(3, '0')}Z`));
    const logs = Array.from({ length: 105 }, (_, i) => logEntry(`run-log-3-${i}`, `line ${i}`));
    const answer = await api.call('POST', '/api/job-runs', jobRun({ records, logs }));
    assert.equal(answer.json.archiveRecords.length, 200);
    assert.equal(answer.json.logs.length, 100);
    assert.equal(answer.json.logs[0].message, 'line 104');
  });

  const invalid = [
    { name: 'archiveRecords is missing', change: (/** @type {any} */ run) => { delete run.archiveRecords; } },
    { name: 'a record has no id', change: (/** @type {any} */ run) => { run.archiveRecords = [{ ...archiveRecord('t1_x', '2026-01-01T00:00:00.000Z'), id: '' }]; } },
    { name: 'a record time is not ISO 8601', change: (/** @type {any} */ run) => { run.archiveRecords = [archiveRecord('t1_x', 'yesterday')]; } },
    { name: 'a log line has an unknown level', change: (/** @type {any} */ run) => { run.logs = [{ ...logEntry('l', 'm'), level: 'loud' }]; } },
    { name: 'the job has no id', change: (/** @type {any} */ run) => { run.job = {}; } },
    { name: 'a count is not a whole number', change: (/** @type {any} */ run) => { run.summary.deleted = -1; } },
    { name: 'dryRun is not a boolean', change: (/** @type {any} */ run) => { run.summary.dryRun = 'no'; } },
    { name: 'items holds a text', change: (/** @type {any} */ run) => { run.items = ['t1_x']; } },
    { name: 'a count is larger than the run\'s items', change: (/** @type {any} */ run) => { run.summary.deleted = 5e18; } },
    { name: 'a count is one more than the run\'s items', change: (/** @type {any} */ run) => { run.summary.matched = run.items.length + 1; } },
    { name: 'a log message is an object', change: (/** @type {any} */ run) => { run.logs = [{ ...logEntry('l', 'm'), message: { text: 'm' } }]; } },
    { name: 'a saved copy\'s text is an object', change: (/** @type {any} */ run) => { run.archiveRecords[0].item.body = { toString: 'x' }; } },
    { name: 'an item\'s id is a list', change: (/** @type {any} */ run) => { run.items = [{ ...item('t1_x'), id: ['t1_x'] }]; } },
    { name: 'the clientRunId is an object', change: (/** @type {any} */ run) => { run.clientRunId = { id: 'run-1' }; } },
    { name: 'a comment is longer than any Reddit comment stores', change: (/** @type {any} */ run) => { run.items[0].body = 'x'.repeat(40_001); } },
    { name: 'a post is longer than any Reddit post stores', change: (/** @type {any} */ run) => { Object.assign(run.items[0], { type: 'post', title: 't', body: 'x'.repeat(160_001) }); } },
    { name: 'a changed item\'s title is longer than any Reddit title stores', change: (/** @type {any} */ run) => { run.mutatedItems = [{ ...item('t1_x'), type: 'post', title: 'T'.repeat(1201) }]; } },
    { name: 'a saved copy carries more than any Reddit item', change: (/** @type {any} */ run) => { run.archiveRecords[0].item.raw = { padding: 'x'.repeat(100_000) }; } },
  ];
  for (const { name, change } of invalid) {
    it(`refuses a run where ${name} and stores none of it`, async () => {
      const run = jobRun({ records: [archiveRecord('t1_never', '2030-01-01T00:00:00.000Z')], logs: [logEntry('never', 'never stored')] });
      change(run);
      const answer = await api.call('POST', '/api/job-runs', run);
      assert.equal(answer.status, 400);
      assert.match(answer.json.error, /^The run could not be recorded: /);
      const { records } = (await api.call('GET', '/api/archive?limit=1000')).json;
      assert.ok(!records.some((/** @type {any} */ r) => r.item.id === 't1_never'));
    });
  }

  it('records a run sent in parts once all have arrived, in order, whatever order they came in', async () => {
    const records = ['t1_p0', 't1_p1', 't1_p2'].map((id, i) => archiveRecord(id, `2025-04-01T10:00:0${i}.000Z`));
    const whole = jobRun({ records, logs: records.map((r, i) => logEntry(`part-log-${i}`, `part ${i}`)) });
    /** @param {number} index */
    const part = (index) => ({
      ...whole,
      archiveRecords: [records[index]],
      items: [records[index].item],
      logs: [whole.logs[index]],
      clientRunId: 'run-in-parts',
      part: { index, count: 3 },
    });
    const answers = [];
    for (const index of [2, 0, 0, 1]) answers.push((await api.call('POST', '/api/job-runs', part(index))).json);
    assert.deepEqual(answers.map((a) => [a.runId === null, a.complete, a.partsReceived, a.partsExpected]), [
      [true, false, 1, 3], [true, false, 2, 3], [true, false, 2, 3], [false, true, 3, 3],
    ]);
    assert.deepEqual(answers[1], { ok: true, runId: null, complete: false, partsReceived: 2, partsExpected: 3, refusedCopies: [] }, 'a waiting part answers its counts and its own refused copies only');
    assert.ok(Array.isArray(answers[3].archiveRecords) && Array.isArray(answers[3].logs), 'the completing part answers the lists');
    const again = (await api.call('POST', '/api/job-runs', part(1))).json;
    assert.equal(again.runId, answers[3].runId, 'a part sent after the run was recorded changes nothing');
    const logs = (await api.call('GET', '/api/job-logs?limit=1000')).json.logs.map((/** @type {any} */ l) => l.message);
    assert.deepEqual(logs.filter((/** @type {string} */ m) => m.startsWith('part ')), ['part 2', 'part 1', 'part 0']);
  });

  describe('parts of two runs under one fresh clientRunId', () => {
    /** The first part of a run of two parts, then a second part of another run. @param {string} clientRunId */
    const firstPart = (clientRunId) => ({ ...jobRun({ records: [archiveRecord(`t1_${clientRunId}0`, '2025-05-01T10:00:00.000Z')] }), clientRunId, part: { index: 0, count: 2 } });
    const others = [
      { name: 'another job', change: (/** @type {any} */ p) => { p.job = { ...p.job, id: 'job-local-002' }; } },
      { name: 'another account', change: (/** @type {any} */ p) => { p.job = jobFor('reddit-live:u/someone_else'); } },
      { name: 'another summary', change: (/** @type {any} */ p) => { p.summary = { ...p.summary, skipped: 1 }; } },
      { name: 'another part count', change: (/** @type {any} */ p) => { p.part = { index: 1, count: 3 }; } },
    ];
    for (const [n, { name, change }] of others.entries()) {
      it(`refuses a later part with ${name}, and still joins the first run's parts`, async () => {
        const clientRunId = `run-mixed-${n}`;
        assert.equal((await api.call('POST', '/api/job-runs', firstPart(clientRunId))).status, 200);
        const second = { ...firstPart(clientRunId), archiveRecords: [archiveRecord(`t1_${clientRunId}1`, '2025-05-01T10:00:01.000Z')], part: { index: 1, count: 2 } };
        second.items = second.archiveRecords.map((record) => record.item);
        const other = structuredClone(second);
        other.archiveRecords[0].item.body = 'the other run\'s text';
        other.items = other.archiveRecords.map((record) => record.item);
        change(other);
        const refused = await api.call('POST', '/api/job-runs', other);
        assert.deepEqual([refused.status, refused.json], [409, { error: 'This run id was already used for another run.', code: 'run_id_reused' }]);
        const joined = await api.call('POST', '/api/job-runs', second);
        assert.deepEqual([joined.status, joined.json.complete], [200, true], joined.text.slice(0, 200));
        const { records } = (await api.call('GET', '/api/archive?limit=1000')).json;
        assert.deepEqual(records.filter((/** @type {any} */ r) => r.item.id.startsWith(`t1_${clientRunId}`)).map((/** @type {any} */ r) => r.item.body), ['original text', 'original text'], 'nothing of the other run kept');
      });
    }
  });

  const badParts = [
    { name: 'has no clientRunId', part: { part: { index: 0, count: 2 } }, error: /needs its clientRunId/ },
    { name: 'has an index beyond its count', part: { clientRunId: 'run-bad', part: { index: 2, count: 2 } }, error: /part\.index/ },
    { name: 'has a count of zero', part: { clientRunId: 'run-bad', part: { index: 0, count: 0 } }, error: /part\.count/ },
  ];
  for (const { name, part, error } of badParts) {
    it(`refuses a part that ${name}`, async () => {
      const answer = await api.call('POST', '/api/job-runs', { ...jobRun({}), ...part });
      assert.equal(answer.status, 400);
      assert.match(answer.json.error, error);
    });
  }

  it('checks the counts of a run sent in parts against all its items', async () => {
    const run = { ...jobRun({ records: [archiveRecord('t1_c0', '2025-04-02T10:00:00.000Z')] }), clientRunId: 'run-counts' };
    run.summary.deleted = 2;
    assert.equal((await api.call('POST', '/api/job-runs', { ...run, part: { index: 0, count: 2 } })).status, 200);
    const last = await api.call('POST', '/api/job-runs', { ...run, items: [], archiveRecords: [], part: { index: 1, count: 2 } });
    assert.equal(last.status, 400);
    assert.match(last.json.error, /summary\.deleted is larger than the run's 1 items/);
    const again = await api.call('POST', '/api/job-runs', { ...run, items: [], archiveRecords: [], part: { index: 1, count: 2 } });
    assert.deepEqual([again.status, again.json.partsReceived], [200, 1], 'the refused parts were forgotten');
  });

  it('keeps a saved post as long as Reddit allows', async () => {
    const record = archiveRecord('t3_long', '2026-02-02T00:00:00.000Z');
    Object.assign(record.item, { type: 'post', title: 'T'.repeat(300), body: 'x'.repeat(40_000), displayBody: 'x'.repeat(40_000) });
    const answer = await api.call('POST', '/api/job-runs', jobRun({ records: [record] }));
    assert.equal(answer.status, 200, answer.text.slice(0, 200));
  });

  const storedForms = [
    { name: 'an emoji comment at Reddit\'s limit', type: 'comment', body: '\u{1F600}'.repeat(10_000) },
    { name: 'a comment of 10,000 ">", stored as entities', type: 'comment', body: '&gt;'.repeat(10_000) },
    { name: 'a post at Reddit\'s limit with an entity-laden title', type: 'post', title: '&gt;'.repeat(300), body: '&lt;3 '.repeat(8_000) },
  ];
  for (const { name, ...texts } of storedForms) {
    it(`records ${name} whole, in the run and as its saved copy`, async () => {
      const record = archiveRecord(`t1_whole${texts.body.length}`, '2026-02-03T00:00:00.000Z');
      Object.assign(record.item, texts, { displayBody: texts.body });
      const answer = await api.call('POST', '/api/job-runs', jobRun({ records: [record] }));
      assert.equal(answer.status, 200, answer.text.slice(0, 200));
      assert.deepEqual(answer.json.refusedCopies, []);
      const kept = answer.json.archiveRecords.find((/** @type {any} */ r) => r.id === record.id);
      assert.equal(kept.item.body, texts.body);
    });
  }

  it('refuses only a saved copy too long to be a Reddit item, and records the rest of its run', async () => {
    const huge = archiveRecord('t1_huge', '2026-02-04T00:00:00.000Z', 'x'.repeat(40_001));
    const fine = archiveRecord('t1_fine', '2026-02-04T00:00:01.000Z');
    const run = jobRun({ records: [huge, fine], logs: [logEntry('huge', 'run with a huge copy')] });
    run.items = [item('t1_huge'), fine.item];
    const answer = await api.call('POST', '/api/job-runs', run);
    assert.equal(answer.status, 200, answer.text.slice(0, 200));
    assert.deepEqual(answer.json.refusedCopies, [{
      id: huge.id,
      message: 'The saved copy has a body longer than the 40,000 characters any Reddit item stores.',
    }]);
    const ids = answer.json.archiveRecords.map((/** @type {any} */ r) => r.id);
    assert.ok(ids.includes(fine.id) && !ids.includes(huge.id));
    assert.ok(answer.json.logs.some((/** @type {any} */ l) => l.message === 'run with a huge copy'));
  });

  it('takes record text as data, never as SQL', async () => {
    const sneaky = archiveRecord("t1_q'); DROP TABLE archive_records; --", '2026-03-01T00:00:00.000Z');
    assert.equal((await api.call('POST', '/api/job-runs', jobRun({ records: [sneaky] }))).status, 200);
    assert.equal((await api.call('GET', '/api/archive?limit=1')).json.records[0].id, sneaky.id);
  });

  it('streams the saved copies newest first, ties in the order they were kept, up to 1,000', async () => {
    // More than one page of the stream, most of them kept at the same moment.
    const records = Array.from({ length: 130 }, (_, i) => archiveRecord(`t1_tie${i}`, i < 120 ? '2027-01-01T00:00:00.000Z' : `2027-01-02T00:00:00.${String(i).padStart(3, '0')}Z`));
    assert.equal((await api.call('POST', '/api/job-runs', jobRun({ records }))).status, 200);
    const answer = await api.call('GET', '/api/archive?limit=125');
    assert.equal(answer.status, 200, answer.text.slice(0, 200));
    assert.equal(answer.headers['transfer-encoding'], 'chunked', 'streamed, not built whole');
    const expected = [...records.slice(120).reverse(), ...records.slice(0, 120).reverse()].slice(0, 125).map((r) => r.id);
    assert.deepEqual(answer.json.records.map((/** @type {any} */ r) => r.id), expected);
    assert.deepEqual(answer.json.records[0], records[129], 'each copy as it was kept');
    for (const limit of ['0', '1001', '2.5', 'many']) {
      const refused = await api.call('GET', `/api/archive?limit=${limit}`);
      assert.deepEqual([refused.status, refused.json.code], [400, 'bad_request'], limit);
    }
  });
});

describe('the answer to a recorded run, when the copies are long', () => {
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => { api = await startApi(); });
  after(() => api.stop());

  /** A post copy as long as Reddit's stored form allows: about 320 kB of JSON. @param {number} i */
  function longCopy(i) {
    const record = archiveRecord(`t3_long${i}`, `2026-03-01T10:00:${String(i).padStart(2, '0')}.000Z`);
    Object.assign(record.item, { type: 'post', title: 'T', body: 'x'.repeat(160_000), displayBody: 'x'.repeat(160_000) });
    return record;
  }
  /** @param {{ archiveRecords: object[] }} answer */
  const copyBytes = (answer) => answer.archiveRecords.reduce((sum, record) => sum + Buffer.byteLength(JSON.stringify(record)), 0);

  it('carries the newest copies up to 4 MiB, and GET /api/archive streams them all', async () => {
    const records = Array.from({ length: 20 }, (_, i) => longCopy(i));
    const newestFirst = records.map((r) => r.id).reverse();
    for (const run of [jobRun({ records }), jobRun({})]) {
      const answer = await api.call('POST', '/api/job-runs', run);
      assert.equal(answer.status, 200, answer.text.slice(0, 200));
      assert.ok(copyBytes(answer.json) <= ANSWER_COPY_BYTES, `${copyBytes(answer.json)} bytes of copies`);
      assert.ok(answer.json.archiveRecords.length >= 12, `${answer.json.archiveRecords.length} copies`);
      assert.deepEqual(answer.json.archiveRecords.map((/** @type {any} */ r) => r.id), newestFirst.slice(0, answer.json.archiveRecords.length));
    }
    const { records: all } = (await api.call('GET', '/api/archive?limit=200')).json;
    assert.deepEqual(all.map((/** @type {any} */ r) => r.id), newestFirst);
  });

  it('always carries the newest copy, and all that fit', () => {
    const dir = mkdtempSync(join(tmpdir(), 'veldane-history-'));
    const history = openHistory(dir);
    try {
      history.recordRun(/** @type {any} */ (jobRun({ records: [longCopy(1), longCopy(2)] })));
      assert.deepEqual(history.archiveRecords(200, 10).map((/** @type {any} */ r) => r.id), [longCopy(2).id]);
      assert.deepEqual(history.archiveRecords(200, ANSWER_COPY_BYTES).map((/** @type {any} */ r) => r.id), [longCopy(2).id, longCopy(1).id]);
    } finally {
      history.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('history across restarts', () => {
  it('keeps every recorded run when the service is killed', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'veldane-history-'));
    try {
      const first = await startApi({ dataDir: dir });
      await first.call('POST', '/api/job-runs', jobRun({ records: [archiveRecord('t1_k1', '2026-01-01T00:00:00.000Z')], deleted: 3, logs: [logEntry('k', 'kept')] }));
      await first.call('POST', '/api/job-runs', jobRun({ records: [archiveRecord('t1_k2', '2026-01-02T00:00:00.000Z')], deleted: 5, dryRun: true }));
      await first.kill();

      const second = await startApi({ dataDir: dir });
      try {
        const { records } = (await second.call('GET', '/api/archive?limit=200')).json;
        assert.deepEqual(records.map((/** @type {any} */ r) => r.item.id), ['t1_k2', 't1_k1']);
        assert.deepEqual((await second.call('GET', '/api/job-logs?limit=100')).json.logs.map((/** @type {any} */ l) => l.message), ['kept']);
      } finally {
        await second.stop();
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('a history file removed while the service runs', () => {
  const cases = [
    { name: 'the history file removed', change: (/** @type {string} */ path) => rmSync(path) },
    { name: 'its WAL removed', change: (/** @type {string} */ path) => rmSync(`${path}-wal`) },
    { name: 'the history file replaced by a copy', change: (/** @type {string} */ path) => { copyFileSync(path, `${path}.copy`); renameSync(`${path}.copy`, path); } },
  ];
  for (const { name, change } of cases) {
    it(`refuses every later write until a restart, after ${name}`, async () => {
      const dir = mkdtempSync(join(tmpdir(), 'veldane-history-'));
      try {
        const first = await startApi({ dataDir: dir });
        const kept = jobRun({ records: [archiveRecord('t1_before', '2026-01-01T00:00:00.000Z')] });
        assert.equal((await first.call('POST', '/api/job-runs', kept)).status, 200);
        change(join(dir, HISTORY_FILE));
        const later = jobRun({ records: [archiveRecord('t1_after', '2026-01-02T00:00:00.000Z')] });
        const part = { ...later, clientRunId: 'run-after', part: { index: 0, count: 2 } };
        for (const body of [later, part, later]) {
          const answer = await first.call('POST', '/api/job-runs', body);
          assert.deepEqual([answer.status, answer.json], [503, { error: HISTORY_MISSING, code: 'history_missing' }]);
        }
        await first.kill();

        const second = await startApi({ dataDir: dir });
        try {
          assert.equal((await second.call('POST', '/api/job-runs', later)).status, 200, 'a restart saves again');
          const ids = (await second.call('GET', '/api/archive')).json.records.map((/** @type {any} */ r) => r.item.id);
          assert.ok(ids.includes('t1_after'));
        } finally {
          await second.stop();
        }
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    });
  }
});

describe('a full disk', () => {
  // A private mount namespace gives the service a small file system of its own to fill.
  const namespace = ['-m', '-rm'].find((flag) => spawnSync('unshare', [flag, 'true']).status === 0);
  /**
   * Runs the service on a full 2 MiB file system at its data directory, holding what `kept` holds.
   * @param {string} kept a directory whose files are copied in first
   */
  const onFullDisk = (kept) => ['unshare', String(namespace), 'sh', '-c', `dir=$(pwd)
    mount -t tmpfs -o size=2m tmpfs "$dir" && cd "$dir" && cp -a "$0"/. . || exit 1
    dd if=/dev/zero of=filler bs=4k 2>/dev/null
    exec "$@"`, kept];

  const starts = [
    { name: 'a first start', kept: () => undefined, records: [], logs: [] },
    {
      name: 'a start with a history',
      kept: (/** @type {string} */ dir) => {
        const history = openHistory(dir, { log: () => {} });
        history.recordRun(/** @type {any} */ (jobRun({ records: [archiveRecord('t1_kept', '2026-01-01T00:00:00.000Z')], logs: [logEntry('k', 'kept')] })));
        history.close();
      },
      records: ['t1_kept'],
      logs: ['kept'],
    },
  ];
  for (const { name, kept, records, logs } of starts) {
    it(`lets ${name} on a full disk run read-only, every write refused as a full disk and said once in the log`, async (t) => {
      if (!namespace) return t.skip('unshare is not permitted here, so the full disk is not made');
      const source = mkdtempSync(join(tmpdir(), 'veldane-kept-'));
      try {
        kept(source);
        const api = await startApi({ wrap: onFullDisk(source) });
        try {
          assert.equal((await api.call('GET', '/api/reddit/status')).status, 200);
          const archive = await api.call('GET', '/api/archive');
          assert.deepEqual(archive.json.records.map((/** @type {any} */ r) => r.item.id), records);
          assert.deepEqual((await api.call('GET', '/api/job-logs')).json.logs.map((/** @type {any} */ l) => l.message), logs);
          const run = jobRun({ records: [archiveRecord('t1_new', '2026-02-01T00:00:00.000Z')] });
          for (const body of [run, { ...run, clientRunId: 'run-full', part: { index: 0, count: 2 } }]) {
            const answer = await api.call('POST', '/api/job-runs', body);
            assert.deepEqual([answer.status, answer.json], [507, { error: DISK_FULL, code: 'disk_full' }]);
          }
          const said = api.transcript().split('\n').filter((line) => line.startsWith("Veldane's history could not be opened for writing"));
          assert.equal(said.length, 1, api.transcript());
        } finally {
          await api.stop();
        }
      } finally {
        rmSync(source, { recursive: true, force: true });
      }
    });
  }

  it('says the run was not saved, with a code the interface can wait on', async () => {
    const full = Object.assign(new Error('database or disk is full'), { code: 'SQLITE_FULL' });
    const routes = historyRoutes(/** @type {any} */ ({ recordRun: () => { throw full; } }));
    const run = jobRun({ records: [archiveRecord('t1_full', '2026-01-01T00:00:00.000Z')] });
    assert.throws(() => routes['POST /api/job-runs'](/** @type {any} */ ({ body: run })), { status: 507, code: 'disk_full', message: DISK_FULL });
  });
});

describe('parts of runs that never complete', () => {
  const HOUR = 60 * 60 * 1000;
  /** @param {string} clientRunId @param {number} index */
  const partOf = (clientRunId, index, body = 'text') => /** @type {any} */ ({
    ...jobRun({ records: [archiveRecord(`t1_${clientRunId}${index}`, '2026-01-01T00:00:00.000Z', body)] }), clientRunId,
  });
  /** How many of its two parts wait, once its second is sent. @param {any} history @param {string} clientRunId */
  const waitingWithSecond = (history, clientRunId) => {
    const stored = history.storePart(partOf(clientRunId, 1), { index: 1, count: 2 });
    return 'received' in stored ? stored.received : stored.parts.length;
  };

  it('removes parts older than a day at start and every hour', () => {
    const dir = mkdtempSync(join(tmpdir(), 'veldane-history-'));
    const time = fakeTime();
    let history = openHistory(dir, time);
    try {
      history.storePart(partOf('run-old', 0), { index: 0, count: 2 });
      time.advance(20 * HOUR);
      history.storePart(partOf('run-new', 0), { index: 0, count: 2 });
      time.advance(5 * HOUR);
      assert.equal(waitingWithSecond(history, 'run-old'), 1, 'gone in the first hourly check after a day');
      assert.equal(waitingWithSecond(history, 'run-new'), 2, 'five hours old, kept');
      history.storePart(partOf('run-late', 0), { index: 0, count: 2 });
      history.close();
      assert.equal(time.active(), 0, 'closing stops the checks');

      time.advance(24 * HOUR + 1);
      history = openHistory(dir, time);
      assert.equal(waitingWithSecond(history, 'run-late'), 1, 'gone at start');
      history.storePart(partOf('run-last', 0), { index: 0, count: 2 });
      time.advance(24 * HOUR);
      assert.equal(waitingWithSecond(history, 'run-last'), 2, 'a day old, kept');
      time.advance(HOUR);
      assert.equal(waitingWithSecond(history, 'run-last'), 1, 'gone within the hour after');
    } finally {
      history.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it('refuses a part beyond the room for waiting parts, of one run or all, as a full disk', () => {
    const dir = mkdtempSync(join(tmpdir(), 'veldane-history-'));
    const body = 'x'.repeat(5000);
    const size = Buffer.byteLength(JSON.stringify({ ...partOf('run-a', 0, body) }));
    // Room for two parts of one run, three of all runs.
    const history = openHistory(dir, { partLimits: { runBytes: 2 * size + 100, totalBytes: 3 * size + 100 } });
    const routes = historyRoutes(history);
    /** @param {string} clientRunId @param {number} index */
    const send = (clientRunId, index) => routes['POST /api/job-runs'](/** @type {any} */ ({ body: { ...partOf(clientRunId, index, body), part: { index, count: 4 } } }));
    const refusal = { status: 507, code: 'disk_full', message: TOO_MUCH_WAITING };
    try {
      send('run-a', 0);
      send('run-a', 1);
      send('run-a', 1);
      assert.throws(() => send('run-a', 2), refusal, 'one run');
      send('run-b', 0);
      assert.throws(() => send('run-b', 1), refusal, 'all runs');
      assert.deepEqual(send('run-a', 0), { ok: true, runId: null, complete: false, partsReceived: 2, partsExpected: 4, refusedCopies: [] }, 'a part sent again takes its own room');
    } finally {
      history.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('an account\'s history', () => {
  it('counts saved copies and deletions of real runs for any spelling of the account id', () => {
    const dir = mkdtempSync(join(tmpdir(), 'veldane-history-'));
    let clock = Date.parse('2026-01-05T00:00:00.000Z');
    const nextDay = () => { clock += 86_400_000; };
    const history = openHistory(dir, { now: () => clock });
    try {
      assert.deepEqual(history.forAccount(ACCOUNT), { archivedCount: 0, deletedCount: 0, lastRunAt: null });
      const run = /** @type {any} */ (jobRun({ records: [archiveRecord('t1_c1', '2026-01-01T00:00:00.000Z')], deleted: 4 }));
      history.recordRun(run);
      nextDay();
      history.recordRun(/** @type {any} */ (jobRun({ deleted: 9, dryRun: true })));
      nextDay();
      history.recordRun(/** @type {any} */ ({ ...jobRun({ deleted: 7 }), job: jobFor('reddit-live:u/someone_else') }));
      for (const spelling of [ACCOUNT, 'reddit:SAMPLE_USER', 'u/sample_user']) {
        assert.deepEqual(history.forAccount(spelling), { archivedCount: 1, deletedCount: 4, lastRunAt: '2026-01-05T00:00:00.000Z' }, spelling);
      }
      const resent = /** @type {any} */ ({ ...jobRun({ deleted: 2 }), clientRunId: 'run-resent' });
      nextDay();
      const first = history.recordRun(resent);
      nextDay();
      assert.equal(history.recordRun(resent), first);
      assert.deepEqual(history.forAccount(ACCOUNT), { archivedCount: 1, deletedCount: 6, lastRunAt: '2026-01-08T00:00:00.000Z' }, 'its deletes counted once');
    } finally {
      history.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('the items changed on Reddit', () => {
  /** @type {import('./helpers.mjs').Api} */
  let api;
  before(async () => { api = await startApi(); });
  after(() => api.stop());

  /**
   * A real run of this action that changed these items, as the page records it.
   * @param {string} action
   * @param {Record<string, unknown>[]} mutatedItems
   */
  function changedRun(action, mutatedItems, { dryRun = false, accountId = ACCOUNT } = {}) {
    const run = jobRun({ dryRun });
    return { ...run, job: { ...jobFor(accountId, dryRun), action }, items: mutatedItems.map((m) => item(String(m.id))), mutatedItems };
  }
  const PLACEHOLDER = 'removed with the veldane app';

  it('lists each item\'s latest change by a real run of the account, newest first', async () => {
    const runs = [
      changedRun('delete', [{ ...item('t1_gone'), deleted: true }, { ...item('t1_later'), deleted: true }]),
      changedRun('edit', [{ ...item('t3_replaced'), type: 'post', body: 'first replacement', edited: true }, { ...item('t1_later'), body: 'x', edited: true }]),
      changedRun('editDelete', [{ ...item('t1_both'), body: PLACEHOLDER, edited: true, deleted: true }]),
      changedRun('edit', [{ ...item('t3_replaced'), type: 'post', body: 'second replacement', edited: true }]),
      changedRun('archive', [{ ...item('t1_copied'), archived: true }]),
      changedRun('delete', [{ ...item('t1_preview'), deleted: true }], { dryRun: true }),
      changedRun('delete', [{ ...item('t1_theirs'), deleted: true }], { accountId: 'reddit-live:u/someone_else' }),
    ];
    for (const run of runs) assert.equal((await api.call('POST', '/api/job-runs', run)).status, 200);
    const answer = await api.call('GET', `/api/history/changed-items?accountId=${encodeURIComponent('reddit:SAMPLE_USER')}`);
    assert.equal(answer.status, 200, answer.text);
    assert.equal(answer.json.accountId, 'reddit:SAMPLE_USER');
    const items = answer.json.items.map((/** @type {any} */ c) => [c.id, c.type, c.action, c.replacementText]);
    assert.deepEqual(items, [
      ['t3_replaced', 'post', 'edit', 'second replacement'],
      ['t1_both', 'comment', 'delete', PLACEHOLDER],
      ['t1_later', 'comment', 'edit', 'x'],
      ['t1_gone', 'comment', 'delete', null],
    ]);
    for (const change of answer.json.items) assert.match(change.changedAt, /^\d{4}-\d\d-\d\dT/);
    assert.ok(answer.json.items[0].changedAt >= answer.json.items[3].changedAt);
  });

  it('needs the account', async () => {
    const answer = await api.call('GET', '/api/history/changed-items');
    assert.deepEqual([answer.status, answer.json.code], [400, 'bad_request']);
  });
});
