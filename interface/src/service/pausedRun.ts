/** The paused run's older single-key record. */
import { accountHandle } from '../core/accountIdentity';
import type { KeyValueStorage } from '../core/environment';
import type { CleanupJob, PausedRun, ServiceAccount } from '../core/types';
import { isPausedRun } from './pausedRunChecks';

export const PAUSED_RUN_KEY = 'veldane.pausedCleanupRun';
export const RECOVERED_ACCOUNT_NOTE = 'Recovered from the paused cleanup on this computer.';

export type StorageResult = { ok: true } | { ok: false; error: string };

export type StorageSource = () => KeyValueStorage;

export function readPausedRun(storage: StorageSource): PausedRun | null {
  try {
    const text = storage().getItem(PAUSED_RUN_KEY);
    if (text === null) return null;
    const record: unknown = JSON.parse(text);
    if (!isPausedRun(record)) return null;
    // Records written before deletes were confirmed later or before keep rules lack those counts.
    const { summary } = record;
    return { ...record, summary: { ...summary, unconfirmed: summary.unconfirmed ?? 0, kept: summary.kept ?? 0 } };
  } catch {
    return null;
  }
}

export function clearPausedRun(storage: StorageSource): StorageResult {
  return attempt(() => storage().removeItem(PAUSED_RUN_KEY));
}

/** A full or refused storage is reported, never thrown, so a run is not left hanging by it. */
function attempt(write: () => void): StorageResult {
  try {
    write();
    return { ok: true };
  } catch (failure) {
    return { ok: false, error: failureText(failure) };
  }
}

export const failureText = (failure: unknown): string => (failure instanceof Error && failure.message ? failure.message : String(failure));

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

