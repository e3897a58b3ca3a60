import { describe, expect, it } from 'vitest';
import { MANUAL_LOG_PREFIX } from '../src/core/activity';
import { LocalRedditConnector } from '../src/service/connectors';
import { loadJobLogs, mergeJobLogs, recordBodies, recordJobRun } from '../src/service/history';
import { accumulateSummary } from '../src/core/runLeg';
import { buildCleanupPlan } from '../src/core/planning';
import { HISTORY_TIMEOUT_TEXT } from '../src/service/request';
import { runCleanup } from '../src/core/runner';
import { systemClock } from '../src/store/appEnvironment';
import type { ArchiveRecord, ContentItem, JobRunRecord, RunLogEntry, RunOutcome, RunSummary } from '../src/core/types';
import { item, job, localIso } from './fixtures';
import { sendJson, serverPerTest, type Handler } from './server';

const servers = serverPerTest();
const apiFor = (handler: Handler) => servers.api(handler);

const copyOf = (subject: ContentItem): ArchiveRecord => ({
  id: `archive-job-local-001-${subject.id}`,
  item: subject,
  archivedAt: '2024-05-10T10:00:00.000Z',
  jobId: 'job-local-001',
  action: 'edit',
});
const liveCopy = copyOf(item({ accountId: 'reddit-live:u/alice' }));
const entry = (id: string): RunLogEntry => ({ id, time: '10:00', level: 'info', message: id });

describe('mergeJobLogs', () => {
  const manual = (count: number) => Array.from({ length: count }, (_, index) => entry(`${MANUAL_LOG_PREFIX}-${index}`));

  it.each([
    { name: 'received lines come first, then the page own lines', received: [entry('job-1')], current: [entry('run-log-1-0'), ...manual(2)], ids: ['job-1', 'manual-log-0', 'manual-log-1'] },
    { name: 'at most the 20 newest own lines are kept', received: [], current: manual(25), ids: manual(20).map((line) => line.id) },
    { name: 'nothing received leaves only own lines', received: [], current: [entry('run-log-1-0')], ids: [] },
  ])('$name', ({ received, current, ids }) => {
    expect(mergeJobLogs(received, current).map((line) => line.id)).toEqual(ids);
  });

  it('cuts the list to 100 lines', () => {
    const received = Array.from({ length: 95 }, (_, index) => entry(`job-${index}`));
    const merged = mergeJobLogs(received, manual(20));
    expect(merged).toHaveLength(100);
    expect(merged.at(-1)!.id).toBe('manual-log-4');
  });
});

describe('loading the history', () => {
  it('asks for the newest log lines only: the saved copies are not loaded with them', async () => {
    const api = await apiFor((_, response) => sendJson(response, 200, { logs: [entry('job-1')] }));
    expect(await loadJobLogs(api)).toEqual([entry('job-1')]);
    expect(servers.requests.map((request) => request.url)).toEqual(['/api/job-logs?limit=100']);
  });

  it.each([
    { name: 'the history refuses', handler: ((_, response) => sendJson(response, 500, { error: 'Busy.' })) as Handler },
    { name: 'the answer lacks the lines', handler: ((_, response) => sendJson(response, 200, {})) as Handler },
    { name: 'the history does not answer in time', handler: (() => undefined) as Handler, expire: true },
  ])('gives nothing when $name', async ({ handler, expire }) => {
    const loading = loadJobLogs(await apiFor(handler));
    if (expire) await servers.expireLimits();
    expect(await loading).toBeNull();
  });
});

