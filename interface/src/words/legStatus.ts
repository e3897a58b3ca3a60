/** The run's status at each point of a leg, and of a held paused run. */
import { confirmingText, pendingChanges, waitingWords } from '../core/deleteConfirmation';
import { paceFigures, spacedPaceFigures } from '../core/pace';
import { changesToSend } from '../core/planning';
import { accumulateSummary, legActiveMs, modeOf, type RunLeg } from '../core/runLeg';
import { pluralize } from '../core/text';
import type { CleanupJob, ContentItem, PausedRun, RunProgress, RunSummary } from '../core/types';
import { actionLabels, countByType, typeBreakdown } from './format';
import type { PreviewRun, RunStatus } from './runStatus';

const CHANGE_COUNTED = { delete: 'deleted', editDelete: 'deleted', edit: 'edited', archive: 'archived' } as const;

/** What the run's counters show: only changes Reddit confirmed, and apart from them the items left as they were. */
function changeCounts(job: CleanupJob, summary: RunSummary | null): Pick<RunStatus, 'changed' | 'notChanged'> {
  if (!summary) return { changed: 0, notChanged: 0 };
  // Votes, saves and hides are undone whatever the action.
  const undone = (summary.unvoted ?? 0) + (summary.unsaved ?? 0) + (summary.unhidden ?? 0);
  return { changed: summary[CHANGE_COUNTED[job.action]] + undone, notChanged: summary.skipped + summary.unconfirmed };
}

/** The pace figures of a run with these items left, whose gentle pace spaces out their changes. */
function runPaceFigures(job: CleanupJob, left: readonly ContentItem[], completed: number, total: number, activeMs: number) {
  const spaced = job.pace === 'gentle' && !job.dryRun ? changesToSend(job, left) : 0;
  return spacedPaceFigures(paceFigures(completed, total, activeMs), spaced);
}

type StatusFields = Partial<RunStatus> & Pick<RunStatus, 'phase' | 'message' | 'completed' | 'total'>;

function legStatus(fields: StatusFields, leg: RunLeg, activeMs: number): RunStatus {
  const left = leg.items.slice(Math.max(0, fields.completed - leg.earlier.completedItems.length));
  return {
    mode: leg.mode,
    planKey: leg.planKey,
    startedAt: leg.startedAt,
    ...fields,
    ...runPaceFigures(leg.job, left, fields.completed, fields.total, activeMs),
  };
}

/** A run paused with no item left may still wait for Reddit to confirm its changes. */
export function pausedText(run: PausedRun): string {
  const left = run.remainingItems.length;
  const waiting = pendingChanges(run);
  if (left === 0 && waiting > 0) return `Paused with ${pluralize(waiting, ...waitingWords(run))} to confirm.`;
  return `Paused with ${left} items left.`;
}

/** The status of a held run, however it came to be paused. */
export function pausedStatus(held: PausedRun, planKey: string, message = pausedText(held), finishedAt = held.pausedAt): RunStatus {
  const completed = held.completedItems.length;
  return {
    phase: 'paused',
    mode: modeOf(held.job),
    message,
    completed,
    total: held.total,
    startedAt: held.startedAt,
    finishedAt,
    planKey,
    ...changeCounts(held.job, held.summary),
    ...runPaceFigures(held.job, held.remainingItems, completed, held.total, held.activeMs),
  };
}

export function preparingStatus(leg: RunLeg, resuming: boolean): RunStatus {
  const message = resuming
    ? 'Resuming cleanup.'
    : leg.mode === 'preview'
      ? 'Preparing preview.'
      : `Preparing ${actionLabels[leg.job.action].toLowerCase()} run.`;
  const { earlier } = leg;
  return legStatus(
    { phase: 'planning', message, completed: earlier.completedItems.length, total: leg.total, ...changeCounts(leg.job, earlier.summary) },
    leg,
    earlier.activeMs,
  );
}

/** An item's step or end, over the whole run; a pause asked for stays asked for. */
export function runningStatus(leg: RunLeg, event: RunProgress, label: string, current: RunStatus, now: number): RunStatus {
  return legStatus(
    {
      phase: 'running',
      message: label,
      completed: leg.earlier.completedItems.length + event.completed,
      total: leg.total,
      ...(event.summary && changeCounts(leg.job, accumulateSummary(leg.job, leg.earlier.summary, event.summary))),
      ...(current.pauseRequested !== undefined && { pauseRequested: current.pauseRequested }),
      startedAt: current.startedAt ?? leg.startedAt,
    },
    leg,
    legActiveMs(leg, now),
  );
}

export function confirmingStatus(leg: RunLeg, held: PausedRun): RunStatus {
  const counts = changeCounts(leg.job, held.summary);
  return legStatus(
    { phase: 'saving', message: confirmingText(held), confirming: pendingChanges(held), completed: leg.total, total: leg.total, ...counts },
    leg,
    held.activeMs,
  );
}

export function savingStatus(leg: RunLeg, whole: PausedRun): RunStatus {
  const message = leg.mode === 'preview' ? 'Saving preview history.' : 'Saving cleanup history.';
  return legStatus({ phase: 'saving', message, completed: leg.total, total: leg.total }, leg, whole.activeMs);
}

export function finishedStatus(leg: RunLeg, whole: PausedRun, now: number): RunStatus {
  return legStatus(
    {
      phase: 'done',
      message: leg.mode === 'preview' ? 'Preview ready.' : 'Cleanup finished.',
      completed: leg.total,
      total: leg.total,
      finishedAt: new Date(now).toISOString(),
      ...changeCounts(leg.job, whole.summary),
    },
    leg,
    whole.activeMs,
  );
}

export function failedStatus(leg: RunLeg, message: string, now: number): RunStatus {
  return legStatus(
    { phase: 'error', message, completed: leg.earlier.completedItems.length, total: leg.total, finishedAt: new Date(now).toISOString() },
    leg,
    legActiveMs(leg, now),
  );
}

/** A finished preview, which the next press applies as it was previewed. */
export function previewRunOf(leg: RunLeg, whole: PausedRun, now: number): PreviewRun {
  const breakdown = typeBreakdown(countByType(whole.completedItems), leg.job.filters.service);
  return { planKey: leg.planKey, count: leg.total, breakdown, action: leg.job.action, createdAt: new Date(now).toISOString() };
}
