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
