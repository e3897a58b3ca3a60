import { describe, expect, it } from 'vitest';
import {
  currentQuickRange,
  monthGrid,
  monthTitle,
  pickDay,
  quickRangeDates,
  quickRangeOptions,
  shiftMonth,
  shownMonthFor,
  monthWeeks,
  type MonthCell,
} from '../src/core/dateRange';
import { toDateKey } from '../src/core/dates';
import { fixedClock } from './fixtures';

const local = (year: number, month: number, day: number, hours = 0) => new Date(year, month - 1, day, hours);
// Late in the evening, where a UTC reading would already be the next day in New York.
const clock = fixedClock(local(2025, 3, 15, 23));
const dayCells = (cells: MonthCell[]) => cells.filter((cell) => cell.kind === 'day');

describe('quick ranges', () => {
  it.each([
    ['week', { from: '2025-03-08', to: '2025-03-15' }],
    ['month', { from: '2025-02-13', to: '2025-03-15' }],
    ['year', { from: '2024-03-15', to: '2025-03-15' }],
    ['all', { from: '', to: '' }],
    // The 30, 90 or 365 days before today stay whole, as with the command's --older-than.
    ['older-30', { from: '', to: '2025-02-12' }],
    ['older-90', { from: '', to: '2024-12-14' }],
    ['older-365', { from: '', to: '2024-03-14' }],
  ] as const)('%s gives %o', (id, range) => {
    expect(quickRangeDates(id, clock)).toEqual(range);
  });

  it.each([
    { from: '', to: '', current: 'all' },
    { from: '2025-03-08', to: '2025-03-15', current: 'week' },
    { from: '2025-3-8', to: '2025-03-15', current: 'week' },
    { from: '2024-03-15', to: '2025-03-15', current: 'year' },
    { from: '', to: '2025-02-12', current: 'older-30' },
    { from: '', to: '2025-2-12', current: 'older-30' },
    { from: '', to: '2024-12-14', current: 'older-90' },
    { from: '', to: '2024-03-14', current: 'older-365' },
    { from: '', to: '2025-02-13', current: 'custom' },
    { from: '2000-01-01', to: '2025-02-12', current: 'custom' },
    { from: '2025-03-08', to: '', current: 'custom' },
    { from: '', to: '2025-03-15', current: 'custom' },
    { from: '2025-03-09', to: '2025-03-15', current: 'custom' },
    { from: 'soon', to: 'later', current: 'custom' },
  ])('$from to $to is $current', ({ from, to, current }) => {
    expect(currentQuickRange(from, to, clock)).toBe(current);
  });

  it('reads "Last week" as custom once the day has changed', () => {
    const { from, to } = quickRangeDates('week', clock);
    expect(currentQuickRange(from, to, fixedClock(local(2025, 3, 15, 0)))).toBe('week');
    expect(currentQuickRange(from, to, fixedClock(local(2025, 3, 16, 0)))).toBe('custom');
  });

  it('offers "Custom range" only while the range is custom', () => {
    expect(quickRangeOptions('week').map((option) => option.label)).toEqual([
      'Last week', 'Last month', 'Last year', 'All time', 'Older than 30 days', 'Older than 90 days', 'Older than a year',
    ]);
    expect(quickRangeOptions('custom')[0]).toEqual({ value: 'custom', label: 'Custom range' });
  });
});

