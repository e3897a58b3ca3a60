// The parts of a run sent in parts wait in the history until the last one arrives. A run whose
// last part never comes would keep the others for ever, and parts sent without end would fill
// the disk: they wait a day at most, and only so much of them at once.
import { HttpError } from './http-kit.mjs';

export const TOO_MUCH_WAITING = 'Too much of an unfinished run is waiting to be joined, so this part was not saved.';
// The interface sends a run's parts one after another; a day is far beyond any run's.
export const PARTS_KEPT_MS = 24 * 60 * 60 * 1000;
export const STALE_CHECK_MS = 60 * 60 * 1000;
/** @typedef {{ totalBytes: number, runBytes: number }} PartLimits */
/** @type {PartLimits} the largest run (1,000 long posts) is about 232 MiB */
export const PART_LIMITS = { totalBytes: 1024 ** 3, runBytes: 512 * 1024 ** 2 };

/** @typedef {{ every(run: () => void, ms: number): unknown, clear(handle: unknown): void }} Repeater */

/** @type {Repeater} */
export const realRepeater = {
  every: (run, ms) => setInterval(run, ms).unref(),
  clear: (handle) => clearInterval(/** @type {NodeJS.Timeout} */ (handle)),
};

/**
 * @param {import('better-sqlite3').Database} db
 * @param {{ now: () => number, limits: PartLimits }} options
 */
export function waitingParts(db, { now, limits }) {
  const waitingBytes = db.prepare(`SELECT COALESCE(SUM(bytes), 0) AS total,
      COALESCE(SUM(CASE WHEN client_run_id = @clientRunId THEN bytes END), 0) AS ofRun
    FROM job_run_parts WHERE NOT (client_run_id = @clientRunId AND part_index = @index)`);
  const deleteOlder = db.prepare('DELETE FROM job_run_parts WHERE received_at < ?');

  return {
    /**
     * When a part may be kept, and its size; refused when it would take more room than parts
     * may. A part sent again replaces itself, so it is not counted twice.
     * @param {string} clientRunId
     * @param {number} index
     * @param {string} text the part as it is kept
     */
    admit(clientRunId, index, text) {
      const bytes = Buffer.byteLength(text);
      const waiting = /** @type {{ total: number, ofRun: number }} */ (waitingBytes.get({ clientRunId, index }));
      if (waiting.total + bytes > limits.totalBytes || waiting.ofRun + bytes > limits.runBytes) {
        throw new HttpError(507, TOO_MUCH_WAITING, 'disk_full');
      }
      return { receivedAt: now(), bytes };
    },
    /** Removes the parts that have waited longer than a day. @returns {number} how many */
    removeStale: () => deleteOlder.run(now() - PARTS_KEPT_MS).changes,
  };
}
