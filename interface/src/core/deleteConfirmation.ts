/**
 * Deletes that Reddit accepted but that are not yet seen gone, and how a held run settles them:
 * a confirmed delete counts as deleted; any other ends as an error of the run, its item kept.
 */
import { chunked, MAX_IDS_PER_REQUEST } from './limits';
import { clockTime } from './dates';
import type { Clock } from './environment';
import { pluralize } from './text';
import type { ContentItem, DeleteConfirmations, LogLevel, PausedRun, RunLogEntry } from './types';

export type AskAboutDeletes = (remoteIds: string[]) => Promise<DeleteConfirmations>;

export const CONFIRM_ASK_INTERVAL_MS = 1_500;
/** How long the asks may go on without one delete confirmed or failed. */
export const CONFIRM_PROGRESS_LIMIT_MS = 120_000;
export const NOT_CONFIRMED_IN_TIME_TEXT = 'Reddit did not confirm this delete within two minutes, so it is not counted as deleted.';
export const STOPPED_BEFORE_CONFIRMED_TEXT = 'The run was stopped before Reddit confirmed this delete, so it is not counted as deleted.';

export const pendingDeletes = (run: PausedRun): string[] => run.pendingDeletes ?? [];

export const confirmingText = (count: number): string => `Confirming ${pluralize(count, 'deletion', 'deletions')} with Reddit.`;

export interface UnconfirmedDelete {
  remoteId: string;
  message: string;
  /** The item as the run found it, for the queue. */
  item: ContentItem | undefined;
}

export interface Settlement {
  run: PausedRun;
  confirmed: number;
  unconfirmed: UnconfirmedDelete[];
  /** The loaded items as they stand again where a delete did not happen. */
  restored: ContentItem[];
  /** The run's log lines this settlement added. */
  lines: RunLogEntry[];
}

export const nothingSettled = (run: PausedRun): Settlement => ({ run, confirmed: 0, unconfirmed: [], restored: [], lines: [] });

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

/** Counts the confirmed deletes and turns the failed ones into errors; ids the run does not wait for are ignored. */
export function settleDeletes(
  run: PausedRun,
  answer: Pick<DeleteConfirmations, 'confirmed' | 'failed'>,
  clock: Clock,
): Settlement {
  const waiting = new Set(pendingDeletes(run));
  const gone = new Set(answer.confirmed.filter((id) => waiting.has(id)));
  const failed = new Map(answer.failed.filter(({ thingId }) => waiting.has(thingId) && !gone.has(thingId)).map((entry) => [entry.thingId, entry.message]));
  if (gone.size === 0 && failed.size === 0) return nothingSettled(run);

  // A replaced text stays recorded, as when the delete itself is refused.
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
  const unconfirmed = [...failed].map(([remoteId, message]) => ({
    remoteId,
    message,
    item: run.completedItems.find((candidate) => candidate.remoteId === remoteId),
  }));
  const lines = unconfirmed.map(({ remoteId, message }) => logEntry(clock, 'error', `Could not delete ${remoteId}: ${message}`, remoteId));
  return {
    run: {
      ...run,
      mutatedItems,
      logs: [...run.logs, ...lines],
      summary: { ...run.summary, deleted: run.summary.deleted + gone.size, unconfirmed: run.summary.unconfirmed + failed.size },
      pendingDeletes: pendingDeletes(run).filter((id) => !gone.has(id) && !failed.has(id)),
    },
    confirmed: gone.size,
    unconfirmed,
    restored,
    lines,
  };
}

/** Every delete still waiting ends unconfirmed, for the reason given. */
export function giveUpDeletes(run: PausedRun, reason: string, clock: Clock): Settlement {
  return settleDeletes(run, { confirmed: [], failed: pendingDeletes(run).map((thingId) => ({ thingId, message: reason })) }, clock);
}

/** Adds up the settlements of one wait: the run is the last one's. */
export function joinSettlements(first: Settlement, next: Settlement): Settlement {
  return {
    run: next.run,
    confirmed: first.confirmed + next.confirmed,
    unconfirmed: [...first.unconfirmed, ...next.unconfirmed],
    restored: [...first.restored, ...next.restored],
    lines: [...first.lines, ...next.lines],
  };
}

/** The run's closing word on a wait that settled `confirmed` and `unconfirmed` deletes. */
export function confirmationLine(clock: Clock, confirmed: number, unconfirmed: number): RunLogEntry {
  const sent = confirmed + unconfirmed;
  const text = `Reddit confirmed ${confirmed} of ${pluralize(sent, 'deletion', 'deletions')}.`;
  return logEntry(clock, unconfirmed > 0 ? 'warning' : 'success', text, 'confirmed');
}

/** What a run that ends with deletes Reddit did not confirm says beside it: the reason itself when there is one. */
export function unconfirmedNotice({ run, unconfirmed }: Settlement): string | null {
  const count = run.summary.unconfirmed;
  const [only] = unconfirmed;
  if (count === 1 && only) return `Could not delete ${only.remoteId}: ${only.message}`;
  if (count === 0) return null;
  return `Reddit did not confirm ${pluralize(count, 'deletion', 'deletions')}, so those items are not counted as deleted.`;
}

function logEntry(clock: Clock, level: LogLevel, message: string, tag: string): RunLogEntry {
  const now = clock.now();
  return { id: `run-log-${now}-${tag}`, time: clockTime(new Date(now)), level, message };
}
