/** The work panel beside the list: the run's title, glyph, subtitle and footer. */
import { pluralize } from '../core/text';
import { itemsLeft } from '../core/pace';
import { LID_NOTE_AFTER_MS, LID_TEXT } from './desktop';
import { paceText, timeLeftText } from './pace';
import type { CleanupAction, ServiceAccount } from '../core/types';
import { clampPercent, runStatusFlags, runStatusGlyph, type RunStatus } from './runStatus';

export function workPanelTitle(status: Pick<RunStatus, 'phase' | 'mode'>): string {
  switch (status.phase) {
    case 'planning':
    case 'running':
    case 'saving':
      return status.mode === 'preview' ? 'Building preview' : 'Veldane at work';
    case 'paused':
      return 'Cleanup paused';
    case 'done':
      return status.mode === 'preview' ? 'Preview ready' : 'Last run finished';
    case 'error':
      return 'Cleanup needs attention';
    case 'idle':
      return 'Ready when you are';
  }
}

export type WorkPanelGlyph = 'spinner' | 'pause' | 'warning' | 'check';

export function workPanelGlyph(status: Pick<RunStatus, 'phase' | 'mode'>): WorkPanelGlyph {
  return status.phase === 'error' ? 'warning' : runStatusGlyph(status);
}

function accountName(account: Pick<ServiceAccount, 'id' | 'displayName'> | null | undefined): string {
  if (account?.displayName) return account.displayName;
  if (account?.id) return account.id.replace(/^reddit:/, 'u/');
  return 'the selected account';
}

export function workPanelSubtitle(status: RunStatus, account: Pick<ServiceAccount, 'id' | 'displayName'> | null | undefined): string {
  const { busy } = runStatusFlags(status);
  if (busy) return `${status.mode === 'preview' ? 'Previewing' : 'Applying changes to'} ${accountName(account)}.`;
  switch (status.phase) {
    case 'paused':
      return `${itemsLeft(status)} items left.`;
    case 'done':
      return status.mode === 'preview'
        ? `Preview finished: ${pluralize(status.total, 'item', 'items')} would change.`
        : `${status.completed} of ${status.total} items finished.`;
    case 'error':
      return status.message;
    default:
      return 'No cleanup is running.';
  }
}

const DONE_WORDS: Record<CleanupAction, string> = { delete: 'deleted', archive: 'saved', edit: 'changed', editDelete: 'changed' };

const CONFIRMING_WORDS: Record<CleanupAction, readonly [string, string]> = {
  delete: ['deletion', 'deletions'],
  archive: ['deletion', 'deletions'],
  edit: ['replacement', 'replacements'],
  editDelete: ['change', 'changes'],
};

const CLEARING_WORDS = ['change', 'changes'] as const;

export interface WorkPanelFooter {
  message: string;
  percent: number;
  pace: string;
  timeLeft: string;
  count: string;
  /** What asking the desktop not to sleep cannot do, for a run long enough to walk away from. */
  lid: string | null;
}

/** `clearing`: only votes, saves and hides are chosen, which are cleared whatever the action. */
export function workPanelFooter(status: RunStatus, action: CleanupAction, clearing = false): WorkPanelFooter {
  const total = Math.max(0, status.total);
  const done = Math.min(total, Math.max(0, status.completed));
  const busy = runStatusFlags(status).busy;
  const fallback = busy ? 'Working on selected items.' : 'Start a preview or cleanup to see live progress here.';
  const preview = status.mode === 'preview';
  const word = preview ? 'checked' : clearing ? 'cleared' : DONE_WORDS[action];
  const changed = Math.min(total, Math.max(0, status.changed ?? 0));
  const notChanged = !preview && status.notChanged ? ` \u00b7 ${status.notChanged} not changed` : '';
  return {
    message: status.message || fallback,
    // An empty run has nothing to fill the bar with.
    percent: total > 0 ? clampPercent(done, total) : 0,
    pace: paceText(status),
    timeLeft: timeLeftText(status),
    // Items that are through are not yet deleted while Reddit has to confirm them, so a real run
    // leads with the items through, as the status card does, and counts the changes beside them.
    count: status.confirming
      ? `${pluralize(status.confirming, ...(clearing ? CLEARING_WORDS : CONFIRMING_WORDS[action]))} to confirm`
      : preview
        ? `${done} / ${total} ${word}`
        : `${done} / ${total} done \u00b7 ${changed} ${word}${notChanged}`,
    lid: busy && !preview && (status.estimatedRemainingMs ?? 0) > LID_NOTE_AFTER_MS ? LID_TEXT : null,
  };
}
