// The signed-in account's things on Reddit, read and changed in one place: the walk through
// its listings, where a thing stands as Reddit shows it (gone, removed, another author's), the
// lookup by fullname, and the calls that delete and edit. Callers word the answers.
import { DELETED_AUTHOR, isMarked, toContentItem, toTraceItem, writtenBy } from './content-items.mjs';
import { HttpError } from './http-kit.mjs';
import { budgetFrom } from './outbound.mjs';
import { LOOKUP_LIMIT } from './reddit-api.mjs';
import { readListing } from './reddit-listing.mjs';
import { LINK_POST } from './reddit-refusals.mjs';

// What Reddit shows as the text of an item its moderators removed.
const REMOVED_TEXT = '[removed]';

/**
 * @typedef {import('./outbound.mjs').Budget} Budget
 * @typedef {import('./content-items.mjs').ContentItem} ContentItem
 * @typedef {{ where: string, sort?: string, t?: string }} Listing one of the account's listings
 * @typedef {{ items: ContentItem[], listed: number, after: string | null }} Page
 * @typedef {'missing' | 'gone' | 'not-author' | 'removed' | 'shown'} ThingState
 * @typedef {ReturnType<typeof readListing>} ListingPage
 * @typedef {import('../contract.mjs').Trace} Trace
 * @typedef {import('../contract.mjs').TraceChange} TraceChange
 */

/** The call that undoes each trace; Reddit answers {} whether or not it changed anything. */
/** @type {Record<TraceChange, (thingId: string) => [string, Record<string, string>]>} */
const UNDO_CALLS = {
  unvote: (thingId) => ['/api/vote', { id: thingId, dir: '0' }],
  unsave: (thingId) => ['/api/unsave', { id: thingId }],
  unhide: (thingId) => ['/api/unhide', { id: thingId }],
};

/**
 * Asks Reddit for a page by calling `send`; resolves to undefined when the walk was called off
 * meanwhile.
 * @callback Ask
 * @param {(budget: Budget) => Promise<ListingPage>} send
 * @returns {Promise<ListingPage | undefined>}
 */

/**
 * Where a thing stands on Reddit. Only the author "[deleted]" shows it gone: a thing left out
 * of a lookup proves nothing, and "[removed]" text under the account's name is a moderator's.
 * @param {Record<string, any> | undefined} thing its data as /api/info gave it
 * @param {string} username the signed-in account
 * @returns {ThingState}
 */
export function thingState(thing, username) {
  if (!thing) return 'missing';
  if (thing.author === DELETED_AUTHOR) return 'gone';
  if (!writtenBy({ data: thing }, username)) return 'not-author';
  return textOf(thing) === REMOVED_TEXT ? 'removed' : 'shown';
}

/**
 * A post's or comment's text as Reddit stores it.
 * @param {Record<string, any>} thing
 */
export function textOf(thing) {
  return String((String(thing.name).startsWith('t3_') ? thing.selftext : thing.body) ?? '');
}

/**
 * @param {{ api: import('./reddit-api.mjs').RedditApi, now?: () => number }} deps
 */
