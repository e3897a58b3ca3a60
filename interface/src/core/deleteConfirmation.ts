/**
 * Deletes, replacements and undone votes, saves and hides that Reddit accepted but that are not
 * yet seen done, and how a held run settles them: a confirmed change counts; any other ends as
 * an error of the run, its item shown as Reddit still has it.
 */
import { MAX_IDS_PER_REQUEST } from './contract';
import { chunked } from './limits';
import { clockTime } from './dates';
import type { Clock } from './environment';
import { pluralize } from './text';
import { UNDONE_COUNTS, undoOf, type TraceChange } from './traces';
import type { ContentItem, DeleteConfirmations, LogLevel, PausedRun, RunLogEntry } from './types';

export type AskAboutDeletes = (remoteIds: string[]) => Promise<DeleteConfirmations>;

export const CONFIRM_ASK_INTERVAL_MS = 1_500;
/** How long the asks may go on without one delete confirmed or failed. */
export const CONFIRM_PROGRESS_LIMIT_MS = 120_000;
export const NOT_CONFIRMED_IN_TIME_TEXT = 'Reddit did not confirm this delete within two minutes, so it is not counted as deleted.';
export const STOPPED_BEFORE_CONFIRMED_TEXT = 'The run was stopped before Reddit confirmed this delete, so it is not counted as deleted.';
export const EDIT_NOT_CONFIRMED_IN_TIME_TEXT = 'Reddit did not show this replacement within two minutes, so it is not counted as replaced.';
export const STOPPED_BEFORE_EDIT_CONFIRMED_TEXT = 'The run was stopped before Reddit showed this replacement, so it is not counted as replaced.';
export const UNDO_NOT_CONFIRMED_IN_TIME_TEXT = 'Reddit did not show this change within two minutes, so it is not counted.';
export const STOPPED_BEFORE_UNDO_CONFIRMED_TEXT = 'The run was stopped before Reddit showed this change, so it is not counted.';

export const pendingDeletes = (run: PausedRun): string[] => run.pendingDeletes ?? [];
export const pendingEdits = (run: PausedRun): string[] => run.pendingEdits ?? [];
/** Trace item ids whose undoing waits. */
export const pendingUndos = (run: PausedRun): string[] => run.pendingUndos ?? [];
/** Every change of the run that still waits for Reddit's word. */
export const pendingChanges = (run: PausedRun): number => pendingDeletes(run).length + editsToReadBack(run).length + pendingUndos(run).length;
/** A replacement whose delete waits is proven by that delete; only the others are read back. */
export function editsToReadBack(run: PausedRun): string[] {
  const deletes = new Set(pendingDeletes(run));
  return pendingEdits(run).filter((id) => !deletes.has(id));
}

type Words = readonly [singular: string, plural: string];
const DELETIONS: Words = ['deletion', 'deletions'];
const REPLACEMENTS: Words = ['replacement', 'replacements'];
const CHANGES: Words = ['change', 'changes'];
/** Up to this many votes, saves and hides Reddit did not undo are named in the run's notice. */
const NAMED_UNDOS = 5;

/** Deletions when only deletes wait, replacements when only those, changes when more kinds do. */
export function waitingWords(run: PausedRun): Words {
  if (pendingUndos(run).length > 0) return CHANGES;
  return editsToReadBack(run).length === 0 ? DELETIONS : pendingDeletes(run).length === 0 ? REPLACEMENTS : CHANGES;
}

/** What a failed change could not do, in its log line and notice. */
export const FAILED_VERBS: Record<UnconfirmedDelete['kind'], string> = {
  delete: 'delete',
  edit: 'replace',
  unvote: 'remove the vote on',
  unsave: 'unsave',
  unhide: 'unhide',
};

export const confirmingText = (run: PausedRun): string => `Confirming ${pluralize(pendingChanges(run), ...waitingWords(run))} with Reddit.`;

export interface UnconfirmedDelete {
  kind: 'delete' | 'edit' | TraceChange;
  remoteId: string;
  message: string;
  /** The item as the run found it, for the queue. */
  item: ContentItem | undefined;
}

