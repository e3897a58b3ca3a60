// Timers for the service's work in the background, passed in so that tests move time
// themselves, and the wait for that work to settle.

/** @typedef {{ set(run: () => void, ms: number): unknown, clear(handle: unknown): void }} Timers */

/** @type {Timers} */
export const realTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(/** @type {NodeJS.Timeout} */ (handle)),
};

/**
 * Resolves after the wait, or at once when the signal aborts.
 * @param {Timers} timers
 * @param {number} ms
 * @param {AbortSignal} signal
 * @returns {Promise<void>}
 */
export function pause(timers, ms, signal) {
  return new Promise((resolve) => {
    if (signal.aborted) {
      resolve();
      return;
    }
    const end = () => {
      timers.clear(handle);
      signal.removeEventListener('abort', end);
      resolve();
    };
    const handle = timers.set(end, ms);
    signal.addEventListener('abort', end, { once: true });
  });
}

/**
 * Resolves once a chain of work has stopped growing: the last link it read is still the last.
 * @param {() => Promise<unknown>} last the chain's last link as it is now
 */
export async function whenSettled(last) {
  let awaited;
  do {
    awaited = last();
    await awaited;
  } while (awaited !== last());
}
