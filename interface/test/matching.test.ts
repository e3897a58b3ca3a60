import { describe, expect, it } from 'vitest';
import { filterItems, sortNewestFirst } from '../src/core/matching';
import type { CleanupFilters, ContentItem } from '../src/core/types';
import { filters, item, localIso } from './fixtures';

describe('filterItems', () => {
  const day = '2024-05-10';
  const cases: { name: string; subject: Partial<ContentItem>; filters: Partial<CleanupFilters>; ignoreKeyword?: boolean; matches: boolean }[] = [
    { name: 'no account chosen', subject: {}, filters: { accountId: '' }, matches: false },
    { name: 'account named as reddit:alice', subject: { accountId: 'reddit-live:u/Alice' }, filters: { accountId: 'reddit:alice' }, matches: true },
    { name: 'account named as u/ALICE and a space', subject: { accountId: 'reddit-live:u/Alice' }, filters: { accountId: 'u/ALICE ' }, matches: true },
    { name: 'another account', subject: { accountId: 'reddit-live:u/bob' }, filters: {}, matches: false },
    { name: 'another service', subject: { service: 'discord' }, filters: {}, matches: false },
    { name: 'a deleted item under open filters', subject: { deleted: true }, filters: {}, matches: false },
    { name: 'the chosen content type', subject: { type: 'post' }, filters: { contentType: 'post' }, matches: true },
    { name: 'another content type', subject: { type: 'comment' }, filters: { contentType: 'post' }, matches: false },
    { name: 'first second of a one-day range', subject: { createdAt: localIso(day, '00:00:00.000') }, filters: { from: day, to: day }, matches: true },
    { name: 'last whole second of a one-day range', subject: { createdAt: localIso(day, '23:59:59.000') }, filters: { from: day, to: day }, matches: true },
    { name: 'half a second into the last second', subject: { createdAt: localIso(day, '23:59:59.500') }, filters: { from: day, to: day }, matches: false },
    { name: 'just before the first day', subject: { createdAt: localIso('2024-05-09', '23:59:59.999') }, filters: { from: day }, matches: false },
    { name: 'long after an open-ended lower bound', subject: { createdAt: localIso('2030-01-01') }, filters: { from: day }, matches: true },
    { name: 'a day after the last day', subject: { createdAt: localIso('2024-05-11', '00:00:00.000') }, filters: { to: day }, matches: false },
    { name: 'a bound that is no date', subject: {}, filters: { from: 'soon', to: '2024-02-30' }, matches: true },
    { name: 'a creation time that is no date', subject: { createdAt: 'yesterday' }, filters: { from: day, to: day }, matches: true },
    { name: 'late on a spring-forward day', subject: { createdAt: localIso('2024-03-10', '23:30:00') }, filters: { from: '2024-03-10', to: '2024-03-10' }, matches: true },
    { name: 'late on a fall-back day', subject: { createdAt: localIso('2024-11-03', '23:59:59.000') }, filters: { from: '2024-11-03', to: '2024-11-03' }, matches: true },
    { name: 'new year at midnight', subject: { createdAt: localIso('2025-01-01', '00:00:00.000') }, filters: { from: '2024-12-31', to: '2024-12-31' }, matches: false },
    { name: 'a place in another case with spaces', subject: { location: 'r/TypeScript' }, filters: { locationIncludes: ' typescript ' }, matches: true },
    { name: 'another place', subject: { location: 'r/rust' }, filters: { locationIncludes: 'typescript' }, matches: false },
    { name: 'keyword in the title', subject: { title: 'My new Phone', body: 'text' }, filters: { keyword: 'phone' }, matches: true },
    { name: 'keyword across title and body', subject: { title: 'hello', body: 'world' }, filters: { keyword: 'O W' }, matches: true },
    { name: 'keyword & in the decoded body', subject: { body: 'Blu-Ray &amp; DVD', displayBody: 'Blu-Ray & DVD' }, filters: { keyword: 'ray & dvd' }, matches: true },
    { name: 'keyword &amp; in the raw body', subject: { body: 'Blu-Ray &amp; DVD', displayBody: 'Blu-Ray & DVD' }, filters: { keyword: '&AMP;' }, matches: true },
    { name: 'keyword across decoded title and body', subject: { title: 'A &lt;b', displayTitle: 'A <b', body: 'x' }, filters: { keyword: '<b x' }, matches: true },
    { name: 'keyword across raw and decoded forms', subject: { title: 'T', body: 'one &amp; two', displayBody: 'one & two' }, filters: { keyword: 'two t' }, matches: false },
    { name: 'keyword missing', subject: { body: 'nothing here' }, filters: { keyword: 'phone' }, matches: false },
    { name: 'keyword of spaces only', subject: { body: 'nothing here' }, filters: { keyword: '   ' }, matches: true },
    { name: 'keyword missing but ignored', subject: { body: 'nothing here' }, filters: { keyword: 'phone' }, ignoreKeyword: true, matches: true },
    { name: 'one of the items the plan is held to', subject: { id: 't1_x' }, filters: { itemIds: ['t1_y', 't1_x'] }, matches: true },
    { name: 'an item the plan is not held to', subject: { id: 't1_z' }, filters: { itemIds: ['t1_y', 't1_x'] }, matches: false },
    { name: 'held to nothing', subject: { id: 't1_x' }, filters: { itemIds: [] }, matches: false },
    { name: 'keyword ignored but another filter fails', subject: { body: 'x', type: 'post' }, filters: { keyword: 'phone', contentType: 'comment' }, ignoreKeyword: true, matches: false },
  ];

  it.each(cases)('$name: matches is $matches', ({ subject, filters: overrides, ignoreKeyword, matches }) => {
    const candidate = item(subject);
    const result = filterItems([candidate], filters(overrides), { ignoreKeyword });
    expect(result).toEqual(matches ? [candidate] : []);
  });

  it('keeps the order of the input', () => {
    const items = [item({ createdAt: localIso('2024-01-01') }), item({ createdAt: localIso('2024-06-01') }), item({ deleted: true })];
    expect(filterItems(items, filters())).toEqual(items.slice(0, 2));
  });
});

