import { describe, expect, it } from 'vitest';
import {
  filterSavedCopies,
  savedCopiesEmptyText,
  savedCopiesSummary,
  savedCopyItemTexts,
  savedCopyRow,
} from '../src/words/savedCopies';
import { savedCopySearchTexts } from '../src/core/contract';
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
});

describe('filterSavedCopies', () => {
  const records = [
    record('editDelete', { title: 'Selling my phone', body: 'barely used', location: 'r/phones' }),
    record('delete', { body: 'a comment about cats', location: 'r/cats' }),
    record('editDelete', { body: 'Blu-Ray &amp; DVD', displayBody: 'Blu-Ray & DVD', location: 'r/movies' }),
    record('archive', { title: '', body: 'kept only', location: 'r/typescript' }),
  ];
  const ids = (shown: readonly ArchiveRecord[]) => shown.map((entry) => records.indexOf(entry));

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
    expect(ids(filterSavedCopies(records, query))).toEqual(shown);
  });

  it('gives the list itself back for an empty query', () => {
    expect(filterSavedCopies(records, '')).toBe(records);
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
  it.each([
    { name: 'a post', subject: { title: 'Hello', body: 'there', location: 'r/cats' }, texts: { title: 'Hello', detail: 'r/cats - Hello: there' } },
    { name: 'an empty title', subject: { title: '', body: 'there', location: 'r/cats' }, texts: { title: '', detail: 'r/cats - there' } },
    {
      name: 'no title and a long body',
      subject: { body: long, location: 'r/cats' },
      texts: { title: `${long.slice(0, 137).trimEnd()}...`, detail: `r/cats - ${long.slice(0, 177).trimEnd()}...` },
    },
    {
      name: 'decoded forms',
      subject: { title: 'Blu-Ray &amp; DVD', displayTitle: 'Blu-Ray & DVD', body: 'a &lt; b', displayBody: 'a < b', location: 'r/movies' },
      texts: { title: 'Blu-Ray & DVD', detail: 'r/movies - Blu-Ray & DVD: a < b' },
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
      detail: 'r/cats - x',
      action: 'Replace + delete',
      saved: 'Mar 3, 2025',
    });
    expect(savedCopyRow(record('delete', {}, '')).saved).toBe('-');
  });
});
