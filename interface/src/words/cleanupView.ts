/** The Clean Up view's derived texts and flags, from the state the store hands it. */
import { formatDateOrBlank } from '../core/dates';
import { itemMetaParts, summarizeItem, typeBreakdown, type MetaPart, type TypeCounts } from './format';
import { pluralize } from '../core/text';
import { itemsLeft } from '../core/pace';
import { durationText, paceNote, paceText, timeLeftText } from './pace';
import { noMatchText } from './moreFilters';
import { ITEMS_WAIT_FOR_SERVICE_TEXT } from './serviceReach';
import type { CleanupAction, CleanupJob, ContentItem, ContentType, ServiceAccount, ServiceId } from '../core/types';
import { type RunStatus } from './runStatus';

export const PAGE_SIZE = 25;
const ROW_SUMMARY_LIMIT = 220;

export interface RunStatusFlags {
  busy: boolean;
  paused: boolean;
  /** Nothing that edits the job may change. */
  locked: boolean;
  /** A real run finished; a new one waits until the settings or items change. */
  applied: boolean;
}

export function runStatusFlags(status: Pick<RunStatus, 'phase' | 'mode'>): RunStatusFlags {
  const busy = status.phase === 'planning' || status.phase === 'running' || status.phase === 'saving';
  const paused = status.phase === 'paused';
  return { busy, paused, locked: busy || paused, applied: status.phase === 'done' && status.mode === 'apply' };
}

export function countLabel(input: { contentLoading: boolean; planCount: number; estimatedApiCalls: number }): string {
  const { contentLoading, planCount, estimatedApiCalls } = input;
  if (contentLoading && planCount === 0) return 'Loading...';
  const items = pluralize(planCount, 'item', 'items');
  return estimatedApiCalls > planCount ? `${items} / ${pluralize(estimatedApiCalls, 'step', 'steps')}` : items;
}

export function breakdownLine(counts: TypeCounts, service: ServiceId): string | null {
  const breakdown = typeBreakdown(counts, service);
  return breakdown ? `${breakdown} match the current filters.` : null;
}

const IMMEDIATE_WHAT: Record<CleanupAction, string> = {
  archive: 'save matching copies',
  edit: 'replace matching text',
  delete: 'delete matching items',
  editDelete: 'replace and delete matching items',
};

/** The warning that pressing Run changes content at once, or null when it does not. */
export function immediateNotice(input: {
  job: Pick<CleanupJob, 'action' | 'dryRun' | 'archiveFirst'>;
  status: Pick<RunStatus, 'phase' | 'mode'>;
  blocked: boolean;
  planCount: number;
}): string | null {
  const { job, status, blocked, planCount } = input;
  if (job.dryRun || runStatusFlags(status).locked || blocked || planCount <= 0) return null;
  const count = pluralize(planCount, 'matching item', 'matching items');
  const copyNote = job.archiveFirst || job.action === 'archive' ? 'Saved copies are on.' : 'No saved copy will be created.';
  return `Preview is off. This will ${IMMEDIATE_WHAT[job.action]} for ${count} immediately. ${copyNote}`;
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
  glyph: 'spinner' | 'trash' | 'play';
  danger: boolean;
  disabled: boolean;
  shown: boolean;
}

export function runButton(input: {
  status: Pick<RunStatus, 'phase' | 'mode'>;
  contentLoading: boolean;
  previewReady: boolean;
  dryRun: boolean;
  action: CleanupAction;
  blocked: boolean;
  planCount: number;
}): RunButtonState {
  const { status, contentLoading, previewReady, dryRun, action, blocked, planCount } = input;
  const { applied } = runStatusFlags(status);
  const changesContent = previewReady || !dryRun;
  const label = contentLoading
    ? 'Loading Reddit history'
    : applied
      ? 'Cleanup finished'
      : changesContent
        ? START_LABELS[action]
        : 'Preview selected items';
  return {
    label,
    glyph: contentLoading ? 'spinner' : changesContent ? 'trash' : 'play',
    danger: changesContent,
    disabled: contentLoading || applied || blocked || planCount === 0,
    shown: status.phase === 'idle' || status.phase === 'done' || status.phase === 'error',
  };
}

export type RunStatusGlyph = 'spinner' | 'pause' | 'check';

export function runStatusGlyph(status: Pick<RunStatus, 'phase' | 'mode'>): RunStatusGlyph {
  const { busy, paused } = runStatusFlags(status);
  return busy ? 'spinner' : paused ? 'pause' : 'check';
}

export function runCountText(status: Pick<RunStatus, 'completed' | 'total' | 'mode'>): string {
  return status.total > 0 ? `${status.completed}/${status.total}` : status.mode;
}

/** Whole per cent of the run done; without a total, a busy run shows a part-filled bar. */
export function runProgressPercent(status: Pick<RunStatus, 'phase' | 'mode' | 'completed' | 'total'>): number {
  if (status.total > 0) return clampPercent(status.completed, status.total);
  return runStatusFlags(status).busy ? 35 : 100;
}

function clampPercent(done: number, total: number): number {
  return Math.min(100, Math.max(0, Math.round((done / total) * 100)));
}

