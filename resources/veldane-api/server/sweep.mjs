// Reaches past the 1,000 items a Reddit listing stops at: the account's comments, posts and
// overview (both together, where Reddit is said to keep comments its comments listing no
// longer shows) are listed by every sort and time window Reddit offers, each of which reaches
// other items, and merged by fullname. A sweep runs in the background, one at a time and for one sign-in, paced
// like every other call; the interface follows its progress and may cancel it.
import { isPassingCode } from '../contract.mjs';
import { HttpError } from './http-kit.mjs';
import { jobBudget } from './outbound.mjs';
import { createRedditAccount } from './reddit-account.mjs';
import { pause, realTimers, whenSettled } from './timers.mjs';

const WINDOWS = ['hour', 'day', 'week', 'month', 'year', 'all'];
/** @typedef {{ where: 'comments' | 'submitted' | 'overview', sort: string, t?: string }} Listing */
/** @type {Listing[]} */
export const SWEEP_LISTINGS = /** @type {const} */ (['comments', 'submitted', 'overview']).flatMap((where) => [
  { where, sort: 'new' },
  { where, sort: 'hot' },
  ...WINDOWS.flatMap((t) => [{ where, sort: 'top', t }, { where, sort: 'controversial', t }]),
]);
const PAGE_SIZE = 100;
// Until a listing has ended, each is taken to run to Reddit's cap.
const CAP_PAGES = 10;
// Past Reddit's cap with room for things removed meanwhile: a listing still going is not ending.
const MAX_LISTING_PAGES = 12;
// A page that failed in passing is asked again after these waits, then the sweep stops.
const RETRY_WAITS_MS = [1000, 5000, 20_000];
// Reddit's own answer time is the quickest of the last few calls: the others waited their turn.
const LATENCY_SAMPLES = 10;
const REFUSED_LISTING = new Set(['refused', 'not_found']);

/**
 * @typedef {'idle' | 'running' | 'done' | 'cancelled' | 'failed'} SweepStateName
 * @typedef {object} SweepState
 * @property {SweepStateName} state
 * @property {number} found
 * @property {number} listingsDone
 * @property {number} listingsTotal
 * @property {number | null} remainingMs
 * @property {string} [message]
 * @property {import('./content-items.mjs').ContentItem[]} [items]
 */

/**
 * @param {string} username
 * @param {number} generation the sign-in it belongs to
 */
function createRun(username, generation) {
  return {
    username,
    generation,
    /** @type {SweepStateName} */
    state: 'running',
    /** @type {string | undefined} */
    message: undefined,
    /** @type {Map<string, import('./content-items.mjs').ContentItem>} */
    found: new Map(),
    /** @type {import('./content-items.mjs').ContentItem[] | undefined} */
    items: undefined,
    listingsDone: 0,
    pagesOfDoneListings: 0,
    pagesInListing: 0,
    refusedListings: 0,
    /** @type {string[]} listings ended before Reddit ended them */
    notes: [],
    /** @type {number[]} */
    callMs: [],
    stop: new AbortController(),
  };
}

/** @typedef {ReturnType<typeof createRun>} Run */

/** @type {Record<Listing['where'], string>} */
const LISTED = { comments: 'comments', submitted: 'posts', overview: 'posts and comments' };

/** @param {Listing} listing */
const repeatedNote = (listing) => `Reddit's listing of ${listing.sort} ${LISTED[listing.where]}`
  + `${listing.t ? ` (${listing.t})` : ''} repeated itself; Veldane moved on.`;

/** @param {number} count @param {string} text @param {string} [plural] */
const counted = (count, text, plural = `${text}s`) => `${count} ${count === 1 ? text : plural}`;

/**
 * @param {{
 *   session: import('./reddit-session.mjs').RedditSession,
 *   api: import('./reddit-api.mjs').RedditApi,
 *   now?: () => number,
 *   timers?: import('./timers.mjs').Timers,
 * }} deps
 */
