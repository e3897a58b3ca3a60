// The signed-in account's deletes that Reddit acknowledged but Veldane has not yet seen gone.
// Reddit answers a delete with {} whether or not it deleted anything, so every delete is read
// back, up to 100 in one /api/info call: when 100 wait, when deletes pause, and when the app
// asks. One batch runs at a time; a read-back that fails leaves its ids waiting and is tried
// again later, never taken for a success.
import { DELETED_AUTHOR } from './content-items.mjs';
import { HttpError } from './http-kit.mjs';
import { budgetFrom } from './outbound.mjs';
import { LOOKUP_LIMIT } from './reddit-api.mjs';
import { NOT_AUTHOR } from './reddit-refusals.mjs';

const QUIET_MS = 3000;
const FIRST_BACK_OFF_MS = 2000;
const LAST_BACK_OFF_MS = 30_000;

export const UNCONFIRMED = 'Reddit accepted the delete, but Veldane could not check it, so it is not counted.';
export const STILL_SHOWN = 'Reddit still shows this item after Veldane deleted it twice, so it is not counted as deleted.';

/**
 * @typedef {{ deletedAgain: boolean }} Waiting
 * @typedef {{ confirmed: true } | { confirmed: false, message: string }} Settled
 * @typedef {{ confirmed: string[], waiting: string[], failed: { thingId: string, message: string }[] }} Confirmations
 * @typedef {{ set(run: () => void, ms: number): unknown, clear(handle: unknown): void }} Timers
 */

/** @type {Timers} */
const realTimers = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(/** @type {NodeJS.Timeout} */ (handle)),
};

/**
 * What Reddit's read-back says of an item that was deleted.
 * @param {Record<string, any> | undefined} thing the item as /api/info gave it
 * @param {string | null} username the signed-in account
 * @returns {'gone' | 'missing' | 'not-author' | 'shown'}
 */
export function readBackState(thing, username) {
  if (!thing) return 'missing';
  if (thing.author === DELETED_AUTHOR) return 'gone';
  return thing.author === username ? 'shown' : 'not-author';
}

/**
 * @param {{
 *   api: import('./reddit-api.mjs').RedditApi,
 *   session: import('./reddit-session.mjs').RedditSession,
 *   timers?: Timers,
 * }} deps
 */