export interface StatusButton {
  id: 'resume' | 'pause' | 'stop';
  label: 'Resume' | 'Pause' | 'Stop';
  disabled: boolean;
}

/** A preview can be stopped but not paused; a pause already asked for is not offered again. */
export function statusButtons(status: RunStatus, contentLoading: boolean): StatusButton[] {
  const { busy, paused } = runStatusFlags(status);
  const stop: StatusButton = { id: 'stop', label: 'Stop', disabled: false };
  if (paused) return [{ id: 'resume', label: 'Resume', disabled: contentLoading }, stop];
  if (!busy) return [];
  const canPause = status.mode === 'apply' && !status.pauseRequested;
  return canPause ? [{ id: 'pause', label: 'Pause', disabled: false }, stop] : [stop];
}

/** What the run's status line reads out: while items pass, the run as a whole; otherwise its message. */
export function announcedStatus(status: RunStatus): string {
  if (status.phase !== 'running' || status.pauseRequested) return status.message;
  return status.mode === 'apply' ? 'Cleanup running.' : 'Preview running.';
}

export function runStatistics(status: RunStatus): string[] {
  const texts = [
    `${status.completed} done`,
    `${itemsLeft(status)} left`,
    paceText(status),
    timeLeftText(status),
    paceNote(status.mode),
  ];
  if (status.pauseRequested) texts.push('Pausing after current item');
  return texts;
}

export function matchingRowLabel(action: CleanupAction, type: ContentType): string {
  switch (action) {
    case 'edit':
      return `Replace text in this ${type}`;
    case 'delete':
      return `Delete this ${type}`;
    case 'editDelete':
      return `Replace, then delete this ${type}`;
    case 'archive':
      return `Save a copy of this ${type}`;
  }
}

export interface MatchingRow {
  date: string;
  label: string;
  location: string;
  meta: MetaPart[];
  /** The current text between typographic quotes. */
  text: string;
}

export function matchingRow(item: ContentItem, action: CleanupAction): MatchingRow {
  return {
    // createdAt is a full timestamp; the row shows the local day it was written.
    date: formatDateOrBlank(item.createdAt),
    label: matchingRowLabel(action, item.type),
    location: item.location,
    meta: itemMetaParts(item).filter((part) => part.id === 'score' || part.id === 'replies'),
    text: `\u201c${summarizeItem(item, ROW_SUMMARY_LIMIT)}\u201d`,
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

export interface PageSlice<T> {
  items: T[];
  /** Zero-based, held within the pages that exist. */
  page: number;
  pageCount: number;
  /** One-based positions of the first and last item shown; 0 when there is none. */
  first: number;
  last: number;
  count: number;
  /** The pager shows only when the items do not fit one page. */
  paged: boolean;
  hasPrevious: boolean;
  hasNext: boolean;
}

export function pageSlice<T>(items: readonly T[], page: number, size = PAGE_SIZE): PageSlice<T> {
  const count = items.length;
  const pageCount = Math.max(1, Math.ceil(count / size));
  const shown = Math.min(Math.max(0, Math.floor(page) || 0), pageCount - 1);
  const start = shown * size;
  const slice = items.slice(start, start + size);
  return {
    items: slice,
    page: shown,
    pageCount,
    first: slice.length ? start + 1 : 0,
    last: start + slice.length,
    count,
    paged: count > size,
    hasPrevious: shown > 0,
    hasNext: shown < pageCount - 1,
  };
}

export function pagerLabel(slice: Pick<PageSlice<unknown>, 'first' | 'last' | 'count'>): string {
  return `${slice.first}-${slice.last} of ${slice.count}`;
}

export function workPanelTitle(status: Pick<RunStatus, 'phase' | 'mode'>): string {
  switch (status.phase) {
    case 'planning':
    case 'running':
    case 'saving':
      return status.mode === 'preview' ? 'Building preview' : 'Veldane at work';
    case 'paused':
      return 'Cleanup paused';
    case 'done':
      return 'Last run finished';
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
      return `${status.completed} of ${status.total} items finished.`;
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

export interface WorkPanelFooter {
  message: string;
  percent: number;
  pace: string;
  timeLeft: string;
  count: string;
}

export function workPanelFooter(status: RunStatus, action: CleanupAction): WorkPanelFooter {
  const total = Math.max(0, status.total);
  const done = Math.min(total, Math.max(0, status.completed));
  const busy = runStatusFlags(status).busy;
  const fallback = busy ? 'Working on selected items.' : 'Start a preview or cleanup to see live progress here.';
  const preview = status.mode === 'preview';
  const word = preview ? 'checked' : DONE_WORDS[action];
  const changed = preview ? done : Math.min(total, Math.max(0, status.changed ?? 0));
  const notChanged = !preview && status.notChanged ? ` \u00b7 ${status.notChanged} not changed` : '';
  return {
    message: status.message || fallback,
    // An empty run has nothing to fill the bar with.
    percent: total > 0 ? clampPercent(done, total) : 0,
    pace: paceText(status),
    timeLeft: timeLeftText(status),
    // Items that are through are not yet deleted while Reddit has to confirm them.
    count: status.confirming ? `${pluralize(status.confirming, ...CONFIRMING_WORDS[action])} to confirm` : `${changed} / ${total} ${word}${notChanged}`,
  };
}
