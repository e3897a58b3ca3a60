// Checks a recorded run before anything of it is stored, so a bad request stores nothing and
// says which part is wrong.
import { MAX_RUN_PARTS } from '../contract.mjs';
import { HttpError } from './http-kit.mjs';
import { oversizedText, setAsideOversizedCopies } from './text-limits.mjs';

const LOG_LEVELS = new Set(['info', 'success', 'warning', 'error']);
const SUMMARY_COUNTS = ['matched', 'archived', 'edited', 'deleted', 'skipped'];
const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;
const MAX_ID_LENGTH = 200;
// An item's members besides its texts (where it is, its counts, Reddit's raw fields).
const MAX_ITEM_EXTRA_JSON = 16 * 1024;
const ITEM_TEXTS = ['id', 'remoteId', 'accountId', 'type', 'title', 'displayTitle', 'body', 'displayBody', 'location', 'createdAt'];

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
 * @property {string} [clientRunId] made once per run by the interface; a run sent again is recorded once
 * @typedef {{ index: number, count: number }} RunPart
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

/** @param {unknown} value */
const isId = (value) => isText(value) && String(value).length <= MAX_ID_LENGTH;

/**
 * Texts are texts, and no larger than a Reddit item can be.
 * @param {Record<string, unknown>} item
 */
export function itemProblem(item) {
  const notText = ITEM_TEXTS.find((name) => item[name] !== undefined && typeof item[name] !== 'string');
  if (notText) return `has a ${notText} that is not a text.`;
  const long = oversizedText(item);
  if (long) return long;
  const extra = JSON.stringify({ ...item, title: undefined, displayTitle: undefined, body: undefined, displayBody: undefined });
  if (extra.length > MAX_ITEM_EXTRA_JSON) return 'is larger than any Reddit item.';
  return '';
}

/** @param {Record<string, unknown>} record */
export function archiveRecordProblem(record) {
  if (!isId(record.id)) return 'has no id.';
  if (!isObject(record.item)) return 'has no item.';
  const item = itemProblem(/** @type {Record<string, unknown>} */ (record.item));
  if (item) return `item ${item}`;
  if (typeof record.archivedAt !== 'string' || !ISO_TIME.test(record.archivedAt)) return 'has no ISO 8601 archivedAt time.';
  if (!isText(record.jobId)) return 'has no jobId.';
  if (!isText(record.action)) return 'has no action.';
  return '';
}

/** @param {Record<string, unknown>} entry */
function logEntryProblem(entry) {
  if (!isText(entry.id)) return 'has no id.';
  if (typeof entry.time !== 'string') return 'has no time.';
  if (typeof entry.level !== 'string' || !LOG_LEVELS.has(entry.level)) return 'has no known level.';
  if (typeof entry.message !== 'string') return 'has no message.';
  return '';
}

/**
 * Every count is a whole number no larger than the run's items: a count beyond them is
 * not a count of this run, and summed over runs it would overflow.
 * @param {Record<string, unknown>} counts
 * @param {number} itemCount
 */
function summaryProblem(counts, itemCount) {
  const bad = SUMMARY_COUNTS.find((name) => !Number.isSafeInteger(counts[name]) || Number(counts[name]) < 0);
  if (bad) return `summary.${bad} must be a whole number.`;
  const over = SUMMARY_COUNTS.find((name) => Number(counts[name]) > itemCount);
  if (over) return `summary.${over} is larger than the run's ${itemCount} items.`;
  // Kept items are not among the run's items, so their count has no bound there.
  if (counts.kept !== undefined && (!Number.isSafeInteger(counts.kept) || Number(counts.kept) < 0)) return 'summary.kept must be a whole number.';
  if (typeof counts.dryRun !== 'boolean') return 'summary.dryRun must be true or false.';
  return '';
}

/**
 * @param {unknown} value
 * @param {unknown} clientRunId
 * @returns {RunPart | null}
 */
function partFrom(value, clientRunId) {
  if (value === undefined) return null;
  const { index, count } = /** @type {Record<string, unknown>} */ (isObject(value) ? value : {});
  if (!Number.isSafeInteger(count) || Number(count) < 1 || Number(count) > MAX_RUN_PARTS) {
    throw invalid(`part.count must be a whole number from 1 to ${MAX_RUN_PARTS}.`);
  }
  if (!Number.isSafeInteger(index) || Number(index) < 0 || Number(index) >= Number(count)) {
    throw invalid('part.index must be a whole number below part.count.');
  }
  if (clientRunId === undefined) throw invalid('a run sent in parts needs its clientRunId.');
  return { index: Number(index), count: Number(count) };
}

/**
 * A run record, or one part of a run too large for one request (its summary is checked
 * once every part has arrived), without the saved copies too long to be Reddit items.
 * @param {Record<string, unknown>} body
 * @returns {{ run: JobRunRecord, part: RunPart | null, refusedCopies: { id: string, message: string }[] }}
 */
export function parseJobRun(body) {
  const { kept: archiveRecords, refused: refusedCopies } = setAsideOversizedCopies(objectList(body, 'archiveRecords'));
  const items = objectList(body, 'items');
  const logs = objectList(body, 'logs');
  const mutatedItems = objectList(body, 'mutatedItems');
  checkEach(archiveRecords, 'archiveRecords', archiveRecordProblem);
  checkEach(items, 'items', itemProblem);
  checkEach(mutatedItems, 'mutatedItems', itemProblem);
  checkEach(logs, 'logs', logEntryProblem);
  const { job, summary, clientRunId } = body;
  if (!isObject(job) || !isId(/** @type {Record<string, unknown>} */ (job).id)) throw invalid('job must have an id.');
  if (clientRunId !== undefined && !isId(clientRunId)) throw invalid(`clientRunId must be a text of at most ${MAX_ID_LENGTH} characters.`);
  if (!isObject(summary)) throw invalid('summary must be an object.');
  const part = partFrom(body.part, clientRunId);
  const run = /** @type {JobRunRecord} */ ({
    archiveRecords, items, job, logs, mutatedItems, summary, ...(clientRunId === undefined ? {} : { clientRunId }),
  });
  if (part && part.count > 1) return { run, part, refusedCopies };
  checkSummary(run);
  return { run, part: null, refusedCopies };
}

/** @param {JobRunRecord} run */
function checkSummary(run) {
  const problem = summaryProblem(run.summary, run.items.length);
  if (problem) throw invalid(problem);
}

/**
 * The whole run from its parts, in order: the lists joined, the job and summary of the first.
 * @param {JobRunRecord[]} parts
 * @returns {JobRunRecord}
 */
export function joinParts(parts) {
  /** @param {'archiveRecords' | 'items' | 'logs' | 'mutatedItems'} name */
  const all = (name) => parts.flatMap((part) => /** @type {any[]} */ (part[name]));
  const run = { ...parts[0], archiveRecords: all('archiveRecords'), items: all('items'), logs: all('logs'), mutatedItems: all('mutatedItems') };
  checkSummary(run);
  return run;
}
