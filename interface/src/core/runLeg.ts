/**
 * A run is one or more legs, split by pauses: a leg runs from the run's start or a resume to its
 * next pause or end. The arithmetic that carries a run from one leg to the next and builds its
 * checkpoints; no signals, no I/O.
 */
import type { RunOfChanges, RunOrigin } from './connector';
import { makePlanKey } from './planning';
import { UNDONE_COUNTS } from './traces';
import type { ArchiveRecord, CleanupJob, CleanupPlan, ContentItem, KeptItem, PausedRun, RunCheckpoint, RunMode, RunSummary } from './types';

/** What a run carries over from its earlier legs; empty for a fresh run. */
export interface Earlier {
  completedItems: ContentItem[];
  archiveRecords: ArchiveRecord[];
  logs: PausedRun['logs'];
  mutatedItems: ContentItem[];
  summary: RunSummary | null;
  activeMs: number;
  pendingDeletes?: string[];
  pendingEdits?: string[];
  pendingUndos?: string[];
}

export interface RunLeg {
  job: CleanupJob;
  items: ContentItem[];
  /** What the rules kept out of the plan; counted by the first leg only. */
  kept: KeptItem[];
  mode: RunMode;
  total: number;
  startedAt: string;
  planKey: string;
  clientRunId: string;
  earlier: Earlier;
  legStart: number;
}

export const modeOf = (job: CleanupJob): RunMode => (job.dryRun ? 'preview' : 'apply');

export function accumulateSummary(job: CleanupJob, earlier: RunSummary | null | undefined, leg: RunSummary): RunSummary {
  const add = (field: 'matched' | 'archived' | 'edited' | 'deleted' | 'skipped' | 'kept' | 'unconfirmed' | TraceCount) =>
    (earlier?.[field] ?? 0) + (leg[field] ?? 0);
  const undone = Object.values(UNDONE_COUNTS).filter((field) => add(field) > 0);
  return {
    ...Object.fromEntries(undone.map((field) => [field, add(field)])),
    jobId: job.id,
    matched: add('matched'),
    archived: add('archived'),
    edited: add('edited'),
    deleted: add('deleted'),
    skipped: add('skipped'),
    kept: add('kept'),
    unconfirmed: add('unconfirmed'),
    dryRun: job.dryRun,
  };
}

/** The paused run's key, over every item it planned. */
export const pausedPlanKey = (paused: PausedRun): string => makePlanKey(paused.job, [...paused.completedItems, ...paused.remainingItems]);

export function resumedLeg(paused: PausedRun, now: number, newRunId: () => string): RunLeg {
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
    legStart: now,
  };
}

/** A previewed plan that has not changed since is applied as it was previewed. */
export function freshLeg(plan: Pick<CleanupPlan, 'job' | 'items' | 'kept'>, applyingPreview: boolean, now: number, clientRunId: string): RunLeg {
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
    legStart: now,
  };
}

type TraceCount = (typeof UNDONE_COUNTS)[keyof typeof UNDONE_COUNTS];

export type LegResults = Pick<RunCheckpoint, 'archiveRecords' | 'logs' | 'mutatedItems' | 'pendingDeletes' | 'pendingEdits' | 'pendingUndos' | 'summary'>;

/** The whole run so far: the earlier legs joined with this one up to nextIndex. */
export function checkpointRun(leg: RunLeg, done: LegResults, nextIndex: number, id: string, now: number): PausedRun {
  const { earlier } = leg;
  return {
    id: `${id}-${leg.job.id}`,
    job: leg.job,
    completedItems: [...earlier.completedItems, ...leg.items.slice(0, nextIndex)],
    remainingItems: leg.items.slice(nextIndex),
    archiveRecords: [...earlier.archiveRecords, ...done.archiveRecords],
    logs: [...earlier.logs, ...done.logs],
    mutatedItems: [...earlier.mutatedItems, ...done.mutatedItems],
    pendingDeletes: [...(earlier.pendingDeletes ?? []), ...done.pendingDeletes],
    pendingEdits: [...(earlier.pendingEdits ?? []), ...done.pendingEdits],
    ...withUndos([...(earlier.pendingUndos ?? []), ...done.pendingUndos]),
    summary: accumulateSummary(leg.job, earlier.summary, done.summary),
    total: leg.total,
    activeMs: earlier.activeMs + (now - leg.legStart),
    startedAt: leg.startedAt,
    pausedAt: new Date(now).toISOString(),
    clientRunId: leg.clientRunId,
  };
}

/** The run a leg's changes belong to, as the service keeps them before each is sent. */
export const changesOf = (leg: RunLeg, origin: RunOrigin): RunOfChanges => ({
  clientRunId: leg.clientRunId,
  origin,
  jobId: leg.job.id,
  action: leg.job.action,
  accountId: leg.job.filters.accountId,
});

/** Runs without votes, saves or hides to confirm carry no list of them, as before there were any. */
export const withUndos = (pendingUndos: string[]): Pick<PausedRun, 'pendingUndos'> => (pendingUndos.length > 0 ? { pendingUndos } : {});

export const legActiveMs = (leg: RunLeg, now: number): number => leg.earlier.activeMs + (now - leg.legStart);
