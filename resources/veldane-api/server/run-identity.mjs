// Which run a clientRunId names: the items it covered and the copies it saved. A run sent
// again under its id is the same run and is recorded once; another run under a used id is
// refused, so that its copies are never dropped as a resend's.
import { createHash } from 'node:crypto';
import { HttpError } from './http-kit.mjs';

export const RUN_ID_REUSED = 'This run id was already used for another run.';

/** @param {unknown} value */
const digest = (value) => createHash('sha256').update(JSON.stringify(value)).digest('hex').slice(0, 24);

/**
 * The run's items and saved copies, each as a digest, in a fixed order.
 * @param {Pick<import('./run-record.mjs').JobRunRecord, 'items' | 'archiveRecords'>} run
 * @returns {string[]}
 */
export function runContent(run) {
  return [...run.items.map((item) => `item ${digest(item)}`), ...run.archiveRecords.map((copy) => `copy ${digest(copy)}`)].sort();
}

/**
 * What every part of one run carries alike: its job (and with it the account), its summary and
 * how many parts it was cut into. Parts that differ in it belong to different runs.
 * @param {Pick<import('./run-record.mjs').JobRunRecord, 'job' | 'summary'>} run
 * @param {import('./run-record.mjs').RunPart} part
 */
export const partsIdentity = (run, part) => digest([run.job, run.summary, part.count]);

/**
 * Refuses a run, or one part of a run, that is not the run recorded under its id: a whole run
 * must hold the same items and copies, a part only items and copies of that run.
 * @param {string[] | null} recorded the recorded run's content; null for a run recorded
 *   before Veldane kept it, which is taken for the same run
 * @param {Pick<import('./run-record.mjs').JobRunRecord, 'items' | 'archiveRecords'>} run
 * @param {boolean} whole
 */
export function checkSameRun(recorded, run, whole) {
  if (recorded === null) return;
  const content = runContent(run);
  const known = new Set(recorded);
  const same = whole
    ? content.length === recorded.length && content.every((entry, index) => entry === recorded[index])
    : content.every((entry) => known.has(entry));
  if (!same) throw new HttpError(409, RUN_ID_REUSED, 'run_id_reused');
}
