// Checks a recorded run before anything of it is stored, so a bad request stores nothing and
// says which part is wrong.
import { HttpError } from './http-kit.mjs';

const LOG_LEVELS = new Set(['info', 'success', 'warning', 'error']);
const SUMMARY_COUNTS = ['matched', 'archived', 'edited', 'deleted', 'skipped'];
const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;

/**
 * @typedef {{ id: string, item: Record<string, unknown>, archivedAt: string, jobId: string, action: string }} ArchiveRecord
 * @typedef {{ id: string, time: string, level: string, message: string }} LogEntry
 * @typedef {{ jobId: string, dryRun: boolean } & Record<string, unknown>} Summary
 * @typedef {object} JobRunRecord
 * @property {ArchiveRecord[]} archiveRecords
 * @property {Record<string, unknown>[]} items
 * @property {{ id: string } & Record<string, unknown>} job
 * @property {LogEntry[]} logs
 * @property {Record<string, unknown>[]} mutatedItems
 * @property {Summary} summary
 */

/** @param {unknown} value */
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
/** @param {unknown} value */
const isText = (value) => typeof value === 'string' && value !== '';

/** @param {string} message */
function invalid(message) {
  return new HttpError(400, `The run could not be recorded: ${message}`);
}

/**
 * @param {Record<string, unknown>} body
 * @param {string} name
 */
function objectList(body, name) {
  const list = body[name];
  if (!Array.isArray(list)) throw invalid(`${name} must be a list.`);
  const bad = list.findIndex((entry) => !isObject(entry));
  if (bad !== -1) throw invalid(`${name}[${bad}] must be an object.`);
  return /** @type {Record<string, unknown>[]} */ (list);
}

/**
 * @param {Record<string, unknown>[]} list
 * @param {string} name
 * @param {(entry: Record<string, unknown>) => string} problemOf empty when the entry is fine
 */
function checkEach(list, name, problemOf) {
  list.forEach((entry, index) => {
    const problem = problemOf(entry);
    if (problem) throw invalid(`${name}[${index}] ${problem}`);
  });
}

/** @param {Record<string, unknown>} record */
function archiveRecordProblem(record) {
  if (!isText(record.id)) return 'has no id.';
  if (!isObject(record.item)) return 'has no item.';
  if (typeof record.archivedAt !== 'string' || !ISO_TIME.test(record.archivedAt)) return 'has no ISO 8601 archivedAt time.';
  if (!isText(record.jobId)) return 'has no jobId.';
  if (!isText(record.action)) return 'has no action.';
  return '';
}

/** @param {Record<string, unknown>} entry */
function logEntryProblem(entry) {
  if (!isText(entry.id)) return 'has no id.';
  if (typeof entry.time !== 'string') return 'has no time.';
  if (!LOG_LEVELS.has(String(entry.level))) return 'has no known level.';
  if (typeof entry.message !== 'string') return 'has no message.';
  return '';
}

/**
 * @param {Record<string, unknown>} body
 * @returns {JobRunRecord}
 */
export function parseJobRun(body) {
  const archiveRecords = objectList(body, 'archiveRecords');
  const items = objectList(body, 'items');
  const logs = objectList(body, 'logs');
  const mutatedItems = objectList(body, 'mutatedItems');
  checkEach(archiveRecords, 'archiveRecords', archiveRecordProblem);
  checkEach(logs, 'logs', logEntryProblem);
  const { job, summary } = body;
  if (!isObject(job) || !isText(/** @type {Record<string, unknown>} */ (job).id)) throw invalid('job must have an id.');
  if (!isObject(summary)) throw invalid('summary must be an object.');
  const counts = /** @type {Record<string, unknown>} */ (summary);
  const badCount = SUMMARY_COUNTS.find((name) => !Number.isInteger(counts[name]) || Number(counts[name]) < 0);
  if (badCount) throw invalid(`summary.${badCount} must be a whole number.`);
  if (typeof counts.dryRun !== 'boolean') throw invalid('summary.dryRun must be true or false.');
  return /** @type {JobRunRecord} */ ({ archiveRecords, items, job, logs, mutatedItems, summary });
}
