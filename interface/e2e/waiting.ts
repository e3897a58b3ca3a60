const WAIT_LIMIT_MS = 10_000;
/** A limit for one step of a played window, well inside a journey's, so that the step that hung is named. */
export const STEP_LIMIT_MS = WAIT_LIMIT_MS;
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

/** What `work` gives, or a failure naming `what` once it has taken longer than `ms`. */
export async function withinLimit<T>(work: Promise<T>, what: string, ms = WAIT_LIMIT_MS): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const overdue = new Promise<never>((_, fail) => {
    timer = setTimeout(() => fail(new Error(`${what} took longer than ${ms / 1000} s.`)), ms);
  });
  try {
    return await Promise.race([work, overdue]);
  } finally {
    clearTimeout(timer);
  }
}
