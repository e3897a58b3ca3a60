/**
 * Finished runs whose record the local history did not take. Kept in local storage so that
 * their saved copies are not lost: sent again at the next start when the failure may pass.
 */
import type { KeyValueStorage } from '../core/environment';
import type { StorageResult } from './pausedRun';
import type { JobRunRecord } from '../core/types';

export const UNRECORDED_RUNS_KEY = 'veldane.unrecordedCleanupRuns';

export interface UnrecordedRun {
  record: JobRunRecord;
  error: string;
  /** Whether trying again may succeed; a refusal is kept and shown, never resent blindly. */
  passing: boolean;
}

type StorageSource = () => KeyValueStorage;

export function readUnrecordedRuns(storage: StorageSource): UnrecordedRun[] {
  try {
    const parsed: unknown = JSON.parse(storage().getItem(UNRECORDED_RUNS_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter(isUnrecordedRun) : [];
  } catch {
    return [];
  }
}

export function writeUnrecordedRuns(runs: readonly UnrecordedRun[], storage: StorageSource): StorageResult {
  try {
    if (runs.length === 0) storage().removeItem(UNRECORDED_RUNS_KEY);
    else storage().setItem(UNRECORDED_RUNS_KEY, JSON.stringify(runs));
    return { ok: true };
  } catch (failure) {
    return { ok: false, error: failure instanceof Error && failure.message ? failure.message : String(failure) };
  }
}

/** A run is known by its id; one without (an old paused record) by its first copy or item. */
export function sameRun(a: JobRunRecord, b: JobRunRecord): boolean {
  if (a.clientRunId || b.clientRunId) return a.clientRunId === b.clientRunId;
  return JSON.stringify(a) === JSON.stringify(b);
}

function isUnrecordedRun(value: unknown): value is UnrecordedRun {
  if (typeof value !== 'object' || value === null) return false;
  const run = value as Partial<UnrecordedRun>;
  return (
    typeof run.error === 'string' &&
    typeof run.passing === 'boolean' &&
    typeof run.record === 'object' &&
    run.record !== null &&
    Array.isArray(run.record.items) &&
    Array.isArray(run.record.archiveRecords)
  );
}
