/** When each account was last checked with Reddit and how many items were back, kept in local storage. */
import { accountKey } from '../core/contract';
import { failureText, type StorageResult, type StorageSource } from './pausedRun';

export const LAST_CHECKS_KEY = 'veldane.lastRedditChecks';

export interface LastCheck {
  checkedAt: string;
  back: number;
}

type LastChecks = Record<string, LastCheck>;

function readAll(storage: StorageSource): LastChecks {
  try {
    const parsed: unknown = JSON.parse(storage().getItem(LAST_CHECKS_KEY) ?? '{}');
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed) ? (parsed as LastChecks) : {};
  } catch {
    return {};
  }
}

const isLastCheck = (value: unknown): value is LastCheck =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as LastCheck).checkedAt === 'string' &&
  Number.isInteger((value as LastCheck).back) &&
  (value as LastCheck).back >= 0;

export function readLastCheck(accountId: string, storage: StorageSource): LastCheck | null {
  const kept = readAll(storage)[accountKey(accountId)];
  return isLastCheck(kept) ? kept : null;
}

export function writeLastCheck(accountId: string, check: LastCheck, storage: StorageSource): StorageResult {
  try {
    storage().setItem(LAST_CHECKS_KEY, JSON.stringify({ ...readAll(storage), [accountKey(accountId)]: check }));
    return { ok: true };
  } catch (failure) {
    return { ok: false, error: failureText(failure) };
  }
}