describe('recording a run', () => {
  const record: JobRunRecord = {
    summary: { jobId: 'job-local-001', matched: 1, archived: 1, edited: 1, deleted: 0, skipped: 0, kept: 0, unconfirmed: 0, dryRun: false },
    mutatedItems: [],
    logs: [entry('run-log-1-0')],
    job: job(),
    items: [liveCopy.item],
    archiveRecords: [liveCopy],
  };

  it('sends the members in order and takes the returned log lines, not the copies', async () => {
    const api = await apiFor((_, response) => sendJson(response, 200, { archiveRecords: [liveCopy], logs: [entry('job-9')] }));
    expect(await recordJobRun(api, record)).toEqual({ ok: true, logs: [entry('job-9')], refusedCopies: [] });
    const [posted] = servers.requests;
    expect(posted!.method).toBe('POST');
    expect(Object.keys(JSON.parse(posted!.body))).toEqual(['archiveRecords', 'items', 'job', 'logs', 'mutatedItems', 'summary']);
  });

  it.each([
    { name: 'a refusal', handler: ((_, response) => sendJson(response, 400, { error: 'Run record is too large.', code: 'too_large' })) as Handler, error: 'Run record is too large.', passing: false },
    { name: 'no answer in time', handler: (() => undefined) as Handler, error: HISTORY_TIMEOUT_TEXT, passing: true, expire: true },
    { name: 'a server fault', handler: ((_, response) => sendJson(response, 503, { error: 'Busy.' })) as Handler, error: 'Busy.', passing: true },
    { name: 'a full disk', handler: ((_, response) => sendJson(response, 507, { error: 'The disk is full.', code: 'disk_full' })) as Handler, error: 'The disk is full.', passing: true },
    { name: 'a code that says to wait', handler: ((_, response) => sendJson(response, 429, { error: 'Slow down.', code: 'rate_limited' })) as Handler, error: 'Slow down.', passing: true },
    { name: 'an answer without the lists', handler: ((_, response) => sendJson(response, 200, {})) as Handler, error: 'Veldane API answered without its logs list.', passing: true },
  ])('reports $name as a value', async ({ handler, error, passing, expire }) => {
    const recording = recordJobRun(await apiFor(handler), record);
    if (expire) await servers.expireLimits();
    expect(await recording).toEqual({ ok: false, error, passing });
  });

  it.each([
    { name: 'another run under this id: recorded once more under a new one', answers: [409, 200], sent: ['run-1', 'run-1-again'], ok: true },
    { name: 'refused again: not recorded, and not sent a third time', answers: [409, 409], sent: ['run-1', 'run-1-again'], ok: false },
    { name: 'a different refusal: not sent again', answers: [400], sent: ['run-1'], ok: false },
  ])('$name', async ({ answers, sent, ok }) => {
    const refusedCopies = [{ id: 'archive-job-local-001-reddit-2', message: 'This saved copy is too large to keep.' }];
    let calls = 0;
    const api = await apiFor((_, response) => {
      const status = answers[calls++] ?? 500;
      if (status === 200) return sendJson(response, 200, { archiveRecords: [], logs: [], refusedCopies });
      const code = status === 409 ? 'run_id_reused' : 'bad_request';
      return sendJson(response, status, { error: 'This run id was already used for another run.', code });
    });
    const result = await recordJobRun(api, { ...record, clientRunId: 'run-1' });
    expect(servers.requests.map((request) => JSON.parse(request.body).clientRunId)).toEqual(sent);
    expect(result.ok).toBe(ok);
    if (result.ok) expect(result.refusedCopies).toEqual(refusedCopies);
  });

  it('sends the run id last, only when the run has one', async () => {
    const api = await apiFor((_, response) => sendJson(response, 200, { archiveRecords: [], logs: [] }));
    await recordJobRun(api, { ...record, clientRunId: 'run-1' });
    const [posted] = servers.requests;
    expect(Object.keys(JSON.parse(posted!.body)).at(-1)).toBe('clientRunId');
  });
});

