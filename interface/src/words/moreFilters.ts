/**
 * What the filters behind "More filters" do while they are set: the button's count and the
 * empty list's sentence, so a filter the panel hides never leaves an empty list unexplained.
 */
import { phraseList, scoreThreshold, subredditNames } from '../core/keepRules';
import type { CleanupFilters, KeepRules } from '../core/types';
import { joinWords } from './format';

export const MORE_FILTERS_LABEL = 'More filters';

/** Each set filter in words, in the order the panel shows them; pins are a row's own. */
export function setMoreFilters(filters: Pick<CleanupFilters, 'keyword' | 'locationIncludes'>, keep: KeepRules | undefined): string[] {
  const keyword = filters.keyword?.trim();
  const place = filters.locationIncludes?.trim();
  const minScore = keep ? scoreThreshold(keep.minScore) : null;
  const words: (string | false | undefined | null)[] = [
    keyword && `the keyword \u201c${keyword}\u201d`,
    place && (/^\/?r\//i.test(place) ? place.replace(/^\//, '') : `r/${place}`),
    minScore !== null && `a score of at least ${minScore}`,
    keep && subredditNames(keep.subreddits).size > 0 && 'the subreddits you keep',
    keep && phraseList(keep.phrases).length > 0 && 'the phrases you keep',
    keep?.awards && 'keeping items with awards',
    keep?.distinguished && 'keeping distinguished and stickied items',
  ];
  return words.filter((word): word is string => typeof word === 'string' && word !== '');
}

/** "More filters", or "More filters (3)" while three of them are set. */
export function moreFiltersLabel(setCount: number): string {
  return setCount > 0 ? `${MORE_FILTERS_LABEL} (${setCount})` : MORE_FILTERS_LABEL;
}

/** The empty list's sentence while filters behind "More filters" are set. */
export function noMatchText(setFilters: readonly string[]): string {
  return `No items match ${joinWords(setFilters)}.`;
}
