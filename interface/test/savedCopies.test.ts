import { describe, expect, it } from 'vitest';
import {
  copyPanel,
  copyRangeText,
  forgottenByKeepText,
  keepOptionOf,
  KEEP_OPTIONS,
  openCopyLabel,
  savedCopiesEmptyText,
  savedCopiesSummary,
  savedCopyItemTexts,
  savedCopyRow,
} from '../src/words/savedCopies';
import { redditPermalink, savedCopyMatches, savedCopySearchTexts } from '../src/core/contract';
import { copyFilterParams, NO_COPY_FILTERS } from '../src/service/savedCopies';
import type { ArchiveRecord, CleanupAction, ContentItem } from '../src/core/types';
import { item, localIso } from './fixtures';

let counter = 0;
function record(action: CleanupAction, overrides: Partial<ContentItem> = {}, archivedAt = localIso('2025-03-03')): ArchiveRecord {
  counter += 1;
  return { id: `archive-${counter}`, item: item(overrides), archivedAt, jobId: 'job-local-001', action };
}

describe('savedCopiesSummary and the empty row', () => {
  it.each([
    { shown: 0, all: 0, summary: '0 copies shown from 0 saved copies.', empty: 'No saved copies yet.' },
    { shown: 0, all: 12, summary: '0 copies shown from 12 saved copies.', empty: 'No saved copies match the current search.' },
    { shown: 1, all: 1, summary: '1 copy shown from 1 saved copy.', empty: null },
    { shown: 3, all: 12, summary: '3 copies shown from 12 saved copies.', empty: null },
  ])('$shown of $all', ({ shown, all, summary, empty }) => {
    expect(savedCopiesSummary(shown, all)).toBe(summary);
    expect(savedCopiesEmptyText(shown, all)).toBe(empty);
  });

  it('names the filters when they leave nothing, and a history that could not be read', () => {
    expect(savedCopiesEmptyText(0, 12, false, true)).toBe('No saved copies match the current search and filters.');
    expect(savedCopiesEmptyText(0, 0, true)).toBe('Saved copies could not be loaded.');
    expect(savedCopiesSummary(2, 9, true)).toBe('2 copies shown from 9 saved copies (not updated).');
  });
});

describe('the saved-copies search, as the service runs it', () => {
  const records = [
    record('editDelete', { title: 'Selling my phone', body: 'barely used', location: 'r/phones' }),
    record('delete', { body: 'a comment about cats', location: 'r/cats' }),
    record('editDelete', { body: 'Blu-Ray &amp; DVD', displayBody: 'Blu-Ray & DVD', location: 'r/movies' }),
    record('archive', { title: '', body: 'kept only', location: 'r/typescript' }),
  ];
  const ids = (query: string) => records.flatMap((entry, index) => (savedCopyMatches(entry, query) ? [index] : []));

  it.each([
    { query: '', shown: [0, 1, 2, 3] },
    { query: '   ', shown: [0, 1, 2, 3] },
    { query: 'reddit', shown: [0, 1, 2, 3] },
    { query: '  rEPLACE + DELETE ', shown: [0, 2] },
    { query: 'save copies', shown: [3] },
    { query: 'R/CATS', shown: [1] },
    { query: 'phone barely', shown: [0] },
    { query: 'phone  barely', shown: [] },
    { query: 'phonebarely', shown: [] },
    { query: 'ray & dvd', shown: [2] },
    { query: '&amp;', shown: [2] },
    { query: 'nothing like it', shown: [] },
  ])('"$query" shows $shown', ({ query, shown }) => {
    expect(ids(query)).toEqual(shown);
  });

  it('searches service, action, title, body and location in that order, leaving out empty parts', () => {
    expect(savedCopySearchTexts(records[0]!)).toEqual(['reddit replace + delete selling my phone barely used r/phones']);
    expect(savedCopySearchTexts(records[3]!)).toEqual(['reddit save copies kept only r/typescript']);
    expect(savedCopySearchTexts(records[2]!)).toEqual([
      'reddit replace + delete blu-ray &amp; dvd r/movies',
      'reddit replace + delete blu-ray & dvd r/movies',
    ]);
  });
});