describe('a run too large for one request', () => {
  const many = Array.from({ length: 9 }, (_, index) => item({ body: `comment ${index} `.repeat(40) }));
  const run: JobRunRecord = {
    archiveRecords: many.map(copyOf),
    items: many,
    job: job(),
    logs: many.map((subject) => entry(`line-${subject.id}`)),
    mutatedItems: many.slice(0, 4),
    summary: { jobId: 'job-local-001', matched: 9, archived: 9, edited: 0, deleted: 4, skipped: 0, kept: 0, unconfirmed: 0, dryRun: false },
    clientRunId: 'run-big',
  };

  it('goes in parts under the limit whose lists join back into the run, in order', () => {
    const limit = 6_000;
    const parts = recordBodies(run, limit);
    expect(parts.length).toBeGreaterThan(1);
    parts.forEach((part, index) => {
      expect(part).toMatchObject({ clientRunId: 'run-big', job: run.job, summary: run.summary, part: { index, count: parts.length } });
      expect(new TextEncoder().encode(JSON.stringify(part)).length).toBeLessThanOrEqual(limit);
    });
    for (const list of ['archiveRecords', 'items', 'logs', 'mutatedItems'] as const) {
      expect(parts.flatMap((part) => part[list] as unknown[])).toEqual(run[list]);
    }
  });

  it('goes whole when it fits, or when it has no run id to be joined under', () => {
    expect(recordBodies(run)).toEqual([run]);
    const { clientRunId: _id, ...anonymous } = run;
    expect(recordBodies(anonymous, 6_000)).toHaveLength(1);
  });
});

describe('a run paused twice, then finished', () => {
  it('records every item, every line in order and the counts of all three segments', async () => {
    const items = Array.from({ length: 10 }, (_, index) => item({ remoteId: `t1_${index}`, createdAt: localIso('2024-05-01', `${10 + index}:00:00`) }));
    const cleanup = job({ action: 'editDelete', dryRun: false });
    const plan = buildCleanupPlan(cleanup, items);
    const connector = new LocalRedditConnector([], items, systemClock);

    const segments: RunOutcome[] = [];
    let remaining = plan.items;
    let summary: RunSummary | null = null;
    for (const stopAt of [3, 4, Infinity]) {
      let finished = 0;
      const outcome = await runCleanup({ ...plan, items: remaining }, connector, {
        shouldPause: () => finished === stopAt,
        onCheckpoint: (checkpoint) => (finished = checkpoint.completed),
      }, systemClock);
      segments.push(outcome);
      summary = accumulateSummary(cleanup, summary, outcome.summary);
      remaining = remaining.slice(outcome.nextIndex);
    }

    expect(segments.map((segment) => [segment.paused, segment.nextIndex])).toEqual([[true, 3], [true, 4], [false, 3]]);
    const api = await apiFor((_, response) => sendJson(response, 200, { logs: [] }));
    const result = await recordJobRun(api, {
      archiveRecords: segments.flatMap((segment) => segment.archiveRecords),
      items: plan.items,
      job: cleanup,
      logs: segments.flatMap((segment) => segment.logs),
      mutatedItems: segments.flatMap((segment) => segment.mutatedItems),
      summary: summary!,
    });
    const posted = JSON.parse(servers.requests[0]!.body) as JobRunRecord;
    expect(posted.summary).toEqual({ jobId: 'job-local-001', matched: 10, archived: 10, edited: 10, deleted: 10, skipped: 0, kept: 0, unconfirmed: 0, dryRun: false });
    expect(posted.items.map((entry) => entry.remoteId)).toEqual(plan.items.map((entry) => entry.remoteId));
    expect(posted.logs.filter((line) => line.message.includes('paused after')).map((line) => line.message)).toEqual([
      'Cleanup paused after 3 of 10 items.',
      'Cleanup paused after 4 of 7 items.',
    ]);
    expect(posted.logs.at(-1)!.message).toBe('Cleanup finished: 3 saved, 3 replaced, 3 deleted, 0 skipped.');
    expect(posted.archiveRecords.map((copy) => copy.item.remoteId)).toEqual(plan.items.map((entry) => entry.remoteId));
    expect(result).toMatchObject({ ok: true });
  });
});
