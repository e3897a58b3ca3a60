/** What the views say of votes, saved and hidden items. */
import type { Trace } from '../core/traces';
import { pluralize } from '../core/text';
import type { ContentType } from '../core/types';

export { TRACE_ACCESS_NEEDED } from '../core/contract';

export const ACTIONS_NOT_FOR_TRACES_TEXT = 'Votes, saved and hidden items are undone on Reddit; there is nothing to replace or delete.';
export const TRACE_DATES_TEXT =
  'For votes, saved and hidden items the dates are when the post or comment was written; Reddit does not say when you voted, saved or hid it.';
export const START_CLEARING_LABEL = 'Start clearing';
export const MATURE_HIDDEN_TEXT =
  'Your Reddit settings hide mature content, so Reddit may leave such posts and comments out of your history. The data export lists them all.';

const ROW_LABELS: Record<Trace, (type: ContentType) => string> = {
  upvoted: (type) => `Remove upvote from this ${type}`,
  downvoted: (type) => `Remove downvote from this ${type}`,
  saved: (type) => `Unsave this ${type}`,
  hidden: () => 'Unhide this post',
};

export const traceRowLabel = (trace: Trace, type: ContentType): string => ROW_LABELS[trace](type);

/** With the preview off, Start clears what is listed at once. */
export const clearingNotice = (count: number): string => `Preview is off: Start clears ${pluralize(count, 'item', 'items')} at once.`;
