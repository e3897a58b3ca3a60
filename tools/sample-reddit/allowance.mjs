// Reddit's request allowance: a fixed number of API requests per window, reported on every
// answer through the X-Ratelimit headers; requests past it get a 429.

/**
 * `refuseFrom`, when above 0, answers that request of each window and every later one with a
 * 429 while the headers still report room, as Reddit does when its count runs ahead of the one
 * it reports; the window's renewal ends it.
 * @param {{ allowance: number, windowSeconds: number, refuseFrom?: number, now?: () => number }} options
 */
export function createAllowance({ allowance, windowSeconds, refuseFrom = 0, now = Date.now }) {
  const windowMs = windowSeconds * 1000;
  const origin = now();
  let windowIndex = 0;
  let used = 0;
  let rejected = 0;
  /** @type {number[]} requests admitted in each window so far */
  const perWindow = [0];

  function roll() {
    const index = Math.floor((now() - origin) / windowMs);
    if (index !== windowIndex) {
      windowIndex = index;
      used = 0;
      while (perWindow.length <= index) perWindow.push(0);
    }
  }

  return {
    /**
     * Counts one request; answers whether it is admitted and the headers to send.
     * @returns {{ admitted: boolean, headers: Record<string, string> }}
     */
    take() {
      roll();
      const admitted = used < allowance && !(refuseFrom > 0 && used + 1 >= refuseFrom);
      if (admitted) {
        used += 1;
        perWindow[windowIndex] += 1;
      } else {
        rejected += 1;
      }
      const resetSeconds = Math.ceil((origin + (windowIndex + 1) * windowMs - now()) / 1000);
      return {
        admitted,
        headers: {
          'x-ratelimit-used': String(used),
          'x-ratelimit-remaining': (allowance - used).toFixed(1),
          'x-ratelimit-reset': String(Math.max(resetSeconds, 0)),
        },
      };
    },
    /** Requests admitted per window and requests refused, for benchmarks and tests. */
    stats() {
      roll();
      return { perWindow: [...perWindow], rejected, allowance, windowSeconds };
    },
  };
}
