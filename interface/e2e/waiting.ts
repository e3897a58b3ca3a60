const WAIT_LIMIT_MS = 10_000;
const POLL_MS = 50;

/** The first defined answer of `read`, asked again every 50 ms for up to 10 s. */
export async function eventually<T>(read: () => T | undefined, failure: () => string): Promise<T> {
  const deadline = Date.now() + WAIT_LIMIT_MS;
  for (;;) {
    const value = read();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(failure());
    await new Promise((wake) => setTimeout(wake, POLL_MS));
  }
}
