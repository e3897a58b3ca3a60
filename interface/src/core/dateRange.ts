/** The date range picker's rules: quick ranges, the month grid and picking either end. */
import { dayDifference, daysBackRange, isSameDay, lastDayOlderThan, localDay, longDate, MONTH_NAMES, parseDateKey, toDateKey, WEEKDAY_NAMES } from './dates';
import type { Clock } from './environment';

export interface DateRange {
  /** YYYY-MM-DD, or empty for an open end. */
  from: string;
  to: string;
}

export type QuickRangeId = 'week' | 'month' | 'year' | 'all' | 'older-30' | 'older-90' | 'older-365';
export type QuickRangeChoice = QuickRangeId | 'custom';

export const QUICK_RANGES: readonly { id: QuickRangeId; label: string }[] = [
  { id: 'week', label: 'Last week' },
  { id: 'month', label: 'Last month' },
  { id: 'year', label: 'Last year' },
  { id: 'all', label: 'All time' },
  { id: 'older-30', label: 'Older than 30 days' },
  { id: 'older-90', label: 'Older than 90 days' },
  { id: 'older-365', label: 'Older than a year' },
];

const lastDays = (days: number) => (clock: Clock) => daysBackRange(days, clock);
// The same last day as the command's --older-than, so both clean the same items.
const olderThan = (days: number) => (clock: Clock) => ({ from: '', to: lastDayOlderThan(days, clock) });

const QUICK_RANGE_DATES: Record<QuickRangeId, (clock: Clock) => DateRange> = {
  week: lastDays(7),
  month: lastDays(30),
  year: lastDays(365),
  all: () => ({ from: '', to: '' }),
  'older-30': olderThan(30),
  'older-90': olderThan(90),
  'older-365': olderThan(365),
};

export const CUSTOM_RANGE_LABEL = 'Custom range';
export const WEEKDAY_INITIALS = WEEKDAY_NAMES.map((name) => name.charAt(0));

/** Computed at the moment of use, so a range chosen yesterday is no longer "Last week" today. */
export function quickRangeDates(id: QuickRangeId, clock: Clock): DateRange {
  return QUICK_RANGE_DATES[id](clock);
}

export function currentQuickRange(from: string, to: string, clock: Clock): QuickRangeChoice {
  const match = QUICK_RANGES.find(({ id }) => {
    const range = quickRangeDates(id, clock);
    return sameEnd(from, range.from) && sameEnd(to, range.to);
  });
  return match?.id ?? 'custom';
}

/** Two open ends, or two texts that name the same day. */
const sameEnd = (a: string, b: string) => (!a && !b) || isSameDay(parseDateKey(a), parseDateKey(b));

export type MonthCell =
  | { kind: 'blank' }
  | { kind: 'day'; key: string; day: number; label: string; selected: boolean; inRange: boolean; today: boolean };

/** Whole weeks starting on Sunday, blanks before the first day and after the last. */
export function monthGrid(shownMonth: Date, range: DateRange, clock: Clock): MonthCell[] {
  const year = shownMonth.getFullYear();
  const month = shownMonth.getMonth() + 1;
  const leading = localDay(year, month, 1).getDay();
  const dayCount = localDay(year, month + 1, 0).getDate();
  const from = parseDateKey(range.from);
  const to = parseDateKey(range.to);
  const today = new Date(clock.now());

  const cells: MonthCell[] = Array.from({ length: leading }, () => ({ kind: 'blank' }));
  for (let day = 1; day <= dayCount; day += 1) {
    const date = localDay(year, month, day);
    cells.push({
      kind: 'day',
      key: toDateKey(date),
      day,
      label: longDate(date),
      selected: isSameDay(date, from) || isSameDay(date, to),
      inRange: !!from && !!to && dayDifference(date, from) > 0 && dayDifference(to, date) > 0,
      today: isSameDay(date, today),
    });
  }
  while (cells.length % 7 !== 0) cells.push({ kind: 'blank' });
  return cells;
}

/** The month grid cut into its weeks, the rows a screen reader moves through. */
export function monthWeeks(shownMonth: Date, range: DateRange, clock: Clock): MonthCell[][] {
  const cells = monthGrid(shownMonth, range, clock);
  return Array.from({ length: cells.length / 7 }, (_, week) => cells.slice(week * 7, week * 7 + 7));
}

/** The first day of the month delta months away. */
export function shiftMonth(month: Date, delta: number): Date {
  return localDay(month.getFullYear(), month.getMonth() + 1 + delta, 1);
}

/** The month of a filter's date, or the given month when the filter is empty or unreadable. */
export function shownMonthFor(dateKey: string, otherwise: Date): Date {
  const date = parseDateKey(dateKey);
  return shiftMonth(date ?? otherwise, 0);
}

export function monthTitle(month: Date): string {
  return `${MONTH_NAMES[month.getMonth()]} ${String(month.getFullYear()).padStart(4, '0')}`;
}

/**
 * The range after picking a day in one end's calendar: the other end follows when it would
 * otherwise lie on the wrong side, and an open end counts as the picked day.
 */
export function pickDay(which: 'from' | 'to', dayKey: string, from: string, to: string): DateRange {
  const day = parseDateKey(dayKey);
  if (!day) return { from, to };
  const start = parseDateKey(from) ?? day;
  const end = parseDateKey(to) ?? day;
  const range =
    which === 'from'
      ? { from: day, to: dayDifference(day, end) > 0 ? day : end }
      : { from: dayDifference(day, start) < 0 ? day : start, to: day };
  return { from: toDateKey(range.from), to: toDateKey(range.to) };
}

/** "Custom range" is offered only while the range is custom, so it can show but not be chosen. */
export function quickRangeOptions(current: QuickRangeChoice): { value: QuickRangeChoice; label: string }[] {
  const options = QUICK_RANGES.map(({ id, label }) => ({ value: id as QuickRangeChoice, label }));
  return current === 'custom' ? [{ value: 'custom', label: CUSTOM_RANGE_LABEL }, ...options] : options;
}