describe('saved copy rows', () => {
  const long = `${'word '.repeat(40)}end`;
  // The second line never repeats the bold one.
  it.each([
    { name: 'a post', subject: { title: 'Hello', body: 'there', location: 'r/cats' }, texts: { title: 'Hello', detail: 'r/cats - there' } },
    { name: 'an empty title', subject: { title: '', body: 'there', location: 'r/cats' }, texts: { title: '', detail: 'r/cats - there' } },
    { name: 'a link post with no text', subject: { title: 'Hello', body: '', location: 'r/cats' }, texts: { title: 'Hello', detail: 'r/cats' } },
    {
      name: 'a comment with a long text',
      subject: { body: long, location: 'r/cats' },
      texts: { title: `${long.slice(0, 137).trimEnd()}...`, detail: 'r/cats' },
    },
    {
      name: 'decoded forms',
      subject: { title: 'Blu-Ray &amp; DVD', displayTitle: 'Blu-Ray & DVD', body: 'a &lt; b', displayBody: 'a < b', location: 'r/movies' },
      texts: { title: 'Blu-Ray & DVD', detail: 'r/movies - a < b' },
    },
  ])('$name', ({ subject, texts }) => {
    expect(savedCopyItemTexts({ item: item(subject) })).toEqual(texts);
  });

  it('labels the service and action and shows a missing saved time as "-"', () => {
    const saved = record('editDelete', { body: 'x', location: 'r/cats' });
    expect(savedCopyRow(saved)).toEqual({
      id: saved.id,
      service: 'reddit',
      serviceLabel: 'Reddit',
      title: 'x',
      detail: 'r/cats',
      action: 'Replace + delete',
      saved: 'Mar 3, 2025',
    });
    expect(savedCopyRow(record('delete', {}, '')).saved).toBe('-');
  });
});

describe('the filters as the service takes them', () => {
  it.each([
    { filters: {}, params: { sort: 'newest' } },
    { filters: { q: '   ' }, params: { sort: 'newest' } },
    { filters: { q: ' Tom & Jerry ', action: 'editDelete', sort: 'oldest' }, params: { q: ' Tom & Jerry ', action: 'editDelete', sort: 'oldest' } },
    { filters: { action: 'all' }, params: { sort: 'newest' } },
    // The whole of the last day counts: the service takes the end as the first instant after it.
    { filters: { from: '2025-03-09', to: '2025-03-09' }, params: { sort: 'newest', savedFrom: new Date(2025, 2, 9).toISOString(), savedBefore: new Date(2025, 2, 10).toISOString() } },
    { filters: { to: '2025-12-31' }, params: { sort: 'newest', savedBefore: new Date(2026, 0, 1).toISOString() } },
  ] as const)('$filters', ({ filters, params }) => {
    expect(copyFilterParams({ ...NO_COPY_FILTERS, ...filters })).toEqual(params);
  });
});

describe('an opened copy and its row', () => {
  it('shows the whole title and text, where it was written, when, and what the run did', () => {
    const post = record('editDelete', { type: 'post', title: 'A title &amp; more', displayTitle: 'A title & more', body: 'line one\n\nline two', location: 'r/linux', createdAt: localIso('2024-05-10'), raw: { permalink: '/r/linux/comments/abc/a_title/' } }, localIso('2025-03-03'));
    expect(copyPanel(post)).toEqual({
      heading: 'A title & more',
      text: 'line one\n\nline two',
      facts: [
        { label: 'Subreddit', value: 'r/linux' },
        { label: 'Written', value: 'May 10, 2024' },
        { label: 'Saved', value: 'Mar 3, 2025' },
        { label: 'What the run did', value: 'Replace + delete' },
      ],
      permalink: 'https://www.reddit.com/r/linux/comments/abc/a_title/',
    });
    expect(openCopyLabel(post)).toBe('Open copy: A title & more');
  });

  it('names a copy without a title by the first words of its text', () => {
    const comment = record('edit', { body: `${'word '.repeat(40)}end` });
    expect(openCopyLabel(comment)).toBe(`Open copy: ${savedCopyItemTexts(comment).title}`);
    expect(copyPanel(comment).heading).toMatch(/^word word .*\.\.\.$/);
  });

  it.each([
    ['/r/linux/comments/abc/title/def/', 'https://www.reddit.com/r/linux/comments/abc/title/def/'],
    ['/user/sample_user/comments/abc/', 'https://www.reddit.com/user/sample_user/comments/abc/'],
    ['//evil.example/r/x', null],
    ['/r/linux/comments/abc/?q=1', null],
    ['https://www.reddit.com/r/linux/', null],
    [undefined, null],
  ])('links %j as %j', (permalink, link) => {
    expect(redditPermalink({ raw: permalink === undefined ? {} : { permalink } })).toBe(link);
  });
});

describe('paging and keeping words', () => {
  it.each([
    [0, 50, 120, 'Copies 1 to 50 of 120'],
    [100, 20, 120, 'Copies 101 to 120 of 120'],
    [1000, 50, 12000, 'Copies 1,001 to 1,050 of 12,000'],
    [0, 0, 0, null],
  ])('offset %i, %i shown of %i', (offset, count, total, text) => {
    expect(copyRangeText(offset, count, total)).toBe(text);
  });

  it('offers the four choices of how long copies are kept, and reads each back', () => {
    expect(KEEP_OPTIONS.map((option) => option.label)).toEqual(['Forever', 'One year', '90 days', '30 days']);
    expect(KEEP_OPTIONS.map((option) => keepOptionOf(option.value))).toEqual([null, 365, 90, 30]);
    expect(forgottenByKeepText(1)).toBe('Veldane forgot 1 saved copy older than that.');
  });
});
