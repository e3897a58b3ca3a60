// The local history: recording finished runs and reading back saved copies and log lines.
import { HttpError, queryInteger } from '../http-kit.mjs';
import { parseJobRun } from '../run-record.mjs';

export const DISK_FULL = 'The disk is full, so the run was not saved.';

const ANSWER_RECORDS = 200;
const ANSWER_LOGS = 100;
const MAX_LIMIT = 1000;

/** @param {import('../history.mjs').History} history */
export function historyRoutes(history) {
  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/job-runs': ({ body }) => {
      const run = parseJobRun(body);
      let runId;
      try {
        runId = history.recordRun(run);
      } catch (error) {
        // SQLite rolled the run back whole; the interface keeps it and sends it again later.
        if (/** @type {{ code?: unknown }} */ (error)?.code === 'SQLITE_FULL') throw new HttpError(507, DISK_FULL, 'disk_full');
        throw error;
      }
      return { ok: true, runId, archiveRecords: history.archiveRecords(ANSWER_RECORDS), logs: history.logs(ANSWER_LOGS) };
    },
    /** @type {import('../http-kit.mjs').Handler} */
    'GET /api/archive': ({ url }) => ({
      records: history.archiveRecords(queryInteger(url, 'limit', { min: 1, max: MAX_LIMIT, fallback: ANSWER_RECORDS })),
    }),
    /** @type {import('../http-kit.mjs').Handler} */
    'GET /api/job-logs': ({ url }) => ({
      logs: history.logs(queryInteger(url, 'limit', { min: 1, max: MAX_LIMIT, fallback: ANSWER_LOGS })),
    }),
  };
}
