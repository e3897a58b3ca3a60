// Figures for exporting saved copies: the time and the service's peak memory to export 10,000
// copies in each format, each from a service of its own so that its peak is that export's.
// Prints figures; never fails on them.
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { rawRequest, startApi } from '../test/helpers.mjs';

const COPIES = 10_000;
// The most items one recorded run carries.
const PER_RUN = 1000;
const TEXT = 'A comment of a usual length, with "quotes", commas, a line break\nand an ampersand &amp; more. '.repeat(6);

/** @param {import('../test/helpers.mjs').Api} api */
const peakMemoryMb = (api) => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${api.pid}/status`, 'utf8'))?.[1]) / 1000;

/** @param {number} from */
function run(from) {
  const items = Array.from({ length: PER_RUN }, (_, i) => {
    const n = from + i;
    const id = `t1_b${n.toString(36)}`;
    return { id, service: 'reddit', type: 'comment', remoteId: id, accountId: 'reddit-live:u/sample_user', body: TEXT, displayBody: TEXT.replaceAll('&amp;', '&'), location: 'r/linux', createdAt: '2025-01-01T00:00:00.000Z', raw: { permalink: `/r/linux/comments/abc/post/${id.slice(3)}/` } };
  });
  const records = items.map((item, i) => ({ id: `archive-bench-${item.id}`, item, archivedAt: new Date(Date.UTC(2026, 0, 1) + (from + i) * 1000).toISOString(), jobId: 'job-local-001', action: 'edit' }));
  return {
    archiveRecords: records, items, job: { id: 'job-local-001', filters: { accountId: 'reddit-live:u/sample_user' } }, logs: [], mutatedItems: [],
    summary: { jobId: 'job-local-001', matched: PER_RUN, archived: PER_RUN, edited: PER_RUN, deleted: 0, skipped: 0, dryRun: false },
  };
}

console.log(`exporting ${COPIES.toLocaleString('en-US')} saved copies (${TEXT.length} characters of text each), each format from a service of its own:`);
for (const format of ['json', 'csv', 'html']) {
  const api = await startApi();
  try {
    for (let from = 0; from < COPIES; from += PER_RUN) await api.call('POST', '/api/job-runs', run(from));
    const before = peakMemoryMb(api);
    const started = performance.now();
    const answer = await rawRequest(api.port, { path: `/api/archive/export?format=${format}`, headers: api.appHeaders() });
    const ms = performance.now() - started;
    const mb = Buffer.byteLength(answer.text) / 1e6;
    console.log(`  ${format}: ${answer.status}, ${mb.toFixed(1)} MB in ${ms.toFixed(0)} ms; service peak memory ${peakMemoryMb(api).toFixed(0)} MB (${before.toFixed(0)} MB before the export)`);
  } finally {
    await api.stop();
  }
}
