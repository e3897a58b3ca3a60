import { describe, expect, it } from 'vitest';
import { dayAfterKey, initialFocusDay, shiftDayByMonths } from '../src/core/calendarFocus';
import { localDay, toDateKey } from '../src/core/dates';
import { fixedClock } from './fixtures';

const press = (key: string, shiftKey = false) => ({ key, shiftKey });
const parts = (key: string) => key.split('-').map(Number) as [number, number, number];

describe('the day a key moves the calendar to', () => {
  it.each([
    // Days and weeks, over month, year and leap-day edges.
    { from: '2025-12-31', key: 'ArrowRight', to: '2026-01-01' },
    { from: '2025-03-01', key: 'ArrowLeft', to: '2025-02-28' },
    { from: '2024-03-01', key: 'ArrowLeft', to: '2024-02-29' },
    { from: '2024-02-26', key: 'ArrowDown', to: '2024-03-04' },
    { from: '2025-01-02', key: 'ArrowUp', to: '2024-12-26' },
    // New York's clocks change on 8 March and 1 November 2026; a day is not always 24 hours.
    { from: '2026-03-07', key: 'ArrowRight', to: '2026-03-08' },
    { from: '2026-03-09', key: 'ArrowLeft', to: '2026-03-08' },
    { from: '2026-03-05', key: 'ArrowDown', to: '2026-03-12' },
    { from: '2026-11-01', key: 'ArrowRight', to: '2026-11-02' },
    { from: '2026-11-05', key: 'ArrowUp', to: '2026-10-29' },
    // The week runs Sunday to Saturday, into the next or last month when it must.
    { from: '2026-12-10', key: 'Home', to: '2026-12-06' },
    { from: '2026-12-10', key: 'End', to: '2026-12-12' },
    { from: '2026-03-08', key: 'Home', to: '2026-03-08' },
    { from: '2025-03-01', key: 'End', to: '2025-03-01' },
    { from: '2025-03-01', key: 'Home', to: '2025-02-23' },
    { from: '2025-03-30', key: 'End', to: '2025-04-05' },
    // Months keep the day, or take the last one of a shorter month; Shift moves a year.
    { from: '2025-02-28', key: 'PageDown', to: '2025-03-28' },
    { from: '2024-01-31', key: 'PageDown', to: '2024-02-29' },
    { from: '2025-01-31', key: 'PageDown', to: '2025-02-28' },
    { from: '2025-03-31', key: 'PageUp', to: '2025-02-28' },
    { from: '2025-12-15', key: 'PageDown', to: '2026-01-15' },
    { from: '2025-01-15', key: 'PageUp', to: '2024-12-15' },
    { from: '2024-02-29', key: 'PageUp', shiftKey: true, to: '2023-02-28' },
    { from: '2024-02-29', key: 'PageDown', shiftKey: true, to: '2025-02-28' },
    { from: '2025-03-10', key: 'PageDown', shiftKey: true, to: '2026-03-10' },
    { from: '2026-03-10', key: 'ArrowRight', shiftKey: true, to: '2026-03-11' },
  ])('$key from $from is $to', ({ from, key, shiftKey, to }) => {
    expect(dayAfterKey(from, press(key, shiftKey))).toBe(to);
  });

  it.each([
    { from: '2025-03-10', key: 'Enter' },
    { from: '2025-03-10', key: ' ' },
    { from: '2025-03-10', key: 'Tab' },
    { from: '2025-03-10', key: 'Escape' },
    { from: '2025-03-10', key: 'toString' },
    { from: '', key: 'ArrowRight' },
  ])('leaves $key from "$from" to the browser', ({ from, key }) => {
    expect(dayAfterKey(from, press(key))).toBeNull();
  });

  it('walks every day of a year in this time zone: one day at a time, weeks from Sunday to Saturday', () => {
    let key = '2026-01-01';
    for (let day = 1; day <= 365; day += 1) {
      const date = localDay(2026, 1, day);
      expect(key).toBe(toDateKey(date));
      expect(localDay(...parts(dayAfterKey(key, press('Home'))!)).getDay()).toBe(0);
      expect(localDay(...parts(dayAfterKey(key, press('End'))!)).getDay()).toBe(6);
      expect(dayAfterKey(dayAfterKey(key, press('ArrowDown'))!, press('ArrowUp'))).toBe(key);
      const next = dayAfterKey(key, press('ArrowRight'))!;
      expect(dayAfterKey(next, press('ArrowLeft'))).toBe(key);
      key = next;
    }
    expect(key).toBe('2027-01-01');
  });
});

describe('the day the calendar shows', () => {
  // Late in the evening, where a UTC reading would already be the next day in New York.
  const clock = fixedClock(new Date(2025, 2, 15, 23));

  it.each([
    { end: '2024-07-19', day: '2024-07-19' },
    { end: '2024-7-9', day: '2024-07-09' },
    { end: '', day: '2025-03-15' },
    { end: 'soon', day: '2025-03-15' },
  ])('opens on $day for the end "$end"', ({ end, day }) => {
    expect(initialFocusDay(end, clock)).toBe(day);
  });

  it.each([
    { day: '2025-01-31', months: 1, to: '2025-02-28' },
    { day: '2024-03-31', months: -1, to: '2024-02-29' },
    { day: '2025-03-10', months: 0, to: '2025-03-10' },
  ])('the month buttons move $day by $months to $to', ({ day, months, to }) => {
    expect(shiftDayByMonths(day, months)).toBe(to);
  });
});
