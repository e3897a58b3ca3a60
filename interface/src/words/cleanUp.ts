/** The Clean Up view's texts and flags around its list: the count, the warnings and the Run button. */
import { typeBreakdown, type TypeCounts } from './format';
import { pluralize } from '../core/text';
import { durationText } from './pace';
import { noMatchText } from './moreFilters';
import { ITEMS_WAIT_FOR_SERVICE_TEXT } from './serviceReach';
import type { CleanupAction, CleanupJob, ServiceId } from '../core/types';
import { runStatusFlags, type RunStatus } from './runStatus';
import { clearingNotice, START_CLEARING_LABEL } from './traces';

export function countLabel(input: { contentLoading: boolean; planCount: number; estimatedApiCalls: number }): string {
  const { contentLoading, planCount, estimatedApiCalls } = input;
  if (contentLoading && planCount === 0) return 'Loading...';
  const items = pluralize(planCount, 'item', 'items');
  return estimatedApiCalls > 0 ? `${items} · about ${pluralize(estimatedApiCalls, 'Reddit call', 'Reddit calls')}` : items;
}

export function breakdownLine(counts: TypeCounts, service: ServiceId): string | null {
  const breakdown = typeBreakdown(counts, service);
  return breakdown ? `${breakdown} match the current filters.` : null;
}

// "Start deletes 457 items at once."
const IMMEDIATE_WHAT: Record<CleanupAction, string> = {
  archive: 'saves copies of',
  edit: 'replaces the text of',
  delete: 'deletes',
  editDelete: 'replaces and deletes',
};

/** The warning that pressing Run changes content at once, or null when it does not. */
export function immediateNotice(input: {
  job: Pick<CleanupJob, 'action' | 'dryRun' | 'archiveFirst'>;
  status: Pick<RunStatus, 'phase' | 'mode'>;
  blocked: boolean;
  planCount: number;
  /** Only votes, saves and hides are chosen. */
  clearing?: boolean;
}): string | null {
  const { job, status, blocked, planCount, clearing = false } = input;
  if (job.dryRun || runStatusFlags(status).locked || blocked || planCount <= 0) return null;
  if (clearing) return clearingNotice(planCount);
  const copyNote = job.archiveFirst || job.action === 'archive' ? 'Saved copies are on.' : 'No saved copy will be created.';
  return `Preview is off: Start ${IMMEDIATE_WHAT[job.action]} ${pluralize(planCount, 'item', 'items')} at once. ${copyNote}`;
}

/** Warnings give way to the blocked reason, an empty plan and a run in progress. */
export function shownWarnings(warnings: readonly string[], input: { status: Pick<RunStatus, 'phase' | 'mode'>; blocked: boolean; planCount: number }): readonly string[] {
  return input.blocked || input.planCount === 0 || runStatusFlags(input.status).locked ? [] : warnings;
}

const START_LABELS: Record<CleanupAction, string> = {
  archive: 'Start saving copies',
  delete: 'Start deleting',
  editDelete: 'Start replacing + deleting',
  edit: 'Start replacing',
};

export interface RunButtonState {
  label: string;
  glyph: 'spinner' | 'trash' | 'pencil' | 'play';
  danger: boolean;
  disabled: boolean;
  shown: boolean;
}

/** The button shows what the run does to Reddit: only a run that removes something shows a bin. */
function changeGlyph(action: CleanupAction, clearing: boolean): RunButtonState['glyph'] {
  if (clearing || action === 'delete' || action === 'editDelete') return 'trash';
  return action === 'edit' ? 'pencil' : 'play';
}

export function runButton(input: {
  status: Pick<RunStatus, 'phase' | 'mode'>;
  contentLoading: boolean;
  previewReady: boolean;
  dryRun: boolean;
  action: CleanupAction;
  /** Only votes, saves and hides are chosen: they are cleared, whatever the action. */
  clearing?: boolean;
  blocked: boolean;
  planCount: number;
}): RunButtonState {
  const { status, contentLoading, previewReady, dryRun, action, clearing = false, blocked, planCount } = input;
  const { applied } = runStatusFlags(status);
  const changesContent = previewReady || !dryRun;
  const label = contentLoading
    ? 'Loading Reddit history'
    : applied
      ? 'Cleanup finished'
      : changesContent
        ? clearing ? START_CLEARING_LABEL : START_LABELS[action]
        : 'Preview selected items';
  return {
    label,
    glyph: contentLoading ? 'spinner' : changesContent ? changeGlyph(action, clearing) : 'play',
    danger: changesContent,
    disabled: contentLoading || applied || blocked || planCount === 0,
    shown: status.phase === 'idle' || status.phase === 'done' || status.phase === 'error',
  };
}

export const LOAD_FAILED_TEXT = 'Unable to load Reddit items.';

/** A history load Reddit made wait, and when Veldane tries again by itself. */
export function historyWaitText(waitMs: number): string {
  return `Reddit asked Veldane to wait before loading more. Veldane tries again in ${durationText(waitMs)}.`;
}

export function emptyListText(input: {
  blocked: boolean;
  contentLoading: boolean;
  serviceUnanswered?: boolean;
  /** The filters behind "More filters" that are set, in words. */
  moreFilters?: readonly string[];
}): string {
  if (input.serviceUnanswered) return ITEMS_WAIT_FOR_SERVICE_TEXT;
  if (input.blocked) return 'Matching items will appear here after the account is ready.';
  if (input.contentLoading) return 'Loading Reddit history for this account.';
  return input.moreFilters?.length ? noMatchText(input.moreFilters) : 'No items match the current filters.';
}
