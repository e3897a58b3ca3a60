// Spreads Reddit calls over the allowance that Reddit reports in its X-Ratelimit headers, so
// the allowance is used evenly and never runs out; a call that would have to wait past its
// deadline is refused instead of started late.

// Reddit's reset is in whole seconds; a little slack keeps the first call of a window after it.
const RESET_SLACK_MS = 100;
// Reddit renews its allowance every ten minutes; the pacer learns the window as it renews.
const DEFAULT_WINDOW_MS = 600_000;
// Within one window Reddit's reset moves only by its rounding to whole seconds.
const NEW_WINDOW_JUMP_MS = 2000;

/**
 * @typedef {{ remaining: number, resetAt: number, used: number }} Allowance resetAt in ms
 * @typedef {{ remaining: number, resetAt: string, used: number }} AllowanceView
 */

/**
 * @param {{ get(name: string): string | null }} headers
 * @param {number} receivedAt
 * @returns {Allowance | null}
 */
export function readAllowance(headers, receivedAt) {
  const remaining = Number.parseFloat(headers.get('x-ratelimit-remaining') ?? '');
  const reset = Number.parseFloat(headers.get('x-ratelimit-reset') ?? '');
  const used = Number.parseFloat(headers.get('x-ratelimit-used') ?? '');
  if (!Number.isFinite(remaining) || !Number.isFinite(reset)) return null;
  return { remaining: Math.floor(remaining), resetAt: receivedAt + reset * 1000, used: Number.isFinite(used) ? used : 0 };
}

/**
 * When a 429's Retry-After lets calls start again: whole seconds or an HTTP date.
 * @param {{ get(name: string): string | null }} headers
 * @param {number} receivedAt
 * @returns {number | null} ms since the epoch
 */
export function readRetryAfter(headers, receivedAt) {
  const value = (headers.get('retry-after') ?? '').trim();
  if (/^\d+$/.test(value)) return receivedAt + Number(value) * 1000;
  const date = Date.parse(value);
  return Number.isFinite(date) ? Math.max(date, receivedAt) : null;
}

/**
 * When a call may start, no earlier than `earliest`, given the allowance; and the gap to
 * leave before the call after it.
 * @param {Allowance | null} allowance
 * @param {number} earliest
 */
function slotAfter(allowance, earliest) {
  const at = earliest;
  if (!allowance || at >= allowance.resetAt) return { at, gap: 0 };
  if (allowance.remaining <= 0) return { at: Math.max(at, allowance.resetAt + RESET_SLACK_MS), gap: 0 };
  // The first half of a window's allowance may go at once, so a whole listing loads
  // without waiting; the second half is spread over what is left of the window.
  if (allowance.remaining > allowance.used) return { at, gap: 0 };
  // n calls in n + 1 gaps, so the last one lands before the reset, which Reddit rounds up.
  return { at, gap: (allowance.resetAt - at) / (allowance.remaining + 1) };
}

/**
 * @param {{ now?: () => number, sleep?: (ms: number) => Promise<void> }} [clock]
 */
export function createPacer({ now = Date.now, sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms)) } = {}) {
  /** @type {Allowance | null} */
  let allowance = null;
  let nextStart = 0;
  /** @type {number | null} */
  let windowMs = null;

  return {
    /**
     * Waits for this call's turn. Returns false, without taking a turn, when the turn
     * would come after the deadline.
     * @param {number} deadline ms since the epoch
     */
    async take(deadline) {
      const slot = slotAfter(allowance, Math.max(now(), nextStart));
      if (slot.at > deadline) return false;
      nextStart = slot.at + slot.gap;
      if (allowance && slot.at < allowance.resetAt) {
        allowance.remaining -= 1;
        allowance.used += 1;
      }
      const wait = slot.at - now();
      if (wait > 0) await sleep(wait);
      return true;
    },
    /** How long until a call could start, in ms: 0 when one could start now. */
    waitMs() {
      return Math.max(0, slotAfter(allowance, Math.max(now(), nextStart)).at - now());
    },
    /** @param {Allowance | null} reported */
    update(reported) {
      if (!reported) return;
      const jump = allowance ? reported.resetAt - allowance.resetAt : 0;
      // A gap of several windows between calls looks like one long window; the shortest wins.
      if (jump > NEW_WINDOW_JUMP_MS) windowMs = Math.min(windowMs ?? jump, jump);
      allowance = reported;
    },
    /**
     * How long `calls` more calls take, one after the other, at the allowance as last
     * reported, renewed in full each window.
     * @param {number} calls
     * @param {number} callMs how long Reddit takes to answer one
     */
    estimate(calls, callMs) {
      const start = now();
      const window = windowMs ?? DEFAULT_WINDOW_MS;
      const size = allowance ? allowance.remaining + allowance.used : 0;
      let simulated = allowance ? { ...allowance } : null;
      let next = nextStart;
      let time = start;
      for (let call = 0; call < calls; call += 1) {
        const slot = slotAfter(simulated, Math.max(time, next));
        next = slot.at + slot.gap;
        if (simulated) {
          while (slot.at >= simulated.resetAt) simulated = { remaining: size, used: 0, resetAt: simulated.resetAt + window };
          simulated.remaining -= 1;
          simulated.used += 1;
        }
        time = slot.at + callMs;
      }
      return time - start;
    },
    /**
     * After a 429: nothing more until Reddit's Retry-After, else until the window renews.
     * @param {Allowance | null} reported
     * @param {number | null} [retryAt] from Retry-After
     */
    exhaust(reported, retryAt = null) {
      allowance = { remaining: 0, resetAt: retryAt ?? reported?.resetAt ?? now() + 60_000, used: reported?.used ?? allowance?.used ?? 0 };
    },
    /** @returns {AllowanceView | null} */
    view() {
      if (!allowance) return null;
      return { remaining: Math.max(allowance.remaining, 0), resetAt: new Date(allowance.resetAt).toISOString(), used: allowance.used };
    },
  };
}
