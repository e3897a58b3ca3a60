import type { Timers } from '../src/environment';

export const SPEED_UP = 20;

/** Real timers running twenty times faster, remembering the limits they were asked for. */
export function fastTimers(): Timers & { requested: number[] } {
  const requested: number[] = [];
  return {
    requested,
    setTimeout: (callback, ms) => {
      requested.push(ms);
      return setTimeout(callback, ms / SPEED_UP);
    },
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  };
}

/** Timers that fire only when told to: a time limit runs out exactly when a test says so. */
export function manualTimers(): Timers & { requested: number[]; expireAll(): void } {
  const requested: number[] = [];
  const pending = new Map<number, () => void>();
  let next = 0;
  return {
    requested,
    setTimeout: (callback, ms) => {
      requested.push(ms);
      next += 1;
      pending.set(next, callback);
      return next;
    },
    clearTimeout: (handle) => void pending.delete(handle as number),
    expireAll: () => {
      const due = [...pending.values()];
      pending.clear();
      due.forEach((callback) => callback());
    },
  };
}
