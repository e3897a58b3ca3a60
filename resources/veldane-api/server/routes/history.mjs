// The local history: recording finished runs and reading back saved copies and log lines.
import { HttpError, queryInteger } from '../http-kit.mjs';
import { joinParts, parseJobRun } from '../run-record.mjs';

export const DISK_FULL = 'The disk is full, so the run was not saved.';

const ANSWER_RECORDS = 200;
const ANSWER_LOGS = 100;
const MAX_LIMIT = 1000;

/**
 * @template T
 * @param {() => T} write
 * @returns {T}
 */
function saving(write) {
  try {
    return write();
  } catch (error) {
    // SQLite rolled the write back whole; the interface keeps the run and sends it again later.
    if (/** @type {{ code?: unknown }} */ (error)?.code === 'SQLITE_FULL') throw new HttpError(507, DISK_FULL, 'disk_full');
    throw error;
  }
}

/** @param {import('../history.mjs').History} history */
export function historyRoutes(history) {
  /**
   * @param {ReturnType<typeof parseJobRun>} received
   * @returns {{ runId: number | null, partsReceived?: number }}
   */
  function record({ run, part }) {
    if (!part) return { runId: history.recordRun(run) };
    const stored = history.storePart(run, part);
    if ('runId' in stored) return { runId: stored.runId };
    if ('received' in stored) return { runId: null, partsReceived: stored.received };
    return { runId: history.recordRun(joinParts(stored.parts)) };
  }

  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/job-runs': ({ body }) => {
      const received = parseJobRun(body);
      const { runId, partsReceived } = saving(() => record(received));
      return {
        ok: true,
        runId,
        refusedCopies: received.refusedCopies,
        ...(received.part ? { complete: runId !== null, partsReceived: partsReceived ?? received.part.count, partsExpected: received.part.count } : {}),
        archiveRecords: history.archiveRecords(ANSWER_RECORDS),
        logs: history.logs(ANSWER_LOGS),
      };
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
