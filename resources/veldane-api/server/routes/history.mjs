// The local history: recording finished runs and reading back log lines.
import { HttpError, queryInteger } from '../http-kit.mjs';
import { DISK_FULL } from '../history-file.mjs';
import { joinParts, parseJobRun } from '../run-record.mjs';

const ANSWER_RECORDS = 200;
// How much of the copies' text the answer to a recorded run carries: the page pages through
// the rest with GET /api/archive, streamed, so no answer is held whole at a size copies reach.
export const ANSWER_COPY_BYTES = 4 * 1024 * 1024;
const ANSWER_LOGS = 100;
const MAX_LIMIT = 1000;

/**
 * @template T
 * @param {() => T} write
 * @returns {T}
 */
export function saving(write) {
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
   * The run its parts make up; parts that make up no valid run are refused and forgotten,
   * rather than left waiting a day for nothing.
   * @param {import('../run-record.mjs').JobRunRecord} last the part that came last
   * @param {import('../run-record.mjs').JobRunRecord[]} parts
   */
  function joinedOrDropped(last, parts) {
    try {
      return joinParts(parts);
    } catch (error) {
      history.dropParts(String(last.clientRunId));
      throw error;
    }
  }

  /**
   * @param {ReturnType<typeof parseJobRun>} received
   * @returns {{ runId: number | null, partsReceived?: number }}
   */
  function record({ run, part }) {
    if (!part) return { runId: history.recordRun(run) };
    const stored = history.storePart(run, part);
    if ('runId' in stored) return { runId: stored.runId };
    if ('received' in stored) return { runId: null, partsReceived: stored.received };
    return { runId: history.recordRun(joinedOrDropped(run, stored.parts)) };
  }

  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/job-runs': ({ body }) => {
      const received = parseJobRun(body);
      const { runId, partsReceived } = saving(() => record(received));
      const counts = received.part
        ? { complete: runId !== null, partsReceived: partsReceived ?? received.part.count, partsExpected: received.part.count }
        : {};
      const { refusedCopies } = received;
      // A part that leaves the run waiting says only how far it is: the lists would be sent
      // again with every part of a large run.
      if (runId === null) return { ok: true, runId, ...counts, refusedCopies };
      const archiveRecords = history.archiveRecords(ANSWER_RECORDS, ANSWER_COPY_BYTES);
      return { ok: true, runId, refusedCopies, ...counts, archiveRecords, logs: history.logs(ANSWER_LOGS) };
    },
    /**
     * Records the runs that ended without recording themselves; the window names the paused
     * runs it holds, which stay its own.
     * @type {import('../http-kit.mjs').Handler}
     */
    'POST /api/job-runs/unfinished': ({ body }) => {
      const asker = body.from === 'window' ? 'window' : body.from === 'command' ? 'command' : null;
      if (!asker) throw new HttpError(400, 'The from member must be window or command.');
      const held = body.held === undefined ? [] : body.held;
      if (!Array.isArray(held) || !held.every((id) => typeof id === 'string')) throw new HttpError(400, 'The held member must be a list of run ids.');
      return { runs: saving(() => history.recordEnded(asker, held)) };
    },
    /** @type {import('../http-kit.mjs').Handler} */
    'GET /api/job-logs': ({ url }) => ({
      logs: history.logs(queryInteger(url, 'limit', { min: 1, max: MAX_LIMIT, fallback: ANSWER_LOGS })),
    }),
  };
}
