/** The words of "Check Reddit again" on the Saved Copies page. */
import { formatDate, formatDateTime } from '../core/dates';
import type { BackItem } from '../core/recheck';
import { pluralize } from '../core/text';
import type { LastCheck } from '../service/lastChecks';
import { summarizeItem } from './format';
import type { OutcomeTone } from './historyReachView';

export const RECHECK_BUTTON_TEXT = 'Check Reddit again';
export const RECHECK_PROGRESS_NAME = 'Checking with Reddit';
export const DELETE_AGAIN_TEXT = 'Delete these again';
export const REPLACE_AGAIN_TEXT = 'Replace these again';
export const SHOW_ALL_TEXT = 'Show all items';
export const RECHECK_NEEDS_ACCOUNT_TEXT = 'Choose a connected Reddit account to check what Veldane changed.';

export interface RecheckEnding {
  tone: OutcomeTone;
  text: string;
}

const checked = (count: number) => `Checked ${pluralize(count, 'item', 'items')}`;

export function checkedText(count: number, back: number): RecheckEnding {
  return back === 0
    ? { tone: 'success', text: `${checked(count)}: all still gone or replaced.` }
    : { tone: 'warning', text: `${checked(count)}: ${back} back on Reddit or showing their old text.` };
}

export const cancelledText = (count: number): RecheckEnding => ({ tone: 'warning', text: `Check cancelled after ${pluralize(count, 'item', 'items')}.` });

export const stoppedText = (message: string): RecheckEnding => ({ tone: 'error', text: `The check stopped: ${message}` });

export function lastCheckText({ checkedAt, back }: LastCheck): string {
  return `Last checked ${formatDateTime(checkedAt)}: ${back === 0 ? 'none' : back} back.`;
}

export const recheckProgressText = (done: number, total: number): string => `${done} of ${pluralize(total, 'item', 'items')} checked`;

export interface BackRow {
  id: string;
  type: string;
  location: string;
  date: string;
  text: string;
  /** What Veldane did that did not last. */
  change: string;
}

const TEXT_LIMIT = 180;

export function backRow({ change, item }: BackItem): BackRow {
  return {
    id: change.id,
    type: item.type === 'post' ? 'Post' : 'Comment',
    location: item.location,
    date: formatDate(item.createdAt),
    text: summarizeItem(item, TEXT_LIMIT),
    change: change.action === 'delete' ? 'Deleted, back on Reddit' : 'Replaced, old text shown',
  };
}

/** Clean Up's note while its plan is held to what a check found. */
export const heldToText = (count: number): string => `Only the ${pluralize(count, 'item', 'items')} that "${RECHECK_BUTTON_TEXT}" found.`;
