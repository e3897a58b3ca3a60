/** Which items a job's filters cover, and how account ids are compared. */
import { localDayInstant } from './dates';
import type { CleanupFilters, ContentItem } from './types';

const LIVE_PREFIX = /^[a-z]+-live:/;
const SERVICE_PREFIX = /^[a-z]+:/;

/** reddit-live:u/Alice, reddit:alice and u/alice all give alice. */
export function normalizeAccountId(id: string): string {
  return id.toLowerCase().replace(LIVE_PREFIX, '').replace(SERVICE_PREFIX, '').replace(/^u\//, '').trim();
}

export function sameAccount(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  return a === b || normalizeAccountId(a) === normalizeAccountId(b);
}

export interface FilterOptions {
  ignoreKeyword?: boolean;
}

export function filterItems(items: readonly ContentItem[], filters: CleanupFilters, options: FilterOptions = {}): ContentItem[] {
  const matches = itemMatcher(filters, options);
  return items.filter(matches);
}

export function itemMatcher(filters: CleanupFilters, { ignoreKeyword = false }: FilterOptions = {}) {
  const keyword = ignoreKeyword ? '' : (filters.keyword ?? '').trim().toLowerCase();
  const place = (filters.locationIncludes ?? '').trim().toLowerCase();
  const lowerBound = filters.from ? localDayInstant(filters.from, 0, 0, 0) : NaN;
  const upperBound = filters.to ? localDayInstant(filters.to, 23, 59, 59) : NaN;
  const isJobAccount = accountMatcher(filters.accountId);

  return (item: ContentItem): boolean => {
    if (item.service !== filters.service || !isJobAccount(item.accountId) || item.deleted) return false;
    if (filters.contentType !== 'all' && filters.contentType !== item.type) return false;
    const created = Date.parse(item.createdAt);
    if (created < lowerBound || created > upperBound) return false;
    if (place && !item.location.toLowerCase().includes(place)) return false;
    return !keyword || `${item.title ?? ''} ${item.body}`.toLowerCase().includes(keyword);
  };
}

/** Items of one listing share a few account ids, so each id is compared once. */
function accountMatcher(accountId: string): (candidate: string) => boolean {
  const known = new Map<string, boolean>();
  return (candidate) => {
    let same = known.get(candidate);
    if (same === undefined) {
      same = sameAccount(candidate, accountId);
      known.set(candidate, same);
    }
    return same;
  };
}

/** Newest first; equal or unreadable times keep their order, unreadable ones after all others. */
export function sortNewestFirst(items: readonly ContentItem[]): ContentItem[] {
  const timed = items.map((item, index) => ({ item, index, time: sortableTime(item.createdAt) }));
  timed.sort((a, b) => b.time - a.time || a.index - b.index);
  return timed.map(({ item }) => item);
}

function sortableTime(createdAt: string): number {
  const time = Date.parse(createdAt);
  return Number.isNaN(time) ? -Infinity : time;
}
