/** The run's status block: its count, bar, figures, buttons and what it reads out. */
import { itemsLeft } from '../core/pace';
import { paceNote, paceText, timeLeftText } from './pace';
import { clampPercent, runStatusFlags, type RunStatus } from './runStatus';

export function runCountText(status: Pick<RunStatus, 'completed' | 'total' | 'mode'>): string {
  return status.total > 0 ? `${status.completed}/${status.total}` : status.mode;
}

/** Whole per cent of the run done; without a total, a busy run shows a part-filled bar. */
export function runProgressPercent(status: Pick<RunStatus, 'phase' | 'mode' | 'completed' | 'total'>): number {
  if (status.total > 0) return clampPercent(status.completed, status.total);
  return runStatusFlags(status).busy ? 35 : 100;
}

export interface StatusButton {
  id: 'resume' | 'pause' | 'stop';
  label: 'Resume' | 'Pause' | 'Stop';
  disabled: boolean;
}

/** A preview can be stopped but not paused; a pause already asked for is not offered again. */
export function statusButtons(status: RunStatus, contentLoading: boolean): StatusButton[] {
  const { busy, paused } = runStatusFlags(status);
  const stop: StatusButton = { id: 'stop', label: 'Stop', disabled: false };
  if (paused) return [{ id: 'resume', label: 'Resume', disabled: contentLoading }, stop];
  if (!busy) return [];
  const canPause = status.mode === 'apply' && !status.pauseRequested;
  return canPause ? [{ id: 'pause', label: 'Pause', disabled: false }, stop] : [stop];
}

/**
 * What the run's status line reads out: while items pass, the run as a whole; a wait once, as it
 * began, not each tick of its countdown; otherwise its message.
 */
export function announcedStatus(status: RunStatus): string {
  if (status.phase !== 'running' || status.pauseRequested) return status.message;
  if (status.redditWait) return status.redditWait;
  return status.mode === 'apply' ? 'Cleanup running.' : 'Preview running.';
}

export function runStatistics(status: RunStatus): string[] {
  const texts = [
    `${status.completed} done`,
    `${itemsLeft(status)} left`,
    paceText(status),
    timeLeftText(status),
    paceNote(status.mode),
  ];
  if (status.pauseRequested) texts.push('Pausing after current item');
  return texts;
}
