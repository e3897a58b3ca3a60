/** How fast a run goes and how long it has left, as figures. */
import type { Pace, PaceFigures } from './types';

export function paceFigures(completed: number, total: number, activeMs: number): PaceFigures {
  const remaining = Math.max(0, total - completed);
  if (!(activeMs > 0 && completed > 0)) return { activeMs, remaining };
  const averageItemMs = activeMs / completed;
  return { activeMs, remaining, averageItemMs, estimatedRemainingMs: remaining * averageItemMs };
}

/** The least time a gentle run leaves between two changes it sends to Reddit: about ten a minute. */
export const GENTLE_CHANGE_GAP_MS = 6_000;

/**
 * However fast a gentle run's items went so far, each change it has left waits its gap, so its
 * time left is at least theirs; that holds before its first item too.
 */
export function spacedPaceFigures(figures: PaceFigures, changesLeft: number): PaceFigures {
  const spaced = changesLeft * GENTLE_CHANGE_GAP_MS;
  return spaced > (figures.estimatedRemainingMs ?? 0) ? { ...figures, estimatedRemainingMs: spaced } : figures;
}

/** Above this many changes at full pace, Clean Up says that Reddit may ask for a person. */
export const MANY_CHANGES = 500;

/** The value or record with the given pace; as fast as Reddit allows leaves no mark. */
export function withPace<T extends { pace?: Pace }>(value: T, pace: Pace | undefined): T {
  const { pace: _was, ...rest } = value;
  return (pace ? { ...rest, pace } : rest) as T;
}

/** How many items a run had done after so much working time. */
export interface PaceSample {
  completed: number;
  activeMs: number;
}

/** The items the recent pace is measured over. */
export const RECENT_PACE_ITEMS = 10;

/**
 * The pace of the last items instead of the whole run's: a run whose first items went at once
 * (kept or already gone, or Reddit's allowance still full) and whose later ones wait for Reddit
 * would otherwise promise seconds where minutes are left. `samples` run oldest first.
 */
export function recentPaceFigures(samples: readonly PaceSample[], total: number): PaceFigures {
  const last = samples.at(-1) ?? { completed: 0, activeMs: 0 };
  const first = samples[Math.max(0, samples.length - 1 - RECENT_PACE_ITEMS)] ?? last;
  const items = last.completed - first.completed;
  const ms = last.activeMs - first.activeMs;
  const whole = paceFigures(last.completed, total, last.activeMs);
  if (!(items > 0 && ms > 0) || whole.averageItemMs === undefined) return whole;
  const averageItemMs = ms / items;
  return { ...whole, averageItemMs, estimatedRemainingMs: whole.remaining * averageItemMs };
}

/** Items of the run not yet handled, never below 0. */
export function itemsLeft(status: { completed: number; total: number; remaining?: number }): number {
  return Math.max(0, status.remaining ?? status.total - status.completed);
}
