// The signed-in account's deletes and edits that Reddit acknowledged but Veldane has not yet
// seen take effect. Reddit acknowledges both whether or not it made the change, so every one
// is read back, up to 100 items of either kind in one /api/info call: when 100 wait, when
// changes pause, and when the app asks. One batch runs at a time; a read-back that fails
// leaves its changes waiting and is tried again later, never taken for a success. Only
// changes on the change record are read back or deleted once more.
import { HttpError } from './http-kit.mjs';
import { budgetFrom } from './outbound.mjs';
import { NOT_ON_RECORD, verdictFor } from './read-back.mjs';
import { createRedditAccount } from './reddit-account.mjs';
import { LOOKUP_LIMIT } from './reddit-api.mjs';
import { realTimers, whenSettled } from './timers.mjs';

const QUIET_MS = 3000;
const FIRST_BACK_OFF_MS = 2000;
const LAST_BACK_OFF_MS = 30_000;

export const UNCONFIRMED = 'Reddit accepted the delete, but Veldane could not check it, so it is not counted.';

/**
 * @typedef {import('./change-record.mjs').ChangeKind} ChangeKind
 * @typedef {import('./read-back.mjs').Entry} Entry
 * @typedef {import('./read-back.mjs').Settled} Settled
 * @typedef {{ confirmed: string[], waiting: string[], failed: { thingId: string, message: string }[] }} Confirmations
 * @typedef {import('./timers.mjs').Timers} Timers
 */

/** @param {ChangeKind} kind @param {string} thingId */
const keyOf = (kind, thingId) => `${kind} ${thingId}`;

/**
 * A change as the record or the route hands it over, waiting for its first read-back here.
 * @param {ChangeKind} kind
 * @param {string} thingId
 * @param {import('./change-record.mjs').ChangeOnRecord} recorded
 * @returns {Entry}
 */
function freshEntry(kind, thingId, { textHash, oldTextHash, deletedAgain }) {
  if (kind === 'delete') return { kind, thingId, deletedAgain, leftOut: 0 };
  if (kind === 'edit') return { kind, thingId, textHash, oldTextHash, leftOut: 0, oldShown: 0 };
  return { kind, thingId, leftOut: 0, stillSet: 0 };
}

/**
 * @param {{
 *   api: import('./reddit-api.mjs').RedditApi,
 *   session: import('./reddit-session.mjs').RedditSession,
 *   record: import('./change-record.mjs').ChangeRecord,
 *   timers?: Timers,
 *   now?: () => number,
 * }} deps
 */
