/** Which items a job's filters cover. */
import { sameAccount } from './accountIdentity';
import { dayEnd, dayStart } from './dates';
import { shownBody, shownTitle } from './text';
import { covers } from './traces';
import type { CleanupFilters, ContentItem } from './types';

export interface FilterOptions {
  ignoreKeyword?: boolean;
}

export function filterItems(items: readonly ContentItem[], filters: CleanupFilters, options: FilterOptions = {}): ContentItem[] {
  return matchingPositions(items, filters, options).map((position) => items[position]!);
}

/** Newest first; equal or unreadable times keep their order, unreadable ones after all others. */
export function sortNewestFirst(items: readonly ContentItem[]): ContentItem[] {
  return sortPositionsNewestFirst(items, items.map((_, position) => position)).map((position) => items[position]!);
}

/** Positions in items of the items that match, in list order. */
export function matchingPositions(
  items: readonly ContentItem[],
  filters: CleanupFilters,
  { ignoreKeyword = false }: FilterOptions = {},
): number[] {
  const keyword = ignoreKeyword ? '' : (filters.keyword ?? '').trim().toLowerCase();
  const place = (filters.locationIncludes ?? '').trim().toLowerCase();
  const lowerBound = filters.from ? dayStart(filters.from) : NaN;
  const upperBound = filters.to ? dayEnd(filters.to) : NaN;
  const isJobAccount = accountMatcher(filters.accountId);
  const only = filters.itemIds ? new Set(filters.itemIds) : null;
  const facts = factsOf(items);

  const positions: number[] = [];
  for (let position = 0; position < items.length; position += 1) {
    const item = items[position]!;
    if (item.service !== filters.service || !isJobAccount(item.accountId) || item.deleted) continue;
    if (only && !only.has(item.id)) continue;
    if (!covers(filters.contentType, item)) continue;
    const created = facts.createdTime(position);
    if (created < lowerBound || created > upperBound) continue;
    if (place && !item.location.toLowerCase().includes(place)) continue;
    if (keyword && !facts.hasKeyword(position, keyword)) continue;
    positions.push(position);
  }
  return positions;
}

/** The given positions of items, ordered newest first and stable. */
export function sortPositionsNewestFirst(items: readonly ContentItem[], positions: number[]): number[] {
  const facts = factsOf(items);
  const isOrdered = positions.every(
    (position, index) => index === 0 || facts.sortableTime(positions[index - 1]!) >= facts.sortableTime(position),
  );
  // Listings arrive newest first, so the usual case needs no sorting at all.
  if (isOrdered) return positions;
  const times = positions.map((position) => facts.sortableTime(position));
  const order = positions.map((_, index) => index);
  order.sort((a, b) => times[b]! - times[a]! || a - b);
  return order.map((index) => positions[index]!);
}

/**
 * Two position lists, each newest first, merged into one newest-first list; on equal times
 * the first list's entries come first, as a stable sort of the two lists joined would give.
 */
export function mergeNewestFirst(items: readonly ContentItem[], first: number[], second: number[]): number[] {
  if (second.length === 0) return first;
  const facts = factsOf(items);
  const merged: number[] = [];
  let a = 0;
  let b = 0;
  while (a < first.length && b < second.length) {
    merged.push(facts.sortableTime(first[a]!) >= facts.sortableTime(second[b]!) ? first[a++]! : second[b++]!);
  }
  return merged.concat(first.slice(a), second.slice(b));
}

/**
 * Keeps each item id once, at its first position in the order asked: marks by the position
 * where the id first occurs in the list, so no text is hashed on each rebuild.
 */
export function firstOfEachId(items: readonly ContentItem[]): (position: number) => boolean {
  const facts = factsOf(items);
  const seen = new Uint8Array(items.length);
  return (position) => {
    const first = facts.firstPositionOfId(position);
    if (seen[first]) return false;
    seen[first] = 1;
    return true;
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

/**
 * The plan is rebuilt on every keystroke over the same loaded list, so what matching derives
 * from its items is kept with the list; a position whose item was replaced is derived again.
 */
class ListFacts {
  private readonly seen: (ContentItem | undefined)[];
  private readonly times: Float64Array;
  private readonly texts: (string | undefined)[];
  /** The decoded form where it reads differently from the raw one, else null. */
  private readonly shownTexts: (string | null)[];
  private firstPositions: Int32Array | undefined;
  /** A list that grew or shrank in place is derived afresh. */
  readonly length: number;

  constructor(private readonly items: readonly ContentItem[]) {
    this.length = items.length;
    this.seen = new Array<ContentItem | undefined>(items.length);
    this.times = new Float64Array(items.length);
    this.texts = new Array<string | undefined>(items.length);
    this.shownTexts = new Array<string | null>(items.length);
  }

  /** Milliseconds since the epoch, NaN when the text is no date. */
  createdTime(position: number): number {
    this.refresh(position);
    return this.times[position]!;
  }

  /** Unreadable times sort after all others. */
  sortableTime(position: number): number {
    const time = this.createdTime(position);
    return Number.isNaN(time) ? -Infinity : time;
  }

  /** A keyword may be typed as Reddit stores the text or as it reads on screen. */
  hasKeyword(position: number, keyword: string): boolean {
    this.refresh(position);
    let text = this.texts[position];
    if (text === undefined) {
      const item = this.items[position]!;
      text = this.texts[position] = searchText(item.title, item.body);
      const hasShownForm = item.displayTitle !== undefined || item.displayBody !== undefined;
      const shown = hasShownForm ? searchText(shownTitle(item), shownBody(item)) : text;
      this.shownTexts[position] = shown === text ? null : shown;
    }
    if (text.includes(keyword)) return true;
    const shown = this.shownTexts[position];
    return shown != null && shown.includes(keyword);
  }

  firstPositionOfId(position: number): number {
    this.refresh(position);
    this.firstPositions ??= this.findFirstPositions();
    return this.firstPositions[position]!;
  }

  private findFirstPositions(): Int32Array {
    const firstById = new Map<string, number>();
    return Int32Array.from(this.items, ({ id }, position) => {
      const first = firstById.get(id) ?? position;
      firstById.set(id, first);
      return first;
    });
  }

  private refresh(position: number): void {
    const item = this.items[position]!;
    if (this.seen[position] === item) return;
    this.seen[position] = item;
    this.times[position] = Date.parse(item.createdAt);
    this.texts[position] = undefined;
    this.firstPositions = undefined;
  }
}

function searchText(title: string | undefined, body: string): string {
  return `${title ?? ''} ${body}`.toLowerCase();
}

const factsByList = new WeakMap<readonly ContentItem[], ListFacts>();

function factsOf(items: readonly ContentItem[]): ListFacts {
  let facts = factsByList.get(items);
  if (!facts || facts.length !== items.length) {
    facts = new ListFacts(items);
    factsByList.set(items, facts);
  }
  return facts;
}