export function createDeleteConfirmations({ api, session, timers = realTimers }) {
  /** @type {string | null} */
  let owner = null;
  /** @type {Map<string, Waiting>} */
  const waiting = new Map();
  // The waiting ids of the batch being read back: not counted towards the next batch.
  /** @type {Set<string>} */
  const reading = new Set();
  /** @type {Map<string, Settled>} */
  const settled = new Map();
  // Bumped when the set is forgotten, so a batch still running leaves no results behind.
  let generation = 0;
  let backOffMs = 0;
  /** @type {unknown} */
  let quietTimer = null;
  /** @type {unknown} */
  let backOffTimer = null;
  let backgroundQueued = false;
  /** @type {Promise<unknown>} */
  let tail = Promise.resolve();

  const pending = () => waiting.size - reading.size;

  function forget() {
    generation += 1;
    waiting.clear();
    reading.clear();
    settled.clear();
    if (quietTimer !== null) timers.clear(quietTimer);
    if (backOffTimer !== null) timers.clear(backOffTimer);
    quietTimer = null;
    backOffTimer = null;
    backOffMs = 0;
  }

  // The set belongs to one account; a sign-in to another starts it afresh.
  function claim() {
    const username = session.username();
    if (username === owner) return;
    forget();
    owner = username;
  }

  /**
   * Runs batches one after another, whoever starts them.
   * @template T
   * @param {() => Promise<T>} task
   * @returns {Promise<T>}
   */
  function exclusive(task) {
    const run = tail.then(task);
    tail = run.catch(() => undefined);
    return run;
  }

  /** @param {string} thingId @param {Settled} result */
  function settle(thingId, result) {
    waiting.delete(thingId);
    settled.set(thingId, result);
  }

  function backOff() {
    backOffMs = Math.min(Math.max(backOffMs * 2, FIRST_BACK_OFF_MS), LAST_BACK_OFF_MS);
    if (backOffTimer !== null) timers.clear(backOffTimer);
    backOffTimer = timers.set(() => {
      backOffTimer = null;
      runInBackground();
    }, backOffMs);
  }

  /**
   * Deletes an item Reddit still shows once more; it stays waiting for the next batch. A
   * refusal of the item settles it; any other failure leaves it to be read back as before.
   * @param {string} thingId
   * @param {Waiting} entry
   * @param {import('./outbound.mjs').Budget} budget
   */
  async function deleteAgain(thingId, entry, budget) {
    const started = generation;
    try {
      await api.call('POST', '/api/del', { budget, asked: 'delete', form: { id: thingId } });
      entry.deletedAgain = true;
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      if (error.code === 'refused' && started === generation) settle(thingId, { confirmed: false, message: error.message });
    }
  }

  /**
   * Reads one batch of waiting ids back.
   * @param {string[]} thingIds at most LOOKUP_LIMIT
   * @param {import('./outbound.mjs').Budget} budget
   * @returns {Promise<boolean>} false when the read-back could not run
   */
  async function readBack(thingIds, budget) {
    const started = generation;
    for (const thingId of thingIds) reading.add(thingId);
    /** @type {Map<string, Record<string, any>>} */
    let found;
    try {
      found = await api.lookUp(thingIds, budget);
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      if (started === generation) backOff();
      return false;
    } finally {
      if (started === generation) reading.clear();
    }
    if (started !== generation) return true;
    backOffMs = 0;
    for (const thingId of thingIds) {
      if (started !== generation) break;
      const entry = waiting.get(thingId);
      if (!entry) continue;
      const state = readBackState(found.get(thingId)?.data, owner);
      if (state === 'gone' || state === 'missing') settle(thingId, { confirmed: true });
      else if (state === 'not-author') settle(thingId, { confirmed: false, message: NOT_AUTHOR });
      else if (entry.deletedAgain) settle(thingId, { confirmed: false, message: STILL_SHOWN });
      else await deleteAgain(thingId, entry, budget);
    }
    return true;
  }

  function waitForQuiet() {
    if (quietTimer !== null) timers.clear(quietTimer);
    quietTimer = timers.set(() => {
      quietTimer = null;
      runInBackground();
    }, QUIET_MS);
  }

  // What waits after a batch (items deleted once more, a failed read-back) is read back
  // after the next pause, or sooner when a full batch gathers.
  function afterBackground() {
    if (pending() >= LOOKUP_LIMIT) runInBackground();
    else if (pending() > 0 && quietTimer === null) waitForQuiet();
  }

  function runInBackground() {
    if (backgroundQueued || backOffTimer !== null || pending() === 0) return;
    backgroundQueued = true;
    exclusive(async () => {
      backgroundQueued = false;
      claim();
      if (backOffTimer !== null) return;
      const thingIds = [...waiting.keys()].slice(0, LOOKUP_LIMIT);
      if (thingIds.length > 0) await readBack(thingIds, budgetFrom(Date.now()));
    }).then(afterBackground, (error) => console.error(error instanceof Error ? error.stack : error));
  }

  /** @param {string[]} thingIds @returns {Confirmations} */
  function answerFor(thingIds) {
    /** @type {Confirmations} */
    const answer = { confirmed: [], waiting: [], failed: [] };
    for (const thingId of thingIds) {
      const result = settled.get(thingId);
      if (!result) answer.waiting.push(thingId);
      else if (result.confirmed) answer.confirmed.push(thingId);
      else answer.failed.push({ thingId, message: result.message });
    }
    return answer;
  }

  return {
    /**
     * A delete Reddit has acknowledged, to be confirmed.
     * @param {string} thingId
     */
    add(thingId) {
      claim();
      settled.delete(thingId);
      waiting.set(thingId, { deletedAgain: false });
      if (pending() >= LOOKUP_LIMIT) runInBackground();
      waitForQuiet();
    },

    /**
     * Reads back, at once, the asked ids that wait or that this service does not know (it may
     * have been restarted since they were deleted), and says where each stands.
     * @param {string[]} thingIds
     * @param {import('./outbound.mjs').Budget} budget
     * @returns {Promise<Confirmations>}
     */
    async check(thingIds, budget) {
      claim();
      const asked = [...new Set(thingIds)];
      for (const thingId of asked) {
        if (!waiting.has(thingId) && !settled.has(thingId)) waiting.set(thingId, { deletedAgain: false });
      }
      // Each asked id is read back once here; one deleted again is checked by a later batch.
      // A batch with room left takes other waiting ids along: the call costs the same.
      /** @type {Set<string>} */
      const tried = new Set();
      let more = true;
      while (more) {
        more = await exclusive(async () => {
          const due = asked.filter((thingId) => waiting.has(thingId) && !tried.has(thingId)).slice(0, LOOKUP_LIMIT);
          if (due.length === 0) return false;
          const others = [...waiting.keys()].filter((thingId) => !tried.has(thingId) && !due.includes(thingId)).slice(0, LOOKUP_LIMIT - due.length);
          const batch = [...due, ...others];
          for (const thingId of batch) tried.add(thingId);
          return readBack(batch, budget);
        });
      }
      afterBackground();
      return answerFor(thingIds);
    },

    forget,

    /** Resolves once no batch runs or waits to run. */
    async idle() {
      let last;
      do {
        last = tail;
        await last;
      } while (last !== tail);
    },
  };
}

/** @typedef {ReturnType<typeof createDeleteConfirmations>} DeleteConfirmations */