export interface Settlement {
  run: PausedRun;
  /** Deletes confirmed. */
  confirmed: number;
  confirmedEdits: number;
  /** Votes, saves and hides Reddit shows undone. */
  confirmedUndos: number;
  unconfirmed: UnconfirmedDelete[];
  /** The loaded items as they stand again where a delete did not happen. */
  restored: ContentItem[];
  /** The run's log lines this settlement added. */
  lines: RunLogEntry[];
}

export const nothingSettled = (run: PausedRun): Settlement => ({ run, confirmed: 0, confirmedEdits: 0, confirmedUndos: 0, unconfirmed: [], restored: [], lines: [] });

/** Asks in requests of at most the endpoint's limit; one failed request fails the ask. */
export async function askInParts(ask: AskAboutDeletes, remoteIds: readonly string[]): Promise<DeleteConfirmations> {
  const joined: DeleteConfirmations = { confirmed: [], waiting: [], failed: [] };
  for (const part of chunked(remoteIds, MAX_IDS_PER_REQUEST)) {
    const answer = await ask(part);
    joined.confirmed.push(...answer.confirmed);
    joined.waiting.push(...answer.waiting);
    joined.failed.push(...answer.failed);
  }
  return joined;
}

type Answer = Pick<DeleteConfirmations, 'confirmed' | 'failed'>;

/** The asked ids the run waits for, split into those Reddit confirmed and those it failed. */
function verdicts(waitingFor: readonly string[], answer: Answer) {
  const waiting = new Set(waitingFor);
  const done = new Set(answer.confirmed.filter((id) => waiting.has(id)));
  const failed = new Map(answer.failed.filter(({ thingId }) => waiting.has(thingId) && !done.has(thingId)).map((entry) => [entry.thingId, entry.message]));
  return { done, failed };
}

function unconfirmedOf(run: PausedRun, kind: UnconfirmedDelete['kind'], failed: Map<string, string>): UnconfirmedDelete[] {
  return [...failed].map(([remoteId, message]) => ({ kind, remoteId, message, item: run.completedItems.find((candidate) => candidate.remoteId === remoteId) }));
}

/**
 * Counts the confirmed deletes and turns the failed ones into errors; ids the run does not wait
 * for are ignored. A replace-then-delete whose delete failed has its replacement read back instead.
 */
export function settleDeletes(run: PausedRun, answer: Answer, clock: Clock): Settlement {
  const { done: gone, failed } = verdicts(pendingDeletes(run), answer);
  if (gone.size === 0 && failed.size === 0) return nothingSettled(run);

  const keepsReplacement = run.job.action === 'editDelete';
  const restored: ContentItem[] = [];
  const mutatedItems = run.mutatedItems.flatMap((item) => {
    if (!item.deleted || !failed.has(item.remoteId)) return [item];
    const { deleted: _deleted, ...undeleted } = item;
    const original = run.completedItems.find((candidate) => candidate.id === item.id);
    const shown = keepsReplacement ? undeleted : original;
    if (shown) restored.push(shown);
    return keepsReplacement ? [undeleted] : [];
  });
  // A confirmed delete proves the replacement before it; after a failed one the replacement is read back.
  const editsProven = pendingEdits(run).filter((id) => gone.has(id)).length;
  const unconfirmed = unconfirmedOf(run, 'delete', failed);
  const lines = unconfirmed.map(({ remoteId, message }) => logEntry(clock, 'error', `Could not delete ${remoteId}: ${message}`, remoteId));
  const { summary } = run;
  const next = {
    mutatedItems,
    summary: { ...summary, deleted: summary.deleted + gone.size, edited: summary.edited + editsProven, unconfirmed: summary.unconfirmed + failed.size },
    pendingDeletes: pendingDeletes(run).filter((id) => !gone.has(id) && !failed.has(id)),
    ...(run.pendingEdits && { pendingEdits: run.pendingEdits.filter((id) => !gone.has(id)) }),
  };
  return settledAs(run, next, { confirmed: gone.size, confirmedEdits: editsProven, confirmedUndos: 0, unconfirmed, restored, lines });
}

/** The run moved on by a settlement, its error lines added to its log. */
function settledAs(run: PausedRun, next: Partial<PausedRun>, parts: Omit<Settlement, 'run'>): Settlement {
  return { run: { ...run, ...next, logs: [...run.logs, ...parts.lines] }, ...parts };
}

