import { describe, expect, it } from 'vitest';
import { noKeepRules } from '../src/core/keepRules';
import type { KeepRules } from '../src/core/types';
import { emptyListText } from '../src/words/cleanUp';
import { moreFiltersLabel, noMatchText, setMoreFilters } from '../src/words/moreFilters';

const rules = (change: Partial<KeepRules> = {}): KeepRules => ({ ...noKeepRules(), ...change });

describe('the filters behind "More filters"', () => {
  it.each([
    { name: 'nothing set', filters: {}, keep: undefined, words: [] },
    { name: 'blank text and pins', filters: { keyword: '  ', locationIncludes: '' }, keep: rules({ pinned: ['t1_a'], minScore: 'lots' }), words: [] },
    { name: 'a keyword', filters: { keyword: ' funny ' }, keep: rules(), words: ['the keyword \u201cfunny\u201d'] },
    { name: 'a bare subreddit', filters: { locationIncludes: 'boardgames' }, keep: rules(), words: ['r/boardgames'] },
    { name: 'a subreddit as Reddit writes it', filters: { locationIncludes: '/r/BoardGames' }, keep: rules(), words: ['r/BoardGames'] },
    {
      name: 'every keep rule',
      filters: {},
      keep: rules({ minScore: ' 300 ', subreddits: 'linux', phrases: '!remindme', awards: true, distinguished: true }),
      words: [
        'a score of at least 300',
        'the subreddits you keep',
        'the phrases you keep',
        'keeping items with awards',
        'keeping distinguished and stickied items',
      ],
    },
  ])('$name', ({ filters, keep, words }) => {
    expect(setMoreFilters(filters, keep)).toEqual(words);
    expect(moreFiltersLabel(words.length)).toBe(words.length ? `More filters (${words.length})` : 'More filters');
  });

  it.each([
    [['the keyword \u201cfunny\u201d'], 'No items match the keyword \u201cfunny\u201d.'],
    [['r/boardgames', 'a score of at least 300'], 'No items match r/boardgames and a score of at least 300.'],
    [
      ['the keyword \u201cfunny\u201d', 'r/boardgames', 'a score of at least 300'],
      'No items match the keyword \u201cfunny\u201d, r/boardgames and a score of at least 300.',
    ],
  ])('an empty list names %o', (words, sentence) => {
    expect(noMatchText(words)).toBe(sentence);
    expect(emptyListText({ blocked: false, contentLoading: false, moreFilters: words })).toBe(sentence);
  });

  it('gives way to a load, a blocked plan and an unanswered service', () => {
    const moreFilters = ['r/boardgames'];
    expect(emptyListText({ blocked: false, contentLoading: true, moreFilters })).toBe('Loading Reddit history for this account.');
    expect(emptyListText({ blocked: true, contentLoading: false, moreFilters })).toMatch(/^Matching items will appear/);
    expect(emptyListText({ blocked: false, contentLoading: false, moreFilters: [] })).toBe('No items match the current filters.');
  });
});
