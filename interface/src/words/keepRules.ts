/** What the Clean Up view says about the items the keep rules leave alone. */
import type { KeepReason } from '../core/types';

/** The head's count of kept items, or null when the rules keep nothing. */
export function keptCountText(kept: number): string | null {
  return kept > 0 ? `${kept} kept by your rules` : null;
}

export function keptReasonText(reason: KeepReason): string {
  switch (reason.rule) {
    case 'pinned':
      return 'Kept: pinned';
    case 'score':
      return `Kept: score ${reason.score} is at least ${reason.atLeast}`;
    case 'awards':
      return 'Kept: has awards';
    case 'distinguished':
      return 'Kept: distinguished';
    case 'stickied':
      return 'Kept: stickied';
    case 'phrase':
      return `Kept: contains \u201c${reason.phrase}\u201d`;
    case 'subreddit':
      return `Kept: in ${reason.location}`;
  }
}

export const keptListToggle = (shown: boolean): string => (shown ? 'Hide kept items' : 'Show kept items');

/** The label of a run step the rules caught at run time, in the live queue. */
export const KEPT_AT_RUN_LABEL = 'Kept by your rules';

/** Said for a few seconds after a pin keeps a row, beside "Undo". */
export const KEPT_UNDO_TEXT = 'Kept \u00b7';