/** Counts the replacements Reddit shows; a failed one leaves the item as it was loaded. */
export function settleEdits(run: PausedRun, answer: Answer, clock: Clock): Settlement {
  const { done: shown, failed } = verdicts(editsToReadBack(run), answer);
  if (shown.size === 0 && failed.size === 0) return nothingSettled(run);
  const restored: ContentItem[] = [];
  const mutatedItems = run.mutatedItems.filter((item) => {
    if (item.deleted || !failed.has(item.remoteId)) return true;
    const original = run.completedItems.find((candidate) => candidate.id === item.id);
    if (original) restored.push(original);
    return false;
  });
  const unconfirmed = unconfirmedOf(run, 'edit', failed);
  const lines = unconfirmed.map(({ remoteId, message }) => logEntry(clock, 'error', `Could not replace ${remoteId}: ${message}`, `${remoteId}-edit`));
  const { summary } = run;
  const next = {
    mutatedItems,
    summary: { ...summary, edited: summary.edited + shown.size, unconfirmed: summary.unconfirmed + failed.size },
    pendingEdits: pendingEdits(run).filter((id) => !shown.has(id) && !failed.has(id)),
  };
  return settledAs(run, next, { confirmed: 0, confirmedEdits: shown.size, confirmedUndos: 0, unconfirmed, restored, lines });
}

/** The trace items whose undoing of this kind waits, by the thing each is on. */
function undosWaiting(run: PausedRun, change: TraceChange): Map<string, string> {
  const waiting = new Map<string, string>();
  for (const id of pendingUndos(run)) {
    const undo = undoOf(id);
    if (undo?.change === change) waiting.set(undo.remoteId, id);
  }
  return waiting;
}

/** Counts the votes, saves or hides Reddit shows undone; one Reddit kept is shown again as it was. */
export function settleUndos(run: PausedRun, change: TraceChange, answer: Answer, clock: Clock): Settlement {
  const byThing = undosWaiting(run, change);
  const { done, failed } = verdicts([...byThing.keys()], answer);
  if (done.size === 0 && failed.size === 0) return nothingSettled(run);
  const doneIds = new Set([...done].map((remoteId) => byThing.get(remoteId)!));
  const failedIds = new Map([...failed].map(([remoteId, message]) => [byThing.get(remoteId)!, { remoteId, message }]));
  const restored = run.completedItems.filter((item) => failedIds.has(item.id));
  const unconfirmed = [...failedIds].map(([id, { remoteId, message }]) => ({
    kind: change,
    remoteId,
    message,
    item: run.completedItems.find((candidate) => candidate.id === id),
  }));
  const lines = unconfirmed.map(({ remoteId, message }) => logEntry(clock, 'error', `Could not ${FAILED_VERBS[change]} ${remoteId}: ${message}`, `${remoteId}-${change}`));
  const { summary } = run;
  const counted = UNDONE_COUNTS[change];
  const next = {
    mutatedItems: run.mutatedItems.filter((item) => !failedIds.has(item.id)),
    summary: { ...summary, ...(doneIds.size > 0 && { [counted]: (summary[counted] ?? 0) + doneIds.size }), unconfirmed: summary.unconfirmed + failed.size },
    pendingUndos: pendingUndos(run).filter((id) => !doneIds.has(id) && !failedIds.has(id)),
  };
  return settledAs(run, next, { confirmed: 0, confirmedEdits: 0, confirmedUndos: doneIds.size, unconfirmed, restored, lines });
}

/** The kinds of undoing that wait, each once. */
export const undoKindsWaiting = (run: PausedRun): TraceChange[] => [...new Set(pendingUndos(run).flatMap((id) => undoOf(id)?.change ?? []))];

/** Every change still waiting ends unconfirmed, for the reason given for its kind. */
export function giveUpChanges(run: PausedRun, reasons: { delete: string; edit: string; undo: string }, clock: Clock): Settlement {
  const readBack = editsToReadBack(run);
  const deletes = settleDeletes(run, { confirmed: [], failed: pendingDeletes(run).map((thingId) => ({ thingId, message: reasons.delete })) }, clock);
  // A replacement whose delete is given up is not given up again: the item counts once.
  const left = { ...deletes.run, pendingEdits: readBack };
  let settled = joinSettlements(deletes, settleEdits(left, { confirmed: [], failed: readBack.map((thingId) => ({ thingId, message: reasons.edit })) }, clock));
  for (const change of undoKindsWaiting(settled.run)) {
    const failed = [...undosWaiting(settled.run, change).keys()].map((thingId) => ({ thingId, message: reasons.undo }));
    settled = joinSettlements(settled, settleUndos(settled.run, change, { confirmed: [], failed }, clock));
  }
  return settled;
}

