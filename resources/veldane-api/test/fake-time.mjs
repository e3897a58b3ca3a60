// A clock and its repeating timers for the history's work in the background, moved by the test.

/** A clock and a repeater that move only when the test moves them. */
export function fakeTime(start = '2026-03-01T00:00:00.000Z') {
  let now = Date.parse(start);
  /** @type {Map<number, { run: () => void, ms: number, due: number }>} */
  const repeating = new Map();
  let handles = 0;
  return {
    now: () => now,
    /** @type {import('../server/waiting-parts.mjs').Repeater} */
    repeater: {
      every(run, ms) {
        handles += 1;
        repeating.set(handles, { run, ms, due: now + ms });
        return handles;
      },
      clear: (handle) => { repeating.delete(Number(handle)); },
    },
    /** @param {number} ms */
    advance(ms) {
      const until = now + ms;
      for (let next = nextDue(); next !== null && next.due <= until; next = nextDue()) {
        now = next.due;
        next.due += next.ms;
        next.run();
      }
      now = until;
    },
    active: () => repeating.size,
  };
  function nextDue() {
    const timers = [...repeating.values()];
    return timers.length === 0 ? null : timers.reduce((a, b) => (b.due < a.due ? b : a));
  }
}

