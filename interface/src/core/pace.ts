/** How fast a run goes and how long it has left, as figures. */
import type { PaceFigures } from './types';

export function paceFigures(completed: number, total: number, activeMs: number): PaceFigures {
  const remaining = Math.max(0, total - completed);
  if (!(activeMs > 0 && completed > 0)) return { activeMs, remaining };
  const averageItemMs = activeMs / completed;
  return { activeMs, remaining, averageItemMs, estimatedRemainingMs: remaining * averageItemMs };
}

/** Items of the run not yet handled, never below 0. */
export function itemsLeft(status: { completed: number; total: number; remaining?: number }): number {
  return Math.max(0, status.remaining ?? status.total - status.completed);
}
