/** Local calendar days: filter bounds, date keys (YYYY-MM-DD) and how dates are shown. */
import type { Clock } from './environment';

const MONTH_ABBREVIATIONS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
export const MONTH_NAMES = [
  'January', 'February', 'March', 'April', 'May', 'June',
  'July', 'August', 'September', 'October', 'November', 'December',
] as const;
/** In the order of `Date.getDay()`, so weeks start on Sunday. */
export const WEEKDAY_NAMES = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'] as const;
const STRICT_DATE_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * The first instant of a local calendar day (month 1 to 12): out-of-range parts roll over, years below 100
 * stay literal, and where a clock change skips midnight the day starts at the first time that exists.
 */
export function localDay(year: number, month: number, day: number): Date {
  const date = new Date(0);
  date.setFullYear(year, month - 1, day);
  date.setHours(0, 0, 0, 0);
  return date;
}

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

export function toDateKey(date: Date): string {
  return `${pad(date.getFullYear(), 4)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** Lenient, as the date picker reads what the user typed: 2024-1-5 is 5 January 2024. */
export function parseDateKey(text: string): Date | null {
  if (!text) return null;
  const [year, month, day] = text.split('-').slice(0, 3).map(Number);
  if (!year || !month || !day) return null;
  return localDay(year, month, day);
}

/** The first instant of a YYYY-MM-DD day, or NaN when the text names no real calendar day. */
export function dayStart(key: string): number {
  const day = readStrictDateKey(key);
  return day ? localDay(day.year, day.month, day.day).getTime() : NaN;
}

/**
 * The last whole second of a YYYY-MM-DD day (23:59:59 on most days), or NaN when the text
 * names no real calendar day. Counting back from the next day's start keeps a day whose
 * last hour repeats at a daylight-saving change whole.
 */
export function dayEnd(key: string): number {
  const day = readStrictDateKey(key);
  return day ? localDay(day.year, day.month, day.day + 1).getTime() - 1000 : NaN;
}

function readStrictDateKey(key: string): { year: number; month: number; day: number } | null {
  const match = STRICT_DATE_KEY.exec(key);
  if (!match) return null;
  const [year, month, day] = match.slice(1).map(Number) as [number, number, number];
  const date = localDay(year, month, day);
  const isRealDay = date.getFullYear() === year && date.getMonth() === month - 1 && date.getDate() === day;
  return isRealDay ? { year, month, day } : null;
}

const startOfDay = (date: Date) => localDay(date.getFullYear(), date.getMonth() + 1, date.getDate());

export function dayDifference(a: Date, b: Date): number {
  return startOfDay(a).getTime() - startOfDay(b).getTime();
}

export function isSameDay(a: Date | null | undefined, b: Date | null | undefined): boolean {
  return !!a && !!b && toDateKey(a) === toDateKey(b);
}

export function daysBackRange(days: number, clock: Clock): { from: string; to: string } {
  return { from: daysBeforeToday(days, clock), to: daysBeforeToday(0, clock) };
}

/**
 * The last local day an "older than DAYS days" cleanup covers: DAYS + 1 days before today, so
 * that the DAYS days before today stay whole.
 */
export function lastDayOlderThan(days: number, clock: Clock): string {
  return daysBeforeToday(days + 1, clock);
}

function daysBeforeToday(days: number, clock: Clock): string {
  const today = new Date(clock.now());
  return toDateKey(localDay(today.getFullYear(), today.getMonth() + 1, today.getDate() - days));
}

/** An unreadable stored time shows like a missing one. */
export function formatDate(value: string | null | undefined): string {
  return formatDateOrBlank(value) || '-';
}

/** The local day of a date-time text, or the empty text when there is no readable one. */
export function formatDateOrBlank(value: string | null | undefined): string {
  const date = value ? new Date(value) : null;
  return date && !Number.isNaN(date.getTime()) ? showDate(date) : '';
}

function showDate(date: Date): string {
  return `${MONTH_ABBREVIATIONS[date.getMonth()]} ${date.getDate()}, ${pad(date.getFullYear(), 4)}`;
}

/** The whole day in words, as a screen reader names a calendar's day: "Thursday, December 10, 2026". */
export function longDate(date: Date): string {
  return `${WEEKDAY_NAMES[date.getDay()]}, ${MONTH_NAMES[date.getMonth()]} ${date.getDate()}, ${pad(date.getFullYear(), 4)}`;
}

export function formatDateKey(text: string | null | undefined): string {
  const date = text ? parseDateKey(text) : null;
  return date ? showDate(date) : '';
}

export function dateKeyLabel(text: string | null | undefined): string {
  return formatDateKey(text) || 'Any time';
}

/** The local day and clock time of a moment, as Mar 10, 2025 at 09:05. */
export function formatDateTime(value: string): string {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '-' : `${showDate(date)} at ${clockTime(date)}`;
}

/** Hours and minutes of the local clock, 24-hour, as 09:05. */
export function clockTime(date: Date): string {
  return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}
