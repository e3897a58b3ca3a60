/** What the core takes from its surroundings, so that tests and run control can drive it. */

export interface Clock {
  /** Milliseconds since the Unix epoch. */
  now(): number;
}

export interface Timers {
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

export type KeyValueStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export const systemClock: Clock = { now: () => Date.now() };

export const systemTimers: Timers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// Looked up at call time so that a test or a page script may replace the global.
export const systemFetch: Fetch = (input, init) => globalThis.fetch(input, init);

/** The page's local storage; reading the property itself throws where storage is disabled. */
export function pageStorage(): KeyValueStorage {
  return globalThis.localStorage;
}
