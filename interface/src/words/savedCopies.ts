/** The Saved Copies page: its search, summary line and row texts. */
import { formatDate } from '../core/dates';
import { savedCopyMatches } from '../core/contract';
import { actionLabels, summarizeItem } from './format';
import { serviceLabels } from '../core/text';
import { pluralize, shownTitle } from '../core/text';
import { markedNotUpdated } from './serviceReach';
import type { ArchiveRecord, ContentItem } from '../core/types';

const TITLE_SUMMARY_LIMIT = 140;
const DETAIL_SUMMARY_LIMIT = 180;

/** Keeps the order of the list; an empty query shows every record. */
export function filterSavedCopies(records: readonly ArchiveRecord[], query: string): readonly ArchiveRecord[] {
  if (!query.trim()) return records;
  return records.filter((record) => savedCopyMatches(record, query));
}

export function savedCopiesSummary(shown: number, all: number, outOfDate = false): string {
  return markedNotUpdated(`${pluralize(shown, 'copy', 'copies')} shown from ${pluralize(all, 'saved copy', 'saved copies')}.`, outOfDate);
}

export interface SavedCopyTexts {
  /** The bold line: the title when the item has one, even an empty one, else the start of its text. */
  title: string;
  detail: string;
}

export function savedCopyItemTexts({ item }: Pick<ArchiveRecord, 'item'>): SavedCopyTexts {
  const title = shownTitle(item);
  return {
    title: title ?? summarizeItem(item, TITLE_SUMMARY_LIMIT),
    detail: `${item.location} - ${summarizeItem(item, DETAIL_SUMMARY_LIMIT)}`,
  };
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
export function savedCopiesEmptyText(shown: number, all: number, outOfDate = false): string | null {
  if (shown > 0) return null;
  if (all > 0) return 'No saved copies match the current search.';
  return outOfDate ? 'Saved copies could not be loaded.' : 'No saved copies yet.';
}
