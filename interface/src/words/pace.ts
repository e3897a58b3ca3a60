/** A run's pace and time left as the views word them. */
import { itemsLeft, MANY_CHANGES } from '../core/pace';
import type { Pace, RetryReason, RunMode } from '../core/types';
import type { RunStatus } from './runStatus';

export function durationText(ms: number): string {
  if (!Number.isFinite(ms) || ms <= 0) return 'under 1 sec';
  const seconds = Math.max(1, Math.round(ms / 1000));
  if (seconds < 60) return `${seconds} sec`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours} hr` : `${hours} hr ${rest} min`;
}

export const PACE_LABEL = 'Pace';
export const PACE_CHOICES = [
  { value: 'full', label: 'As fast as Reddit allows' },
  { value: 'gentle', label: 'Gentle (about 10 changes a minute)' },
] as const;
export const MANY_CHANGES_TEXT =
  'Reddit may ask accounts that make many changes quickly to confirm they are a person. The gentle pace spreads the changes out.';

/** Said under the Run button; it asks nothing and blocks nothing. */
export const manyChangesNote = (pace: Pace | undefined, changes: number): string | null =>
  pace === undefined && changes > MANY_CHANGES ? MANY_CHANGES_TEXT : null;

const RETRY_WAIT_TEXTS: Record<RetryReason, (wait: string) => string> = {
  asked: (wait) => `Reddit asked Veldane to wait. Going on in ${wait}.`,
  unreachable: (wait) => `Veldane cannot reach Reddit. Trying again in ${wait}.`,
};

export const retryWaitText = (ms: number, reason: RetryReason): string => RETRY_WAIT_TEXTS[reason](durationText(ms));

/** While a run waits out Reddit, the estimate cannot count the wait, so it is not given. */
export const WAITING_FOR_REDDIT_TEXT = 'Waiting for Reddit';

export function paceText(status: RunStatus): string {
  const average = status.averageItemMs;
  if (average === undefined || status.completed === 0) {
    return status.phase === 'running' || status.phase === 'saving' ? 'Measuring pace' : 'Pace after first item';
  }
  return average < 1000 ? 'Under 1 sec/item' : `~${durationText(average)}/item`;
}

export function timeLeftText(status: RunStatus): string {
  if (itemsLeft(status) === 0) return 'No items left';
  if (status.redditWait) return WAITING_FOR_REDDIT_TEXT;
  // A gentle run knows a floor before its first item; any other has no estimate until then.
  if (status.estimatedRemainingMs === undefined) return 'ETA after first item';
  return `~${durationText(status.estimatedRemainingMs)} left`;
}

export function paceNote(mode: RunMode): string {
  return mode === 'apply' ? 'Paced for Reddit limits' : 'Preview pace';
}