describe('sortNewestFirst', () => {
  it('orders newest first, keeps equal times in order and puts unreadable times last', () => {
    const oldest = item({ createdAt: localIso('2023-01-01') });
    const tieA = item({ createdAt: localIso('2024-01-01') });
    const tieB = item({ createdAt: localIso('2024-01-01') });
    const newest = item({ createdAt: localIso('2025-01-01') });
    const unreadable = item({ createdAt: 'unknown' });
    const input = [unreadable, oldest, tieA, newest, tieB];
    expect(sortNewestFirst(input)).toEqual([newest, tieA, tieB, oldest, unreadable]);
    expect(input[0]).toBe(unreadable);
  });
});

describe('matching a list changed in place', () => {
  it('sees an item replaced at its position and a list that grew', () => {
    const list = [item({ createdAt: localIso('2024-05-10') }), item({ createdAt: localIso('2024-05-11') })];
    const mayOnly = filters({ from: '2024-05-01', to: '2024-05-31' });
    expect(filterItems(list, mayOnly)).toHaveLength(2);
    list[0] = item({ createdAt: localIso('2024-06-02') });
    expect(filterItems(list, mayOnly)).toEqual([list[1]]);
    expect(filterItems(list, filters({ keyword: 'rare word' }))).toEqual([]);
    list[1] = item({ body: 'a rare word' });
    list.push(item({ createdAt: localIso('2024-05-12') }));
    expect(filterItems(list, filters({ keyword: 'rare word' }))).toEqual([list[1]]);
    expect(sortNewestFirst(list)).toEqual([list[0], list[2], list[1]]);
  });
});
