/** The live queue of a run: one entry per item, newest first, and the words of each entry. */
import type { UnconfirmedDelete } from '../core/deleteConfirmation';
import type { CleanupJob, ContentItem, RunProgress } from '../core/types';
import { detailParts, itemMetaParts, summarizeItem } from './format';
import { KEPT_AT_RUN_LABEL } from './keepRules';
import type { QueueItem } from './runStatus';

export const QUEUE_LIMIT = 8;
/** An item the run could not change; "Skipped" is kept for items left out on purpose. */
export const NOT_CHANGED_LABEL = 'Not changed';

/** The step an item is at; a replace-then-delete replaces first. */
function workingLabel(event: RunProgress, action: CleanupJob['action'], kind: string): string {
  const step = event.action ?? (action === 'delete' ? 'delete' : action === 'archive' ? undefined : 'edit');
  if (step === 'delete') return `Deleting ${kind}...`;
  if (step === 'edit') return `Replacing ${kind}...`;
  return `Processing ${kind}...`;
}

export function liveLabel(event: RunProgress, action: CleanupJob['action'], preview: boolean): string {
  const kind = event.item?.type ?? event.itemType ?? 'item';
  if (event.phase === 'archive') return `Saving ${kind} copy...`;
  if (event.phase === 'skip') return NOT_CHANGED_LABEL;
  if (event.phase === 'kept') return KEPT_AT_RUN_LABEL;
  if (event.phase === 'finish') return preview ? `Checked ${kind}` : `Finished ${kind}`;
  if (preview) return `Checking ${kind}...`;
  return workingLabel(event, action, kind);
}

/** Newest first, one entry per item, at most eight. */
export function pushQueueEntry(queue: readonly QueueItem[], entry: QueueItem): QueueItem[] {
  const older = entry.itemRemoteId ? queue.filter((other) => other.itemRemoteId !== entry.itemRemoteId) : queue;
  return [entry, ...older].slice(0, QUEUE_LIMIT);
}

export function progressEntry(event: RunProgress & { itemId: string }, label: string, item: ContentItem | undefined): QueueItem {
  const remoteId = item?.remoteId ?? event.itemId;
  return {
    id: `${remoteId}-${event.phase}-${event.completed}`,
    itemRemoteId: remoteId,
    label,
    meta: itemMetaParts(item),
    // An item not changed shows why.
    content: event.phase === 'skip' ? event.message : summarizeItem(item),
    status: event.phase === 'finish' ? 'done' : event.phase === 'skip' || event.phase === 'kept' ? 'skipped' : 'active',
  };
}

export function unconfirmedEntry({ remoteId, message, item }: UnconfirmedDelete): QueueItem {
  return {
    id: `${remoteId}-unconfirmed`,
    itemRemoteId: remoteId,
    label: `Unconfirmed ${item?.type ?? 'item'}`,
    meta: itemMetaParts(item),
    content: message,
    status: 'error',
  };
}

/** An entry about the run itself rather than one item. */
export function runEntry(id: string, label: string, detail: string, content: string): QueueItem {
  return { id, label, meta: detailParts(detail), content, status: 'error' };
}
