/**
 * A run is one or more segments, split by pauses. The arithmetic that carries a run from one
 * segment to the next and builds its checkpoints and statuses; no signals, no I/O.
 */
import { pendingChanges, waitingWords } from '../core/deleteConfirmation';
import { paceFigures } from '../core/pace';
import { makePlanKey } from '../core/planning';
import { pluralize } from '../core/text';
import type {
  ArchiveRecord,
  CleanupJob,
  CleanupPlan,
  ContentItem,
  KeptItem,
  PausedRun,
  RunCheckpoint,
  RunSummary,
} from '../core/types';
import { accumulateSummary } from '../service/pausedRun';
import type { RunStatus } from '../words/runStatus';

/** What a run carries over from its earlier segments; empty for a fresh run. */
export interface Earlier {
  completedItems: ContentItem[];
  archiveRecords: ArchiveRecord[];
  logs: PausedRun['logs'];
  mutatedItems: ContentItem[];
  summary: RunSummary | null;
  activeMs: number;
  pendingDeletes?: string[];
  pendingEdits?: string[];
}

export interface Segment {
  job: CleanupJob;
  items: ContentItem[];
  /** What the rules kept out of the plan; counted by the first segment only. */
  kept: KeptItem[];
  mode: RunStatus['mode'];
  total: number;
  startedAt: string;
  planKey: string;
  clientRunId: string;
  earlier: Earlier;
  segmentStart: number;
}

const modeOf = (job: CleanupJob): RunStatus['mode'] => (job.dryRun ? 'preview' : 'apply');

const CHANGE_COUNTED = { delete: 'deleted', editDelete: 'deleted', edit: 'edited', archive: 'archived' } as const;

/** What the run's counters show: only changes Reddit confirmed, and apart from them the items left as they were. */
export function changeCounts(job: CleanupJob, summary: RunSummary | null): Pick<RunStatus, 'changed' | 'notChanged'> {
  if (!summary) return { changed: 0, notChanged: 0 };
  return { changed: summary[CHANGE_COUNTED[job.action]], notChanged: summary.skipped + summary.unconfirmed };
}

/** The paused run's key, over every item it planned. */
export const pausedPlanKey = (paused: PausedRun): string => makePlanKey(paused.job, [...paused.completedItems, ...paused.remainingItems]);

export function resumedSegment(paused: PausedRun, now: number, newRunId: () => string): Segment {
  return {
    job: paused.job,
    items: paused.remainingItems,
    kept: [],
    mode: modeOf(paused.job),
    total: paused.total,
    startedAt: paused.startedAt,
    planKey: pausedPlanKey(paused),
    clientRunId: paused.clientRunId ?? newRunId(),
    earlier: paused,
    segmentStart: now,
  };
}

/** A previewed plan that has not changed since is applied as it was previewed. */
export function freshSegment(plan: CleanupPlan, applyingPreview: boolean, now: number, clientRunId: string): Segment {
  const job = applyingPreview ? { ...plan.job, dryRun: false } : plan.job;
  return {
    job,
    items: plan.items,
    kept: plan.kept,
    mode: modeOf(job),
    total: plan.items.length,
    startedAt: new Date(now).toISOString(),
    planKey: makePlanKey(job, plan.items),
    clientRunId,
    earlier: { completedItems: [], archiveRecords: [], logs: [], mutatedItems: [], summary: null, activeMs: 0 },
    segmentStart: now,
  };
}

export type SegmentResults = Pick<RunCheckpoint, 'archiveRecords' | 'logs' | 'mutatedItems' | 'pendingDeletes' | 'pendingEdits' | 'summary'>;

/** The whole run so far: the earlier segments joined with this one up to nextIndex. */
export function checkpointRun(run: Segment, done: SegmentResults, nextIndex: number, id: string, now: number): PausedRun {
  const { earlier } = run;
  return {
    id: `${id}-${run.job.id}`,
    job: run.job,
    completedItems: [...earlier.completedItems, ...run.items.slice(0, nextIndex)],
    remainingItems: run.items.slice(nextIndex),
    archiveRecords: [...earlier.archiveRecords, ...done.archiveRecords],
    logs: [...earlier.logs, ...done.logs],
    mutatedItems: [...earlier.mutatedItems, ...done.mutatedItems],
    pendingDeletes: [...(earlier.pendingDeletes ?? []), ...done.pendingDeletes],
    pendingEdits: [...(earlier.pendingEdits ?? []), ...done.pendingEdits],
    summary: accumulateSummary(run.job, earlier.summary, done.summary),
    total: run.total,
    activeMs: earlier.activeMs + (now - run.segmentStart),
    startedAt: run.startedAt,
    pausedAt: new Date(now).toISOString(),
    clientRunId: run.clientRunId,
  };
}

export const segmentActiveMs = (run: Segment, now: number): number => run.earlier.activeMs + (now - run.segmentStart);

type StatusFields = Partial<RunStatus> & Pick<RunStatus, 'phase' | 'message' | 'completed' | 'total'>;

export function segmentStatus(fields: StatusFields, run: Segment, activeMs: number): RunStatus {
  return {
    mode: run.mode,
    planKey: run.planKey,
    startedAt: run.startedAt,
    ...fields,
    ...paceFigures(fields.completed, fields.total, activeMs),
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
    ...paceFigures(completed, held.total, held.activeMs),
  };
}