describe('monthGrid', () => {
  it.each([
    { name: 'a month starting on Sunday', month: local(2025, 6, 1), leading: 0, days: 30 },
    { name: 'a leap February', month: local(2024, 2, 1), leading: 4, days: 29 },
    { name: 'a plain February starting on Sunday', month: local(2026, 2, 1), leading: 0, days: 28 },
    { name: 'a month starting on Saturday', month: local(2025, 3, 9), leading: 6, days: 31 },
  ])('$name: $leading blanks, $days days, whole weeks', ({ month, leading, days }) => {
    const cells = monthGrid(month, { from: '', to: '' }, clock);
    expect(cells.findIndex((cell) => cell.kind === 'day')).toBe(leading);
    expect(dayCells(cells).map((cell) => cell.day)).toEqual(Array.from({ length: days }, (_, index) => index + 1));
    expect(cells.length % 7).toBe(0);
    expect(cells.length - leading - days).toBeLessThan(7);
    const weeks = monthWeeks(month, { from: '', to: '' }, clock);
    expect(weeks.every((week) => week.length === 7)).toBe(true);
    expect(weeks.flat()).toEqual(cells);
  });

  it('marks both ends, the days strictly between and today', () => {
    const cells = dayCells(monthGrid(local(2025, 3, 1), { from: '2025-03-10', to: '2025-03-13' }, clock));
    const marked = (flag: 'selected' | 'inRange' | 'today') => cells.filter((cell) => cell[flag]).map((cell) => cell.key);
    expect(marked('selected')).toEqual(['2025-03-10', '2025-03-13']);
    expect(marked('inRange')).toEqual(['2025-03-11', '2025-03-12']);
    expect(marked('today')).toEqual(['2025-03-15']);
    expect(cells.find((cell) => cell.key === '2025-03-13')?.label).toBe('Thursday, March 13, 2025');
  });

  it.each([
    { name: 'an open end', range: { from: '2025-03-10', to: '' }, selected: ['2025-03-10'] },
    { name: 'a range across months', range: { from: '2025-02-20', to: '2025-04-02' }, selected: [] },
  ])('with $name', ({ range, selected }) => {
    const cells = dayCells(monthGrid(local(2025, 3, 1), range, clock));
    expect(cells.filter((cell) => cell.selected).map((cell) => cell.key)).toEqual(selected);
    expect(cells.filter((cell) => cell.inRange)).toHaveLength(range.to ? 31 : 0);
  });
});

describe('months', () => {
  it.each([
    { month: local(2025, 3, 31), delta: -1, shown: '2025-02-01' },
    { month: local(2025, 1, 15), delta: -1, shown: '2024-12-01' },
    { month: local(2025, 12, 31), delta: 1, shown: '2026-01-01' },
  ])('$delta from $month is $shown', ({ month, delta, shown }) => {
    expect(toDateKey(shiftMonth(month, delta))).toBe(shown);
  });

  it('titles a month with its full name and year', () => {
    expect(monthTitle(local(2025, 3, 20))).toBe('March 2025');
    expect(monthTitle(local(2024, 12, 1))).toBe('December 2024');
  });

  it('shows the month of a date, else the given month', () => {
    expect(toDateKey(shownMonthFor('2024-07-19', local(2023, 5, 9)))).toBe('2024-07-01');
    expect(toDateKey(shownMonthFor('2024-7-9', local(2023, 5, 9)))).toBe('2024-07-01');
    expect(toDateKey(shownMonthFor('', local(2023, 5, 9)))).toBe('2023-05-01');
  });
});

describe('pickDay keeps from before to', () => {
  it.each([
    { which: 'from', day: '2025-03-25', from: '2025-03-10', to: '2025-03-20', range: { from: '2025-03-25', to: '2025-03-25' } },
    { which: 'to', day: '2025-03-05', from: '2025-03-10', to: '2025-03-20', range: { from: '2025-03-05', to: '2025-03-05' } },
    { which: 'from', day: '2025-03-12', from: '2025-03-10', to: '2025-03-20', range: { from: '2025-03-12', to: '2025-03-20' } },
    { which: 'to', day: '2025-03-12', from: '2025-03-10', to: '2025-03-20', range: { from: '2025-03-10', to: '2025-03-12' } },
    { which: 'from', day: '2025-03-20', from: '2025-03-10', to: '2025-03-20', range: { from: '2025-03-20', to: '2025-03-20' } },
    { which: 'to', day: '2025-04-03', from: '', to: '', range: { from: '2025-04-03', to: '2025-04-03' } },
    { which: 'from', day: '2025-04-03', from: '', to: '', range: { from: '2025-04-03', to: '2025-04-03' } },
    { which: 'from', day: '2025-04-03', from: '', to: '2025-5-1', range: { from: '2025-04-03', to: '2025-05-01' } },
  ] as const)('$which $day in $from..$to', ({ which, day, from, to, range }) => {
    expect(pickDay(which, day, from, to)).toEqual(range);
  });

  it('reads a picked single day of an all-time range as custom', () => {
    const { from, to } = pickDay('to', '2025-04-03', '', '');
    expect(currentQuickRange(from, to, clock)).toBe('custom');
  });
});
