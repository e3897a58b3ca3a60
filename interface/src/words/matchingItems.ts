/** The matching items list: one row per item and the pages the list is shown in. */
import { formatDateOrBlank } from '../core/dates';
import { itemMetaParts, summarizeItem, type MetaPart } from './format';
import { replacesText, type CleanupAction, type ContentItem, type ContentType } from '../core/types';
import { willReadText } from './replacementText';
import { traceRowLabel } from './traces';

export const PAGE_SIZE = 25;
const ROW_SUMMARY_LIMIT = 220;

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
  /** Who wrote the thing a vote, save or hide is on: it may be anyone. */
  author?: string;
  meta: MetaPart[];
  /** The current text between typographic quotes. */
  text: string;
  /** What the item will read after the run, when the action replaces text. */
  willRead: string | null;
}

export function matchingRow(item: ContentItem, action: CleanupAction, replacementText: string): MatchingRow {
  return {
    // createdAt is a full timestamp; the row shows the local day it was written.
    date: formatDateOrBlank(item.createdAt),
    label: item.trace ? traceRowLabel(item.trace, item.type) : matchingRowLabel(action, item.type),
    location: item.location,
    ...(item.trace && item.author && { author: `u/${item.author}` }),
    meta: itemMetaParts(item).filter((part) => part.id === 'score' || part.id === 'replies'),
    text: `\u201c${summarizeItem(item, ROW_SUMMARY_LIMIT)}\u201d`,
    willRead: !item.trace && replacesText(action) ? willReadText(replacementText) : null,
  };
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
