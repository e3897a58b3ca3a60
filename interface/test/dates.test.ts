import { describe, expect, it } from 'vitest';
import {
  clockTime,
  dateKeyLabel,
  dayDifference,
  daysBackRange,
  lastDayOlderThan,
  formatDate,
  formatDateKey,
  isSameDay,
  longDate,
  dayEnd,
  dayStart,
  parseDateKey,
  toDateKey,
} from '../src/core/dates';
import { fixedClock, localIso } from './fixtures';

const DAY_MS = 86_400_000;
const local = (year: number, month: number, day: number, hours = 0, minutes = 0) => new Date(year, month - 1, day, hours, minutes);

describe('date keys', () => {
  it.each([
    [local(2024, 1, 5), '2024-01-05'],
    [local(2024, 12, 31, 23, 59), '2024-12-31'],
    [local(2024, 3, 10, 3, 30), '2024-03-10'],
    [local(2024, 11, 3, 1, 30), '2024-11-03'],
  ])('toDateKey(%s) is %s', (date, key) => {
    expect(toDateKey(date)).toBe(key);
  });

  it.each([
    { text: '2024-1-5', date: local(2024, 1, 5) },
    { text: '2024-01-05', date: local(2024, 1, 5) },
    { text: '2024-02-30', date: local(2024, 3, 1) },
    { text: '2024-12-31-extra', date: local(2024, 12, 31) },
    { text: '2024-03-10', date: local(2024, 3, 10) },
    { text: '', date: null },
    { text: '2024-00-10', date: null },
    { text: '2024-05', date: null },
    { text: 'May 5', date: null },
    { text: '2024-05-01T10:00:00Z', date: null },
  ])('parseDateKey("$text")', ({ text, date }) => {
    expect(parseDateKey(text)).toEqual(date);
  });

  it('reads keys and writes them back unchanged across a year of days in this time zone', () => {
    for (let day = local(2024, 1, 1); day.getFullYear() === 2024; day = local(2024, day.getMonth() + 1, day.getDate() + 1)) {
      expect(toDateKey(parseDateKey(toDateKey(day))!)).toBe(toDateKey(day));
    }
  });
});

describe('day bounds', () => {
  it('start each day of a year at its first instant and end it at its last whole second, whatever the zone does', () => {
    for (let day = local(2024, 1, 1); day.getFullYear() === 2024; day = local(2024, day.getMonth() + 1, day.getDate() + 1)) {
      const key = toDateKey(day);
      const start = dayStart(key);
      const end = dayEnd(key);
      expect(toDateKey(new Date(start))).toBe(key);
      expect(toDateKey(new Date(start - 1))).not.toBe(key);
      expect(toDateKey(new Date(end))).toBe(key);
      expect(toDateKey(new Date(end + 1000))).not.toBe(key);
      expect(new Date(end).getSeconds()).toBe(59);
    }
  });

  it.each(['2024-02-30', '2024-1-05', '2024-13-01', 'soon', ''])('names no day with %s', (key) => {
    expect(dayStart(key)).toBeNaN();
    expect(dayEnd(key)).toBeNaN();
  });
});

describe('day arithmetic', () => {
  it.each([
    { a: local(2024, 3, 11, 0, 30), b: local(2024, 3, 10, 23, 0), days: 1 },
    { a: local(2024, 11, 4, 12), b: local(2024, 11, 3, 12), days: 1 },
    { a: local(2025, 1, 1), b: local(2024, 12, 31, 23, 59), days: 1 },
    { a: local(2024, 5, 1, 8), b: local(2024, 5, 1, 20), days: 0 },
  ])('dayDifference is $days calendar days', ({ a, b, days }) => {
    expect(Math.round(dayDifference(a, b) / DAY_MS)).toBe(days);
  });

  it.each([
    { a: local(2024, 5, 1, 0, 0), b: local(2024, 5, 1, 23, 59), same: true },
    { a: local(2024, 5, 1), b: local(2024, 5, 2), same: false },
    { a: local(2024, 5, 1), b: null, same: false },
  ])('isSameDay($a, $b) is $same', ({ a, b, same }) => {
    expect(isSameDay(a, b)).toBe(same);
  });

  it.each([
    { now: local(2024, 3, 1, 0, 5), days: 7, from: '2024-02-23', to: '2024-03-01' },
    { now: local(2023, 3, 1, 23, 55), days: 1, from: '2023-02-28', to: '2023-03-01' },
    { now: local(2025, 1, 1, 0, 0), days: 30, from: '2024-12-02', to: '2025-01-01' },
    { now: local(2024, 3, 11, 0, 30), days: 1, from: '2024-03-10', to: '2024-03-11' },
    { now: local(2024, 11, 4, 0, 30), days: 1, from: '2024-11-03', to: '2024-11-04' },
    { now: local(2024, 6, 15, 12), days: 0, from: '2024-06-15', to: '2024-06-15' },
  ])('daysBackRange($days) at $now is $from to $to', ({ now, days, from, to }) => {
    expect(daysBackRange(days, fixedClock(now))).toEqual({ from, to });
  });

  it.each([
    { now: local(2026, 12, 15, 9), days: 30, last: '2026-11-14' },
    { now: local(2025, 3, 1, 23, 55), days: 1, last: '2025-02-27' },
    { now: local(2024, 3, 31, 0, 5), days: 365, last: '2023-03-31' },
    // Past a clock change the count stays in whole days.
    { now: local(2024, 3, 11, 0, 30), days: 0, last: '2024-03-10' },
  ])('older than $days days at $now covers $last and earlier', ({ now, days, last }) => {
    expect(lastDayOlderThan(days, fixedClock(now))).toBe(last);
  });
});

describe('shown dates', () => {
  it.each([
    { value: localIso('2025-03-03', '00:30:00'), shown: 'Mar 3, 2025' },
    { value: localIso('2024-12-31', '23:59:59'), shown: 'Dec 31, 2024' },
    { value: undefined, shown: '-' },
    { value: '', shown: '-' },
    { value: 'not a date', shown: '-' },
  ])('formatDate($value) is $shown', ({ value, shown }) => {
    expect(formatDate(value)).toBe(shown);
  });

  it.each([
    { text: '2024-05-01', key: 'May 1, 2024', label: 'May 1, 2024' },
    { text: '2024-1-5', key: 'Jan 5, 2024', label: 'Jan 5, 2024' },
    { text: '2024-05-01T10:00:00Z', key: '', label: 'Any time' },
    { text: '', key: '', label: 'Any time' },
    { text: undefined, key: '', label: 'Any time' },
  ])('formatDateKey and dateKeyLabel of $text', ({ text, key, label }) => {
    expect(formatDateKey(text)).toBe(key);
    expect(dateKeyLabel(text)).toBe(label);
  });

  it.each([
    [local(2026, 12, 10), 'Thursday, December 10, 2026'],
    [local(2024, 2, 29, 23, 59), 'Thursday, February 29, 2024'],
    [local(2026, 3, 8, 12), 'Sunday, March 8, 2026'],
    [local(2025, 1, 4), 'Saturday, January 4, 2025'],
  ])('longDate(%s) is %s', (date, words) => {
    expect(longDate(date)).toBe(words);
  });

  it.each([
    [local(2024, 5, 1, 9, 5), '09:05'],
    [local(2024, 5, 1, 0, 0), '00:00'],
    [local(2024, 5, 1, 23, 59), '23:59'],
  ])('clockTime(%s) is %s', (date, time) => {
    expect(clockTime(date)).toBe(time);
  });
});