export function createChangeConfirmations({ api, session, record, timers = realTimers, now = Date.now }) {
  const reddit = createRedditAccount({ api, now });
  /** @type {string | null} */
  let owner = null;
  /** @type {Map<string, Entry>} */
  const waiting = new Map();
  // The items of the batch being read back: not counted towards the next batch.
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

  /** The items with a change waiting and not being read back, each once. */
  function pendingItems() {
    /** @type {Set<string>} */
    const items = new Set();
    for (const entry of waiting.values()) if (!reading.has(entry.thingId)) items.add(entry.thingId);
    return items;
  }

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

  /** @param {Entry} entry @param {Settled} result */
  function settle(entry, result) {
    const key = keyOf(entry.kind, entry.thingId);
    waiting.delete(key);
    settled.set(key, result);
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
   * @param {import('./read-back.mjs').DeleteEntry} entry
   * @param {import('./outbound.mjs').Budget} budget
   */
  async function deleteAgain(entry, budget) {
    const started = generation;
    try {
      await reddit.remove(entry.thingId, budget);
      entry.deletedAgain = true;
      record.markDeletedAgain(String(owner), entry.thingId);
    } catch (error) {
      if (!(error instanceof HttpError)) throw error;
      if (error.code === 'refused' && started === generation) settle(entry, { confirmed: false, message: error.message });
    }
  }

  /**
   * Reads one batch of items back, for every change of theirs that waits.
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
    const batch = new Set(thingIds);
    for (const entry of [...waiting.values()].filter((candidate) => batch.has(candidate.thingId))) {
      if (started !== generation) break;
      const verdict = verdictFor(entry, found.get(entry.thingId)?.data, String(owner));
      if ('settled' in verdict) settle(entry, verdict.settled);
      else if ('deleteAgain' in verdict && entry.kind === 'delete') await deleteAgain(entry, budget);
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

  // What waits after a batch (items deleted once more, left out, a failed read-back) is read
  // back after the next pause, or sooner when a full batch gathers.
  function afterBackground() {
    const pending = pendingItems().size;
    if (pending >= LOOKUP_LIMIT) runInBackground();
    else if (pending > 0 && quietTimer === null) waitForQuiet();
  }

  function runInBackground() {
    if (backgroundQueued || backOffTimer !== null || pendingItems().size === 0) return;
    backgroundQueued = true;
    exclusive(async () => {
      backgroundQueued = false;
      claim();
      if (backOffTimer !== null) return;
      const thingIds = [...pendingItems()].slice(0, LOOKUP_LIMIT);
      if (thingIds.length > 0) await readBack(thingIds, budgetFrom(now()));
    }).then(afterBackground, (error) => console.error(error instanceof Error ? error.stack : error));
  }

  /**
   * Takes up the asked changes this service does not hold (it may have been restarted since
   * they were sent) from the record.
   * @param {ChangeKind} kind
   * @param {string[]} thingIds
   * @returns {Set<string>} the ids with no such change on record
   */
  function takeUpRecorded(kind, thingIds) {
    /** @type {Set<string>} */
    const unknown = new Set();
    for (const thingId of thingIds) {
      const key = keyOf(kind, thingId);
      if (waiting.has(key) || settled.has(key)) continue;
      const recorded = record.find(kind, String(owner), thingId);
      if (recorded) waiting.set(key, freshEntry(kind, thingId, recorded));
      else unknown.add(thingId);
    }
    return unknown;
  }

  /**
   * @param {ChangeKind} kind
   * @param {string[]} thingIds
   * @param {Set<string>} unknown
   * @returns {Confirmations}
   */
  function answerFor(kind, thingIds, unknown) {
    /** @type {Confirmations} */
    const answer = { confirmed: [], waiting: [], failed: [] };
    for (const thingId of thingIds) {
      const result = unknown.has(thingId) ? { confirmed: false, message: NOT_ON_RECORD[kind] } : settled.get(keyOf(kind, thingId));
      if (!result) answer.waiting.push(thingId);
      else if (result.confirmed) answer.confirmed.push(thingId);
      else answer.failed.push({ thingId, message: result.message });
    }
    return answer;
  }

  return {
    /**
     * A change Reddit has acknowledged, already on the record, to be confirmed. A delete
     * takes the place of a waiting edit of the same item: the delete's read-back is the proof.
     * @param {ChangeKind} kind
     * @param {string} thingId
     * @param {import('./change-record.mjs').RecordedChange} [recorded] an edit's text hashes
     */
    add(kind, thingId, recorded = { textHash: null, oldTextHash: null }) {
      claim();
      const key = keyOf(kind, thingId);
      settled.delete(key);
      if (kind === 'delete') waiting.delete(keyOf('edit', thingId));
      waiting.set(key, freshEntry(kind, thingId, { ...recorded, deletedAgain: false }));
      if (pendingItems().size >= LOOKUP_LIMIT) runInBackground();
      waitForQuiet();
    },

    /**
     * Reads back, at once, the asked changes that wait, and says where each stands.
     * @param {ChangeKind} kind
     * @param {string[]} thingIds
     * @param {import('./outbound.mjs').Budget} budget
     * @returns {Promise<Confirmations>}
     */
    async check(kind, thingIds, budget) {
      claim();
      const asked = [...new Set(thingIds)];
      const unknown = takeUpRecorded(kind, asked);
      // Each asked item is read back once here; one deleted again, left out or still showing
      // its old text is checked by a later batch. A batch with room left takes other waiting
      // items along: the call costs the same.
      /** @type {Set<string>} */
      const tried = new Set();
      let more = true;
      while (more) {
        more = await exclusive(async () => {
          const due = asked.filter((thingId) => waiting.has(keyOf(kind, thingId)) && !tried.has(thingId)).slice(0, LOOKUP_LIMIT);
          if (due.length === 0) return false;
          const others = [...pendingItems()].filter((thingId) => !tried.has(thingId) && !due.includes(thingId)).slice(0, LOOKUP_LIMIT - due.length);
          const batch = [...due, ...others];
          for (const thingId of batch) tried.add(thingId);
          return readBack(batch, budget);
        });
      }
      afterBackground();
      return answerFor(kind, thingIds, unknown);
    },

    forget,

    /** Resolves once no batch runs or waits to run. */
    idle: () => whenSettled(() => tail),
  };
}

/** @typedef {ReturnType<typeof createChangeConfirmations>} ChangeConfirmations */