export function createSweeps({ session, api, now = Date.now, timers = realTimers }) {
  const reddit = createRedditAccount({ api, now });
  /** @type {Run | null} */
  let current = null;
  // Walks follow one another, so a cancelled walk's last call is over before the next begins.
  /** @type {Promise<void>} */
  let lastWalk = Promise.resolve();

  /** The sweep of the present sign-in; one of an ended sign-in is dropped. */
  function present() {
    if (current && current.generation !== session.generation()) {
      current.stop.abort();
      current = null;
    }
    return current;
  }

  /** @param {Run} run */
  const live = (run) => present() === run && run.state === 'running';

  /**
   * @param {Run} run
   * @param {'done' | 'cancelled' | 'failed'} state
   * @param {string} [message]
   */
  function finish(run, state, message) {
    run.state = state;
    run.message = message;
    run.items = [...run.found.values()].sort((a, b) => b.createdAt.localeCompare(a.createdAt));
    run.stop.abort();
  }

  /** @param {Run} run @returns {number | null} */
  function remainingMs(run) {
    if (run.callMs.length === 0) return null;
    const listingsLeft = SWEEP_LISTINGS.length - run.listingsDone;
    const pagesPerListing = run.listingsDone > 0 ? run.pagesOfDoneListings / run.listingsDone : CAP_PAGES;
    const calls = Math.max(Math.round(listingsLeft * pagesPerListing) - run.pagesInListing, 1);
    return Math.round(api.timeFor(calls, Math.min(...run.callMs)));
  }

  /** @param {Run} run @returns {SweepState} */
  function view(run) {
    const message = [run.message, ...run.notes].filter(Boolean).join(' ');
    return {
      state: run.state,
      found: run.found.size,
      listingsDone: run.listingsDone,
      listingsTotal: SWEEP_LISTINGS.length,
      remainingMs: run.state === 'running' ? remainingMs(run) : null,
      ...(message ? { message } : {}),
      ...(run.items ? { items: run.items } : {}),
    };
  }

  /**
   * Sends a page's call, and again after a passing failure.
   * @param {Run} run
   * @template T
   * @param {(budget: import('./outbound.mjs').Budget) => Promise<T>} send
   * @returns {Promise<T | undefined>} undefined when the sweep ended while it waited to ask again
   */
  async function ask(run, send) {
    for (let attempt = 0; ; attempt += 1) {
      const askedAt = now();
      try {
        const answer = await send(jobBudget(askedAt));
        run.callMs = [...run.callMs.slice(1 - LATENCY_SAMPLES), now() - askedAt];
        return answer;
      } catch (error) {
        if (!(error instanceof HttpError) || !isPassingCode(error.code) || attempt >= RETRY_WAITS_MS.length) throw error;
        await pause(timers, RETRY_WAITS_MS[attempt], run.stop.signal);
        if (!live(run)) return undefined;
      }
    }
  }

  /**
   * Follows one listing to its end, keeping the account's own things.
   * @param {Run} run
   * @param {Listing} listing
   * @returns {Promise<boolean>} false when the sweep ended meanwhile
   */
  async function walkListing(run, listing) {
    const followed = new Set();
    run.pagesInListing = 0;
    const pages = reddit.walk(run.username, listing, { pageSize: PAGE_SIZE, ownOnly: true, ask: (send) => ask(run, send) });
    for await (const { items, after } of pages) {
      if (!live(run)) return false;
      run.pagesInListing += 1;
      for (const item of items) run.found.set(item.id, item);
      if (after !== null && (followed.has(after) || run.pagesInListing >= MAX_LISTING_PAGES)) {
        run.notes.push(repeatedNote(listing));
        return true;
      }
      if (after !== null) followed.add(after);
    }
    return live(run);
  }

  /** @param {Run} run */
  async function walk(run) {
    for (const listing of SWEEP_LISTINGS) {
      if (!live(run)) return;
      try {
        if (!(await walkListing(run, listing))) return;
      } catch (error) {
        if (!(error instanceof HttpError && REFUSED_LISTING.has(error.code))) throw error;
        // One listing Reddit will not give does not stop the others.
        run.refusedListings += 1;
      }
      run.listingsDone += 1;
      run.pagesOfDoneListings += run.pagesInListing;
    }
    if (!live(run)) return;
    finish(run, 'done', run.refusedListings > 0
      ? `Reddit refused ${counted(run.refusedListings, 'listing')} of ${SWEEP_LISTINGS.length}, so some older items may still be missing.`
      : undefined);
  }

  /** @param {Run} run */
  async function walkToEnd(run) {
    try {
      await walk(run);
    } catch (error) {
      if (!(error instanceof HttpError)) console.error(error instanceof Error ? error.stack : error);
      const reason = error instanceof HttpError ? error.message : 'Veldane ran into an unexpected problem.';
      if (live(run)) finish(run, 'failed', `Searching deeper stopped after ${run.listingsDone} of ${SWEEP_LISTINGS.length} listings. ${reason}`);
    }
  }

  /** @returns {SweepState} */
  function state() {
    const run = present();
    return run ? view(run) : { state: 'idle', found: 0, listingsDone: 0, listingsTotal: SWEEP_LISTINGS.length, remainingMs: null };
  }

  return {
    state,

    /**
     * Starts a sweep for the signed-in account unless one runs.
     * @param {string} username
     * @returns {{ started: boolean, state: SweepState }}
     */
    start(username) {
      const running = present();
      if (running?.state === 'running') return { started: false, state: view(running) };
      const run = createRun(username, session.generation());
      current = run;
      lastWalk = lastWalk.then(() => (live(run) ? walkToEnd(run) : undefined));
      return { started: true, state: view(run) };
    },

    /** Resolves once no sweep walks or waits to walk. */
    idle: () => whenSettled(() => lastWalk),

    /** Ends a running sweep, keeping what it found. @returns {SweepState} */
    cancel() {
      const run = present();
      if (run?.state === 'running') {
        finish(run, 'cancelled', `Searching deeper was cancelled after ${run.listingsDone} of ${SWEEP_LISTINGS.length} listings, with ${counted(run.found.size, 'item')} found.`);
      }
      return state();
    },
  };
}

/** @typedef {ReturnType<typeof createSweeps>} Sweeps */
