/** Items found past Reddit's listing limit, joined with those a plain load brought. */
import type { ContentItem } from './types';

/**
 * The loaded items with the found ones added, each item once. A loaded copy wins over a found
 * one: it may carry what a run did to it since.
 */
export function joinFound(items: readonly ContentItem[], found: readonly ContentItem[]): { items: ContentItem[]; added: ContentItem[] } {
  const known = new Set(items.map((item) => item.id));
  const added: ContentItem[] = [];
  for (const item of found) {
    if (known.has(item.id)) continue;
    known.add(item.id);
    added.push(item);
  }
  return { items: added.length > 0 ? [...items, ...added] : [...items], added };
}

/**
 * What a fresh plain load keeps of the items shown before: those found deeper, which the load
 * cannot reach, unless a run has deleted them or the load brought them again.
 */
export function keptFromDeeper(shown: readonly ContentItem[], loaded: readonly ContentItem[], foundDeeper: ReadonlySet<string>): ContentItem[] {
  const reloaded = new Set(loaded.map((item) => item.id));
  return shown.filter((item) => foundDeeper.has(item.id) && !item.deleted && !reloaded.has(item.id));
}
