/**
 * What the account did to posts and comments besides writing them: its upvotes, downvotes,
 * saved and hidden items. Each is an item of its own, undone on Reddit whatever the job's action.
 */
import { TRACE_CHANGES, TRACES, traceItemId, type Trace, type TraceChange } from './contract';
import type { ContentItem, ContentTypeFilter } from './types';

export { TRACES, traceItemId, type Trace, type TraceChange };

/** Whether a choice of "What to include" covers an item. */
export function covers(choice: ContentTypeFilter, item: Pick<ContentItem, 'type' | 'trace'>): boolean {
  if (choice === 'everything') return true;
  if (item.trace) return choice === 'traces' || choice === item.trace;
  return choice === 'all' || choice === item.type;
}

/** Whether a choice holds traces only, so that nothing of the account's own is replaced or deleted. */
export const holdsOnlyTraces = (choice: ContentTypeFilter): boolean => choice === 'traces' || TRACES.some((trace) => trace === choice);

/** Whether a choice holds any trace. */
export const holdsTraces = (choice: ContentTypeFilter): boolean => holdsOnlyTraces(choice) || choice === 'everything';

/** The traces a choice holds, in the order Reddit's listings are loaded. */
export const tracesOf = (choice: ContentTypeFilter): readonly Trace[] =>
  choice === 'traces' || choice === 'everything' ? TRACES : TRACES.filter((trace) => trace === choice);

/** The change that undoes a trace. */
export const changeOf = (trace: Trace): TraceChange => TRACE_CHANGES[trace];

/** A copy is kept of a saved item alone: the person's list of saved things outlives the unsave. */
export const keepsCopyOf = (item: Pick<ContentItem, 'trace'>): boolean => item.trace === undefined || item.trace === 'saved';

const TRACE_ITEM_ID = /^reddit-live:(upvoted|downvoted|saved|hidden):(t[13]_[a-z0-9]+)$/;

/** The change a trace item's id stands for, and the thing it is on; null for any other id. */
export function undoOf(itemId: string): { change: TraceChange; remoteId: string } | null {
  const match = TRACE_ITEM_ID.exec(itemId);
  return match ? { change: changeOf(match[1] as Trace), remoteId: match[2]! } : null;
}

/** What the summary counts each change under, once Reddit shows it done. */
export const UNDONE_COUNTS = { unvote: 'unvoted', unsave: 'unsaved', unhide: 'unhidden' } as const satisfies Record<TraceChange, string>;
