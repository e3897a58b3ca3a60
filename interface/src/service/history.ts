/** The page's side of the local history: recording a finished run and loading its log. */
import { listMember, type ApiClient } from './api';
import { MANUAL_LOG_PREFIX } from '../core/activity';
import { BODY_LIMIT_BYTES, MAX_RUN_PARTS } from '../core/contract';
import { answeredFailure, errorText, isPassingFailure } from './request';
import type { JobRunRecord, PausedRun, RunLogEntry } from '../core/types';

const JOB_LOG_LOAD_LIMIT = 100;
const ACTIVITY_LOG_LIMIT = 100;
const KEPT_MANUAL_ENTRIES = 20;
export const RECORD_FAILED_TEXT = 'Unable to save run history.';

/** The service's log lines first, then the newest lines the page wrote itself. */
export function mergeJobLogs(received: readonly RunLogEntry[], current: readonly RunLogEntry[]): RunLogEntry[] {
  const manual = current.filter((entry) => entry.id.startsWith(MANUAL_LOG_PREFIX)).slice(0, KEPT_MANUAL_ENTRIES);
  return [...received, ...manual].slice(0, ACTIVITY_LOG_LIMIT);
}

/** Members in the order the service expects them. */
export function jobRunRecord(run: JobRunRecord): JobRunRecord {
  const { archiveRecords, items, job, logs, mutatedItems, summary, clientRunId, part } = run;
  return { archiveRecords, items, job, logs, mutatedItems, summary, ...(clientRunId && { clientRunId }), ...(part && { part }) };
}

/** Well under the service's body limit, which a long run of long posts passes. */
export const RECORD_PART_BYTES = (BODY_LIMIT_BYTES / 4) * 3;
const LISTS = ['archiveRecords', 'items', 'logs', 'mutatedItems'] as const;

const byteLength = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).length;

/**
 * The bodies that record one run: the run itself when it fits, else its lists cut into
 * consecutive shares sent under its run id, which the history joins again in order.
 */
export function recordBodies(run: JobRunRecord, limitBytes = RECORD_PART_BYTES): JobRunRecord[] {
  const whole = jobRunRecord(run);
  const size = byteLength(whole);
  if (size <= limitBytes || !run.clientRunId) return [whole];
  for (let count = Math.ceil(size / limitBytes); ; count = Math.min(MAX_RUN_PARTS, count * 2)) {
    const parts = Array.from({ length: count }, (_, index) => sharedPart(whole, index, count));
    if (count === MAX_RUN_PARTS || parts.every((part) => byteLength(part) <= limitBytes)) return parts;
  }
}

function sharedPart(run: JobRunRecord, index: number, count: number): JobRunRecord {
  const share = <T,>(list: readonly T[]) => list.slice(Math.floor((list.length * index) / count), Math.floor((list.length * (index + 1)) / count));
  const lists = Object.fromEntries(LISTS.map((name) => [name, share(run[name] as readonly unknown[])]));
  return jobRunRecord({ ...run, ...lists, part: { index, count } });
}

/** A failure that may pass (no answer, a time-out, a server fault) is worth sending again later. */
export type RecordResult =
  | { ok: true; logs: RunLogEntry[]; refusedCopies: RefusedCopy[] }
  | { ok: false; error: string; passing: boolean };

/** What the history keeps of a run: the items it went through, not those it left. */
export function jobRunOf(run: PausedRun): JobRunRecord {
  const { archiveRecords, completedItems, job, logs, mutatedItems, summary, clientRunId } = run;
  return { archiveRecords, items: completedItems, job, logs, mutatedItems, summary, ...(clientRunId && { clientRunId }) };
}

/** A saved copy the history would not keep, with its reason; the rest of the run is recorded. */
export interface RefusedCopy {
  id: string;
  message: string;
}

const isRefusedCopy = (value: unknown): value is RefusedCopy =>
  typeof value === 'object' && value !== null && typeof (value as RefusedCopy).id === 'string';

export async function recordJobRun(api: ApiClient, run: JobRunRecord, limitBytes = RECORD_PART_BYTES): Promise<RecordResult> {
  try {
    return await sendRun(api, run, limitBytes);
  } catch (failure) {
    // The id belongs to another run already: this run is a different one, recorded once more under its own.
    if (answeredFailure(failure)?.code !== 'run_id_reused' || !run.clientRunId) return notRecorded(failure);
    return sendRun(api, { ...run, clientRunId: `${run.clientRunId}-again` }, limitBytes).catch(notRecorded);
  }
}

const notRecorded = (failure: unknown): RecordResult => ({ ok: false, error: errorText(failure, RECORD_FAILED_TEXT), passing: isPassingFailure(failure) });

async function sendRun(api: ApiClient, run: JobRunRecord, limitBytes: number): Promise<RecordResult> {
  let answer: Awaited<ReturnType<ApiClient['postJobRun']>> | undefined;
  // The last part's answer is the one that holds the recorded run.
  for (const body of recordBodies(run, limitBytes)) answer = await api.postJobRun(body);
  answer = answer!;
  const refused = answer.refusedCopies;
  return {
    ok: true,
    logs: listMember<RunLogEntry>(answer, 'logs'),
    refusedCopies: Array.isArray(refused) ? refused.filter(isRefusedCopy) : [],
  };
}

/** The newest lines of the runs the history holds, or nothing when it does not answer. */
export async function loadJobLogs(api: ApiClient): Promise<RunLogEntry[] | null> {
  try {
    return await api.fetchJobLogs(JOB_LOG_LOAD_LIMIT);
  } catch {
    return null;
  }
}
