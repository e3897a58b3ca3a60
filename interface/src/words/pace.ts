/** A run's pace and time left as the views word them. */
import { itemsLeft } from '../core/pace';
import type { RunMode } from '../core/types';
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

export const retryWaitText = (ms: number): string => `Reddit asked Veldane to wait. Going on in ${durationText(ms)}.`;

export function paceText(status: RunStatus): string {
  const average = status.averageItemMs;
  if (average === undefined || status.completed === 0) {
    return status.phase === 'running' || status.phase === 'saving' ? 'Measuring pace' : 'Pace after first item';
  }
  return average < 1000 ? 'Under 1 sec/item' : `~${durationText(average)}/item`;
}

export function timeLeftText(status: RunStatus): string {
  if (itemsLeft(status) === 0) return 'No items left';
  if (status.estimatedRemainingMs === undefined || status.completed === 0) return 'ETA after first item';
  return `~${durationText(status.estimatedRemainingMs)} left`;
}

export function paceNote(mode: RunMode): string {
  return mode === 'apply' ? 'Paced for Reddit limits' : 'Preview pace';
}
