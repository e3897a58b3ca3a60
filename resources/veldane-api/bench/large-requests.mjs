// Figures for large requests: what a part of a run sent in parts, and an empty run, answer with
// a history full of long saved copies; and the service's peak memory while many large bodies
// arrive at once.
// Prints figures; never fails on them.
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { rawRequest, startApi } from '../test/helpers.mjs';

const SAVED_COPIES = 200;
const LONG_BODY = 'x'.repeat(40_000);
// The longest body a post's stored form may have.
const LONGEST_BODY = 'x'.repeat(160_000);
const BODIES = 32;
const BODY_BYTES = 31 * 1000 * 1000;

/** @param {string} id */
const longPost = (id, body = LONG_BODY) => ({ id, service: 'reddit', type: 'post', remoteId: id, accountId: 'reddit-live:u/sample_user', title: 'T', body, displayBody: body, location: 'r/linux', createdAt: '2025-01-01T00:00:00.000Z' });

/** @param {import('../test/helpers.mjs').Api} api */
const peakMemoryMb = (api) => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${api.pid}/status`, 'utf8'))?.[1]) / 1000;

/** @param {object[]} items @param {object} [more] */
function run(items, more = {}) {
  const records = items.map((item, i) => ({ id: `archive-${i}-${/** @type {any} */ (item).id}`, item, archivedAt: '2026-01-01T00:00:00.000Z', jobId: 'job-local-001', action: 'delete' }));
  return {
    archiveRecords: records, items, job: { id: 'job-local-001', filters: { accountId: 'reddit-live:u/sample_user' } }, logs: [], mutatedItems: [],
    summary: { jobId: 'job-local-001', matched: items.length, archived: items.length, edited: 0, deleted: 0, skipped: 0, dryRun: false },
    ...more,
  };
}

/** @param {import('../test/helpers.mjs').Api} api */
async function waitingPartFigures(api) {
  const copies = Array.from({ length: SAVED_COPIES }, (_, i) => longPost(`t3_long${i}`));
  await api.call('POST', '/api/job-runs', run(copies));
  const started = performance.now();
  const answer = await api.call('POST', '/api/job-runs', run([longPost('t3_part0')], { clientRunId: 'bench-parts', part: { index: 0, count: 2 } }));
  const ms = performance.now() - started;
  console.log(`waiting part: ${answer.status}, ${Buffer.byteLength(answer.text).toLocaleString('en-US')} bytes answered in ${ms.toFixed(0)} ms with ${SAVED_COPIES} long saved copies kept`);
}

/** @param {import('../test/helpers.mjs').Api} api */
async function concurrentBodyFigures(api) {
  const body = Buffer.from(`{"pad":"${'x'.repeat(BODY_BYTES - 10)}"}`);
  const headers = { ...api.appHeaders(), 'content-length': String(body.length) };
  const answers = await Promise.all(Array.from({ length: BODIES }, () => rawRequest(api.port, { method: 'POST', path: '/api/reddit/sweep/cancel', headers, body })));
  /** @type {Record<string, number>} */
  const statuses = {};
  for (const { status, json } of answers) statuses[`${status} ${json?.code}`] = (statuses[`${status} ${json?.code}`] ?? 0) + 1;
  console.log(`${BODIES} bodies of ${BODY_BYTES / 1e6} MB at once: ${JSON.stringify(statuses)}; service peak memory ${peakMemoryMb(api).toFixed(0)} MB`);
}

// A service of its own, so its peak memory is this answer's alone.
async function emptyRunFigures() {
  const api = await startApi();
  try {
    const copies = Array.from({ length: SAVED_COPIES }, (_, i) => longPost(`t3_longest${i}`, LONGEST_BODY));
    for (let i = 0; i < copies.length; i += 50) await api.call('POST', '/api/job-runs', run(copies.slice(i, i + 50)));
    const before = peakMemoryMb(api);
    const started = performance.now();
    const answer = await api.call('POST', '/api/job-runs', run([]));
    const ms = performance.now() - started;
    console.log(`empty run: ${answer.status}, ${Buffer.byteLength(answer.text).toLocaleString('en-US')} bytes (${answer.json.archiveRecords.length} copies) answered in ${ms.toFixed(0)} ms with ${SAVED_COPIES} copies of ${LONGEST_BODY.length.toLocaleString('en-US')}-character posts kept; service peak memory ${before.toFixed(0)} MB before, ${peakMemoryMb(api).toFixed(0)} MB after`);
  } finally {
    await api.stop();
  }
}

await emptyRunFigures();
const api = await startApi();
try {
  await waitingPartFigures(api);
  await concurrentBodyFigures(api);
} finally {
  await api.stop();
}
