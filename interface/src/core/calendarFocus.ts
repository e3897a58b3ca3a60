/**
 * The date picker's focused day: the day it opens on and where keys move it. Days are local
 * calendar days, moved by their parts rather than by milliseconds, so a clock change never
 * skips or repeats one; weeks start on Sunday, as the month grid draws them.
 */
import { localDay, parseDateKey, toDateKey } from './dates';
import type { Clock } from './environment';

export interface CalendarKeyPress {
  key: string;
  shiftKey: boolean;
}

/** The end's own day, else today. */
export function initialFocusDay(dateKey: string, clock: Clock): string {
  return toDateKey(parseDateKey(dateKey) ?? new Date(clock.now()));
}

/** The same day of the month `months` away, or that month's last day when it is shorter. */
export function shiftDayByMonths(dayKey: string, months: number): string {
  const day = parseDateKey(dayKey);
  return day ? toDateKey(monthsAway(day, months)) : dayKey;
}

/** The day a key moves the focus to, or null for a key the calendar leaves to the browser. */
export function dayAfterKey(dayKey: string, press: CalendarKeyPress): string | null {
  const day = parseDateKey(dayKey);
  const move = MOVES.get(press.key);
  return day && move ? toDateKey(move(day, press.shiftKey)) : null;
}

type Move = (day: Date, shiftKey: boolean) => Date;

const daysAway = (day: Date, days: number) => localDay(day.getFullYear(), day.getMonth() + 1, day.getDate() + days);

function monthsAway(day: Date, months: number): Date {
  const month = day.getMonth() + 1 + months;
  const lastDay = localDay(day.getFullYear(), month + 1, 0).getDate();
  return localDay(day.getFullYear(), month, Math.min(day.getDate(), lastDay));
}

// Shift with Page Up or Down moves by a year, as in other date pickers.
const MOVES = new Map<string, Move>([
  ['ArrowLeft', (day) => daysAway(day, -1)],
  ['ArrowRight', (day) => daysAway(day, 1)],
  ['ArrowUp', (day) => daysAway(day, -7)],
  ['ArrowDown', (day) => daysAway(day, 7)],
  ['Home', (day) => daysAway(day, -day.getDay())],
  ['End', (day) => daysAway(day, 6 - day.getDay())],
  ['PageUp', (day, shiftKey) => monthsAway(day, shiftKey ? -12 : -1)],
  ['PageDown', (day, shiftKey) => monthsAway(day, shiftKey ? 12 : 1)],
]);