export function createRedditAccount({ api, now = Date.now }) {
  /**
   * Walks one of the account's listings from the newest, a page at a time, until Reddit ends
   * it or the caller stops.
   * @param {string} username
   * @param {Listing} listing
   * @param {{ pageSize: number, ask: Ask, ownOnly?: boolean, trace?: Trace }} options ownOnly: drop
   *   things another account wrote; trace: the listing is of this trace, its items traces
   * @returns {AsyncGenerator<Page>}
   */
  async function* walk(username, { where, sort, t }, { pageSize, ask, ownOnly = false, trace }) {
    const path = `/user/${encodeURIComponent(username)}/${where}`;
    /** @type {string | null} */
    let after = null;
    do {
      const query = { ...(sort ? { sort } : {}), ...(t ? { t } : {}), limit: String(pageSize), ...(after ? { after } : {}) };
      // Read inside the ask, so that an answer that cannot be read fails like any other.
      const page = await ask(async (budget) => readListing(await api.call('GET', path, { budget, asked: 'listing', query })));
      if (page === undefined) return;
      const { children, after: next } = page;
      /** @type {ContentItem[]} */
      const items = [];
      for (const child of children) {
        if (ownOnly && !writtenBy(child, username)) continue;
        const item = trace ? toTraceItem(child, trace, username) : toContentItem(child, username);
        if (item) items.push(item);
      }
      after = next;
      yield { items, listed: children.length, after };
    } while (after);
  }

  /**
   * Where one thing stands now.
   * @param {string} username
   * @param {string} thingId
   * @param {Budget} budget
   * @returns {Promise<ThingState>}
   */
  async function stateOf(username, thingId, budget) {
    return thingState((await api.lookUp([thingId], budget)).get(thingId)?.data, username);
  }

  /**
   * Looks things up by fullname, 100 to a call, and sorts them into the account's own, those
   * gone and another author's. A thing left out counts as gone here: it cannot be loaded. With
   * a trace, every thing that still carries it is an item, and the rest are gone.
   * @param {string} username
   * @param {string[]} ids fullnames, each once
   * @param {Trace} [trace]
   */
  async function lookUpItems(username, ids, trace) {
    const budget = budgetFrom(now());
    /** @type {ContentItem[]} */
    const items = [];
    /** @type {string[]} */
    const gone = [];
    /** @type {string[]} */
    const notYours = [];
    for (let start = 0; start < ids.length; start += LOOKUP_LIMIT) {
      const batch = ids.slice(start, start + LOOKUP_LIMIT);
      const found = await api.lookUp(batch, budget);
      for (const id of batch) {
        const child = found.get(id);
        if (trace) {
          const item = isMarked(child?.data, trace) ? toTraceItem(child, trace, username) : null;
          if (item) items.push(item);
          else gone.push(id);
          continue;
        }
        const state = thingState(child?.data, username);
        const item = state === 'missing' || state === 'gone' ? null : toContentItem(child, username);
        if (!item) gone.push(id);
        else if (state === 'not-author') notYours.push(id);
        else items.push(item);
      }
    }
    return { items, gone, notYours };
  }

  /**
   * Asks Reddit to delete a thing. Reddit answers with an empty object whether or not it
   * deleted anything, so only a read-back tells.
   * @param {string} thingId
   * @param {Budget} budget
   */
  async function remove(thingId, budget) {
    await api.call('POST', '/api/del', { budget, asked: 'delete', form: { id: thingId } });
  }

  /**
   * Whether the thing is the account's own link post; false when that cannot be told.
   * @param {string} username
   * @param {string} thingId
   * @param {Budget} budget
   */
  async function isOwnLinkPost(username, thingId, budget) {
    if (!thingId.startsWith('t3_')) return false;
    try {
      const thing = (await api.lookUp([thingId], budget)).get(thingId)?.data;
      return thing?.is_self === false && thing.author === username;
    } catch {
      return false;
    }
  }

  /**
   * Replaces a thing's text; resolves once Reddit names the thing in its answer.
   * @param {string} username
   * @param {string} thingId
   * @param {string} text
   * @param {Budget} budget
   */
  async function edit(username, thingId, text, budget) {
    let answer;
    try {
      answer = /** @type {Record<string, any>} */ (await api.call('POST', '/api/editusertext', {
        budget,
        asked: 'edit',
        form: { api_type: 'json', thing_id: thingId, text },
      }));
    } catch (error) {
      // Reddit refuses to edit a link post with a bare 403, the same as for someone else's post.
      if (error instanceof HttpError && error.status === 403 && error.code === 'refused' && await isOwnLinkPost(username, thingId, budget)) {
        throw new HttpError(409, LINK_POST, 'refused');
      }
      throw error;
    }
    const things = answer?.json?.data?.things;
    if (!Array.isArray(things) || !things.some((thing) => thing?.data?.name === thingId)) {
      throw new HttpError(502, 'Reddit did not confirm the edit, so Veldane cannot tell whether it happened.');
    }
  }

  /**
   * Asks Reddit to undo a vote, a save or a hide; only a read-back tells whether it did.
   * @param {TraceChange} change
   * @param {string} thingId
   * @param {Budget} budget
   */
  async function undo(change, thingId, budget) {
    const [path, form] = UNDO_CALLS[change](thingId);
    await api.call('POST', path, { budget, asked: change, form });
  }

  return { walk, stateOf, lookUpItems, remove, edit, undo };
}

/** @typedef {ReturnType<typeof createRedditAccount>} RedditAccount */