/** Adds up the settlements of one wait: the run is the last one's. */
export function joinSettlements(first: Settlement, next: Settlement): Settlement {
  return {
    run: next.run,
    confirmed: first.confirmed + next.confirmed,
    confirmedEdits: first.confirmedEdits + next.confirmedEdits,
    confirmedUndos: first.confirmedUndos + next.confirmedUndos,
    unconfirmed: [...first.unconfirmed, ...next.unconfirmed],
    restored: [...first.restored, ...next.restored],
    lines: [...first.lines, ...next.lines],
  };
}

/** The run's closing word on a wait: how many of the deletes and of the replacements it waited for Reddit confirmed. */
export function confirmationText(settled: Pick<Settlement, 'confirmed' | 'confirmedEdits' | 'confirmedUndos' | 'unconfirmed'>): string {
  const failedOf = (kind: UnconfirmedDelete['kind']) => settled.unconfirmed.filter((entry) => entry.kind === kind).length;
  const parts: string[] = [];
  const deletes = settled.confirmed + failedOf('delete');
  const edits = settled.confirmedEdits + failedOf('edit');
  const undos = settled.confirmedUndos + settled.unconfirmed.length - failedOf('delete') - failedOf('edit');
  if (deletes > 0 || (edits === 0 && undos === 0)) parts.push(`${settled.confirmed} of ${pluralize(deletes, ...DELETIONS)}`);
  if (edits > 0) parts.push(`${settled.confirmedEdits} of ${pluralize(edits, ...REPLACEMENTS)}`);
  if (undos > 0) parts.push(`${settled.confirmedUndos} of ${pluralize(undos, 'vote, save or hide undone', 'votes, saves and hides undone')}`);
  return `Reddit confirmed ${parts.join(' and ')}.`;
}

export function confirmationLine(clock: Clock, settled: Pick<Settlement, 'confirmed' | 'confirmedEdits' | 'confirmedUndos' | 'unconfirmed'>): RunLogEntry {
  return logEntry(clock, settled.unconfirmed.length > 0 ? 'warning' : 'success', confirmationText(settled), 'confirmed');
}

/** What a run that ends with changes Reddit did not confirm says beside it: the reason itself when there is one. */
export function unconfirmedNotice({ run, unconfirmed }: Settlement): string | null {
  const count = run.summary.unconfirmed;
  const [only] = unconfirmed;
  const failedText = (entry: UnconfirmedDelete) => `Could not ${FAILED_VERBS[entry.kind]} ${entry.remoteId}: ${entry.message}`;
  if (count === 1 && only) return failedText(only);
  if (count === 0) return null;
  const kinds = new Set(unconfirmed.map((entry) => entry.kind));
  // A few votes Reddit kept on archived posts are named one by one; the person may look them up.
  if (!kinds.has('delete') && !kinds.has('edit')) {
    return unconfirmed.length <= NAMED_UNDOS
      ? unconfirmed.map(failedText).join(' ')
      : `Reddit did not confirm ${pluralize(count, ...CHANGES)}, so those votes, saves and hides are not counted as undone.`;
  }
  if (kinds.size === 1 && kinds.has('edit')) return `Reddit did not confirm ${pluralize(count, ...REPLACEMENTS)}, so those items are not counted as replaced.`;
  if (kinds.has('edit')) return `Reddit did not confirm ${pluralize(count, ...CHANGES)}, so those items are not counted as changed.`;
  return `Reddit did not confirm ${pluralize(count, ...DELETIONS)}, so those items are not counted as deleted.`;
}

function logEntry(clock: Clock, level: LogLevel, message: string, tag: string): RunLogEntry {
  const now = clock.now();
  return { id: `run-log-${now}-${tag}`, time: clockTime(new Date(now)), level, message };
}
