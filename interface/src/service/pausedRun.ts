/** The one paused-run record in local storage, and how the counts of resumed segments add up. */
import { accountHandle } from '../core/accountIdentity';
import type { KeyValueStorage } from '../core/environment';
import type { CleanupJob, PausedRun, RunSummary, ServiceAccount } from '../core/types';

export const PAUSED_RUN_KEY = 'veldane.pausedCleanupRun';
export const RECOVERED_ACCOUNT_NOTE = 'Recovered from the paused cleanup on this computer.';

export type StorageResult = { ok: true } | { ok: false; error: string };

type StorageSource = () => KeyValueStorage;

export function readPausedRun(storage: StorageSource): PausedRun | null {
  try {
    const text = storage().getItem(PAUSED_RUN_KEY);
    if (text === null) return null;
    const record: unknown = JSON.parse(text);
    if (!isPausedRun(record)) return null;
    // Records written before deletes were confirmed later have no unconfirmed count.
    return { ...record, summary: { ...record.summary, unconfirmed: record.summary.unconfirmed ?? 0 } };
  } catch {
    return null;
  }
}

/** A full or refused storage is reported, never thrown, so a run is not left hanging by it. */
export function writePausedRun(run: PausedRun, storage: StorageSource): StorageResult {
  return attempt(() => storage().setItem(PAUSED_RUN_KEY, JSON.stringify(run)));
}

export function clearPausedRun(storage: StorageSource): StorageResult {
  return attempt(() => storage().removeItem(PAUSED_RUN_KEY));
}

function attempt(write: () => void): StorageResult {
  try {
    write();
    return { ok: true };
  } catch (failure) {
    return { ok: false, error: failure instanceof Error && failure.message ? failure.message : String(failure) };
  }
}

export function accumulateSummary(job: CleanupJob, earlier: RunSummary | null | undefined, segment: RunSummary): RunSummary {
  const add = (field: 'matched' | 'archived' | 'edited' | 'deleted' | 'skipped' | 'unconfirmed') => (earlier?.[field] ?? 0) + segment[field];
  return {
    jobId: job.id,
    matched: add('matched'),
    archived: add('archived'),
    edited: add('edited'),
    deleted: add('deleted'),
    skipped: add('skipped'),
    unconfirmed: add('unconfirmed'),
    dryRun: job.dryRun,
  };
}

/** Lets a paused run be shown and resumed before the service has listed its account again. */
export function accountFromPausedRun(job: CleanupJob): ServiceAccount | null {
  const name = accountHandle(job.filters.accountId);
  if (!name) return null;
  return {
    id: job.filters.accountId,
    service: job.filters.service,
    username: name,
    displayName: name,
    status: 'connected',
    deletedCount: 0,
    archivedCount: 0,
    note: RECOVERED_ACCOUNT_NOTE,
  };
}

// Only this page writes the record, always whole; anything less is damage, not an older format.
type Check = (value: unknown) => boolean;

const isText: Check = (value) => typeof value === 'string';
const isNumber: Check = (value) => typeof value === 'number' && Number.isFinite(value);
const isBoolean: Check = (value) => typeof value === 'boolean';
const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const oneOf =
  (...allowed: string[]): Check =>
  (value) =>
    allowed.includes(value as string);
const listOf =
  (entry: Check): Check =>
  (value) =>
    Array.isArray(value) && value.every(entry);
const shaped =
  (fields: Record<string, Check>, optional: Record<string, Check> = {}): Check =>
  (value) =>
    isRecord(value) &&
    Object.entries(fields).every(([name, check]) => check(value[name])) &&
    Object.entries(optional).every(([name, check]) => value[name] === undefined || check(value[name]));

const isItem = shaped({
  id: isText,
  service: oneOf('reddit', 'discord'),
  type: oneOf('post', 'comment', 'message'),
  remoteId: isText,
  accountId: isText,
  body: isText,
  location: isText,
  createdAt: isText,
});

const isJob = shaped({
  id: (value) => isText(value) && value !== '',
  action: oneOf('archive', 'edit', 'delete', 'editDelete'),
  dryRun: isBoolean,
  archiveFirst: isBoolean,
  replacementText: isText,
  filters: shaped(
    {
      service: oneOf('reddit', 'discord'),
      accountId: isText,
      contentType: oneOf('all', 'post', 'comment', 'message'),
      from: isText,
      to: isText,
    },
    { keyword: isText, locationIncludes: isText },
  ),
});

const isSummary = shaped(
  {
    jobId: isText,
    matched: isNumber,
    archived: isNumber,
    edited: isNumber,
    deleted: isNumber,
    skipped: isNumber,
    dryRun: isBoolean,
  },
  { unconfirmed: isNumber },
);

const isPausedRunShape = shaped(
  {
    id: isText,
    job: isJob,
    completedItems: listOf(isItem),
    remainingItems: listOf(isItem),
    archiveRecords: listOf(shaped({ id: isText, item: isItem, archivedAt: isText, jobId: isText, action: isText })),
    logs: listOf(shaped({ id: isText, time: isText, level: isText, message: isText })),
    mutatedItems: listOf(isItem),
    summary: isSummary,
    total: isNumber,
    activeMs: isNumber,
    startedAt: isText,
    pausedAt: isText,
  },
  { pendingDeletes: listOf(isText), pendingEdits: listOf(isText) },
);

export const isPausedRun = (value: unknown): value is PausedRun => isPausedRunShape(value);
