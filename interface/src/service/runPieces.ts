/**
 * The paused run in pieces, so that keeping its place after an item costs the same at item 10
 * and at item 10,000. A head holds the run as it stood when a segment began, without its saved
 * copies; each item after it adds a step with only what changed; each saved copy is a piece of
 * its own, stored once. Every piece names its run, segment and sequence number, and a restore
 * keeps only the pieces that follow on from the newest head without a gap.
 */
import { withUndos } from '../core/runLeg';
import type { ArchiveRecord, ContentItem, PausedRun, RunLogEntry, RunSummary } from '../core/types';
import { isArchiveRecord, isContentItem, isLogEntry, isNumber, isPausedRun, isSummary, isText, listOf, shaped } from './pausedRunChecks';
import type { StoredLists } from './pieceStore';

interface Placed {
  runId: string;
  segment: number;
  seq: number;
}

export interface HeadPiece extends Placed {
  base: Omit<PausedRun, 'archiveRecords'>;
  /** For each earlier segment, the last step whose saved copies belong to the run. */
  copyMarks: Record<string, number>;
}

/** An item the run changed, as the fields that differ from the planned item it came from. */
export type ItemChange = { index: number; set: Partial<ContentItem>; drop: string[] } | { item: ContentItem };

export interface StepPiece extends Placed {
  id: string;
  /** How many of the head's remaining items are done. */
  nextIndex: number;
  summary: RunSummary;
  activeMs: number;
  pausedAt: string;
  logs: RunLogEntry[];
  changed: ItemChange[];
  pendingDeletes: string[];
  pendingEdits: string[];
  /** Absent in steps written before votes, saves and hides were cleared. */
  pendingUndos?: string[];
}

export interface CopyPiece extends Placed {
  record: ArchiveRecord;
}

/** Where the stored run stands, so that the next write follows on from it. */
export interface Position {
  runId: string;
  segment: number;
  seq: number;
  copyMarks: Record<string, number>;
  copyIds: string[];
  base: PausedRun;
  last: PausedRun;
}

export const runIdOf = (run: PausedRun): string => run.clientRunId ?? `${run.job.id}-${run.startedAt}`;

export function headPiece(run: PausedRun, runId: string, segment: number, copyMarks: Record<string, number>): HeadPiece {
  const { archiveRecords: _copies, ...base } = run;
  return { runId, segment, seq: 0, base, copyMarks };
}

export const copyPieces = (records: ArchiveRecord[], place: Placed): CopyPiece[] => records.map((record) => ({ ...place, record }));

/** Whether `next` only adds to `last`, so a step can carry it; anything else needs a new head. */
export function followsOn(last: PausedRun, next: PausedRun, base: PausedRun): boolean {
  const grows = <T>(before: readonly T[] | undefined, after: readonly T[] | undefined): boolean => {
    const old = before ?? [];
    const now = after ?? [];
    return now.length >= old.length && (old.length === 0 || now[old.length - 1] === old[old.length - 1]);
  };
  return (
    next.job.id === base.job.id &&
    next.clientRunId === base.clientRunId &&
    next.completedItems.length + next.remainingItems.length === base.completedItems.length + base.remainingItems.length &&
    grows(last.completedItems, next.completedItems) &&
    grows(last.logs, next.logs) &&
    grows(last.mutatedItems, next.mutatedItems) &&
    grows(last.archiveRecords, next.archiveRecords) &&
    grows(last.pendingDeletes, next.pendingDeletes) &&
    grows(last.pendingEdits, next.pendingEdits) &&
    grows(last.pendingUndos, next.pendingUndos)
  );
}

function changeOf(item: ContentItem, planned: readonly ContentItem[], from: number, to: number): ItemChange {
  const index = planned.findIndex((candidate, at) => at >= from && at < to && candidate.id === item.id);
  const source = planned[index];
  if (!source) return { item };
  const set: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(item)) if (!Object.is(value, (source as unknown as Record<string, unknown>)[key])) set[key] = value;
  const drop = Object.keys(source).filter((key) => !(key in item));
  return { index, set: set as Partial<ContentItem>, drop };
}

/** The step from `last` to `next`; `followsOn` must hold. */
export function stepPiece(position: Position, next: PausedRun, seq: number): StepPiece {
  const { base, last } = position;
  const from = last.completedItems.length - base.completedItems.length;
  const nextIndex = next.completedItems.length - base.completedItems.length;
  return {
    runId: position.runId,
    segment: position.segment,
    seq,
    id: next.id,
    nextIndex,
    summary: next.summary,
    activeMs: next.activeMs,
    pausedAt: next.pausedAt,
    logs: next.logs.slice(last.logs.length),
    changed: next.mutatedItems.slice(last.mutatedItems.length).map((item) => changeOf(item, base.remainingItems, from, nextIndex)),
    pendingDeletes: (next.pendingDeletes ?? []).slice(last.pendingDeletes?.length ?? 0),
    pendingEdits: (next.pendingEdits ?? []).slice(last.pendingEdits?.length ?? 0),
    ...withUndos((next.pendingUndos ?? []).slice(last.pendingUndos?.length ?? 0)),
  };
}

