/** The Saved Copies page: its search, summary line and row texts. */
import { formatDate } from '../core/dates';
import { COPY_ACTIONS, KEEP_COPIES_DAYS, redditPermalink } from '../core/contract';
import type { CopyFilters, CopySort, ExportFormat, KeepCopiesDays } from '../service/savedCopies';
import { actionLabels, summarizeItem } from './format';
import { serviceLabels } from '../core/text';
import { countText, pluralize, shownBody, shownTitle } from '../core/text';
import { markedNotUpdated } from './serviceReach';
import type { ArchiveRecord, ContentItem } from '../core/types';

const TITLE_SUMMARY_LIMIT = 140;
const DETAIL_SUMMARY_LIMIT = 180;

/** The line above the table: what the filters leave, from every copy kept. */
export function savedCopiesSummary(shown: number, all: number, outOfDate = false): string {
  return markedNotUpdated(`${pluralize(shown, 'copy', 'copies')} shown from ${pluralize(all, 'saved copy', 'saved copies')}.`, outOfDate);
}

export interface SavedCopyTexts {
  /** The bold line: the title when the item has one, even an empty one, else the start of its text. */
  title: string;
  detail: string;
}

/** The second line adds what the bold one does not say: a post's text; for a comment, where it was. */
export function savedCopyItemTexts({ item }: Pick<ArchiveRecord, 'item'>): SavedCopyTexts {
  const title = shownTitle(item);
  if (title === undefined) return { title: summarizeItem(item, TITLE_SUMMARY_LIMIT), detail: item.location };
  const text = summarizeItem({ ...item, title: undefined, displayTitle: undefined }, DETAIL_SUMMARY_LIMIT);
  return { title, detail: text ? `${item.location} - ${text}` : item.location };
}

export interface SavedCopyRow extends SavedCopyTexts {
  id: string;
  service: ContentItem['service'];
  serviceLabel: string;
  action: string;
  saved: string;
}

export function savedCopyRow(record: ArchiveRecord): SavedCopyRow {
  const { item } = record;
  return {
    id: record.id,
    service: item.service,
    serviceLabel: serviceLabels[item.service],
    ...savedCopyItemTexts(record),
    action: actionLabels[record.action],
    saved: formatDate(record.archivedAt),
  };
}

/** The row shown instead of copies, or null when there are rows. */
export function savedCopiesEmptyText(shown: number, all: number, outOfDate = false, filtered = false): string | null {
  if (shown > 0) return null;
  if (all > 0) return filtered ? 'No saved copies match the current search and filters.' : 'No saved copies match the current search.';
  return outOfDate ? 'Saved copies could not be loaded.' : 'No saved copies yet.';
}

export const ACTION_FILTER_OPTIONS: readonly { value: CopyFilters['action']; label: string }[] = [
  { value: 'all', label: 'All actions' },
  ...COPY_ACTIONS.map((action) => ({ value: action, label: actionLabels[action] })),
];

export const SORT_OPTIONS: readonly { value: CopySort; label: string }[] = [
  { value: 'newest', label: 'Newest first' },
  { value: 'oldest', label: 'Oldest first' },
];

const KEEP_LABELS: Record<string, string> = { null: 'Forever', 365: 'One year', 90: '90 days', 30: '30 days' };
/** The choices of "Keep saved copies", as the select's values (a text each) and labels. */
export const KEEP_OPTIONS: readonly { value: string; days: KeepCopiesDays; label: string }[] = KEEP_COPIES_DAYS.map((days) => ({
  value: String(days),
  days,
  label: KEEP_LABELS[String(days)]!,
}));

export const keepOptionOf = (value: string): KeepCopiesDays => KEEP_OPTIONS.find((option) => option.value === value)?.days ?? null;
export const actionOptionOf = (value: string): CopyFilters['action'] => ACTION_FILTER_OPTIONS.find((option) => option.value === value)?.value ?? 'all';
export const sortOptionOf = (value: string): CopySort => SORT_OPTIONS.find((option) => option.value === value)?.value ?? 'newest';

export const copyFailureTexts = {
  copied: 'The text is copied.',
  notCopied: 'Veldane could not copy the text.',
  forgotten: 'The saved copy is forgotten.',
  notForgotten: 'Veldane could not forget this copy.',
  keepNotSaved: 'Veldane could not save how long copies are kept.',
  notOpened: 'Veldane could not open the item on Reddit.',
} as const;

export const FORGET_CONFIRM_TEXT = 'Forget this copy? Veldane removes it from its history on this computer, and it cannot be brought back.';

export function forgottenByKeepText(count: number): string {
  return `Veldane forgot ${pluralize(count, 'saved copy', 'saved copies')} older than that.`;
}

/** Which copies of the filtered ones the table shows, or null when it shows none. */
export function copyRangeText(offset: number, count: number, total: number): string | null {
  if (count === 0) return null;
  return `Copies ${countText(offset + 1)} to ${countText(offset + count)} of ${countText(total)}`;
}

/** The name of the row's button, which says which copy it opens. */
export function openCopyLabel(record: Pick<ArchiveRecord, 'item'>): string {
  return `Open copy: ${savedCopyItemTexts(record).title || summarizeItem(record.item, TITLE_SUMMARY_LIMIT)}`;
}

export interface CopyPanel {
  heading: string;
  /** The whole text as the person wrote it, its line breaks kept. */
  text: string;
  facts: readonly { label: string; value: string }[];
  /** The item on reddit.com, or null when the copy has no usable permalink. */
  permalink: string | null;
}

export function copyPanel(record: ArchiveRecord): CopyPanel {
  const { item } = record;
  const title = shownTitle(item);
  return {
    heading: title || summarizeItem(item, TITLE_SUMMARY_LIMIT) || 'Saved copy',
    text: shownBody(item),
    facts: [
      { label: 'Subreddit', value: item.location },
      { label: 'Written', value: formatDate(item.createdAt) },
      { label: 'Saved', value: formatDate(record.archivedAt) },
      { label: 'What the run did', value: actionLabels[record.action] },
    ],
    permalink: redditPermalink(item),
  };
}

export const EXPORT_OPTIONS: readonly { format: ExportFormat; label: string }[] = [
  { format: 'json', label: 'JSON' },
  { format: 'csv', label: 'CSV (spreadsheet)' },
  { format: 'html', label: 'Web page' },
];

export const savedExportText = (count: number, path: string): string => `Saved ${pluralize(count, 'copy', 'copies')} to ${path}.`;
export const downloadingText = (count: number, fileName: string): string => `Downloading ${pluralize(count, 'copy', 'copies')} as ${fileName}.`;
export const exportFailedText = (reason: string): string => `Veldane could not export the copies: ${reason}`;
export const EXPORTING_TEXT = 'Exporting copies.';

export const PUT_BACK_CONFIRM_TEXT = 'Put the original text back on Reddit? Veldane writes the saved text over the replacement.';
export const PUT_BACK_FAILED_TEXT = 'Veldane could not put the original text back.';

/** Only a copy of an item a run replaced and did not delete can have its text put back. */
export const canPutBack = (record: Pick<ArchiveRecord, 'action'>): boolean => record.action === 'edit';
