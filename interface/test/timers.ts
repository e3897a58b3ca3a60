import type { Timers } from '../src/core/environment';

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