const isPlaced = shaped({ runId: isText, segment: isNumber, seq: isNumber });
const isHead = (value: unknown): value is HeadPiece =>
  isPlaced(value) && shaped({ base: (base) => isPausedRun({ ...(base as object), archiveRecords: [] }), copyMarks: (marks) => typeof marks === 'object' && marks !== null })(value);
const isChange = (value: unknown): boolean =>
  shaped({ item: isContentItem })(value) || shaped({ index: isNumber, set: (set) => typeof set === 'object' && set !== null, drop: listOf(isText) })(value);
const isStep = (value: unknown): value is StepPiece =>
  isPlaced(value) &&
  shaped({
    id: isText,
    nextIndex: isNumber,
    summary: isSummary,
    activeMs: isNumber,
    pausedAt: isText,
    logs: listOf(isLogEntry),
    changed: listOf(isChange),
    pendingDeletes: listOf(isText),
    pendingEdits: listOf(isText),
  }, { pendingUndos: listOf(isText) })(value);
const isCopy = (value: unknown): value is CopyPiece => isPlaced(value) && shaped({ record: isArchiveRecord })(value);

function applyChange(change: ItemChange, planned: readonly ContentItem[]): ContentItem | null {
  if ('item' in change) return change.item;
  const source = planned[change.index];
  if (!source) return null;
  const item: Record<string, unknown> = { ...source, ...change.set };
  for (const key of change.drop) delete item[key];
  return item as unknown as ContentItem;
}

const bySegmentThenSeq = (a: Placed, b: Placed): number => a.segment - b.segment || a.seq - b.seq;

/** The steps of the head's segment, in order, up to the first one missing. */
function unbrokenSteps(head: HeadPiece, steps: unknown[]): StepPiece[] {
  const own = steps.filter(isStep).filter((step) => step.runId === head.runId && step.segment === head.segment);
  own.sort(bySegmentThenSeq);
  const kept: StepPiece[] = [];
  for (const step of own) {
    if (step.seq !== kept.length + 1) break;
    kept.push(step);
  }
  return kept;
}

function joined(head: HeadPiece, steps: StepPiece[], copies: ArchiveRecord[]): PausedRun | null {
  const { base } = head;
  const last = steps.at(-1);
  if (!last) return { ...base, archiveRecords: copies };
  const planned = base.remainingItems;
  const mutated = steps.flatMap((step) => step.changed.map((change) => applyChange(change, planned)));
  if (mutated.some((item) => item === null) || last.nextIndex > planned.length) return null;
  return {
    ...base,
    id: last.id,
    completedItems: [...base.completedItems, ...planned.slice(0, last.nextIndex)],
    remainingItems: planned.slice(last.nextIndex),
    archiveRecords: copies,
    logs: [...base.logs, ...steps.flatMap((step) => step.logs)],
    mutatedItems: [...base.mutatedItems, ...(mutated as ContentItem[])],
    pendingDeletes: [...(base.pendingDeletes ?? []), ...steps.flatMap((step) => step.pendingDeletes)],
    pendingEdits: [...(base.pendingEdits ?? []), ...steps.flatMap((step) => step.pendingEdits)],
    ...withUndos([...(base.pendingUndos ?? []), ...steps.flatMap((step) => step.pendingUndos ?? [])]),
    summary: last.summary,
    activeMs: last.activeMs,
    pausedAt: last.pausedAt,
  };
}

/** The run the pieces hold, and where it stands; pieces left by a write cut short are left out. */
export function restorePieces(lists: StoredLists): Position | null {
  const head = lists.heads.filter(isHead).reduce<HeadPiece | null>((newest, piece) => (newest && newest.segment >= piece.segment ? newest : piece), null);
  if (!head) return null;
  const steps = unbrokenSteps(head, lists.steps);
  const seq = steps.at(-1)?.seq ?? 0;
  const copyMarks: Record<string, number> = { ...head.copyMarks, [head.segment]: seq };
  const copies = lists.copies
    .filter(isCopy)
    .filter((copy) => copy.runId === head.runId && copy.seq <= (copyMarks[copy.segment] ?? -1))
    .sort(bySegmentThenSeq)
    .map((copy) => copy.record);
  const run = joined(head, steps, copies);
  if (!run || !isPausedRun(run)) return null;
  return { runId: head.runId, segment: head.segment, seq, copyMarks, copyIds: copies.map((copy) => copy.id), base: { ...head.base, archiveRecords: [] }, last: run };
}
