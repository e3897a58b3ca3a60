// The signed-in account's Reddit work: status, listing, edit, delete, their confirmations
// and disconnect.
import { TRACES, grantsTraces, isTrace } from '../../contract.mjs';
import { HttpError, queryInteger } from '../http-kit.mjs';
import { UNCONFIRMED } from '../change-confirmations.mjs';
import { REMOVED_NOT_DELETED, STILL_THERE } from '../read-back.mjs';
import { createRedditAccount } from '../reddit-account.mjs';
import { runOfChange } from '../open-runs.mjs';
import { budgetFrom } from '../outbound.mjs';
import { endedAtCap, thingIdFrom, thingIdsFrom } from '../reddit-listing.mjs';
import { NOT_AUTHOR, SIGN_IN_FIRST } from '../reddit-refusals.mjs';
import { REDDIT_LIMITS, STORED_FACTOR } from '../text-limits.mjs';
import { MEMORY_ONLY_NOTE, NO_DEFAULT_COLLECTION_NOTE } from '../token-store.mjs';

/** The account's listing of each type: its own posts and comments, and each of its traces. */
/** @type {Record<string, string>} */
const LISTINGS = { all: 'overview', post: 'submitted', comment: 'comments', ...Object.fromEntries(TRACES.map((trace) => [trace, trace])) };
// A self post's limit; comments allow less and Reddit says so.
const MAX_TEXT_LENGTH = REDDIT_LIMITS.post;
// Reddit's stored form of a text Reddit accepted: entities and emoji make it longer.
const MAX_OLD_TEXT_LENGTH = STORED_FACTOR * REDDIT_LIMITS.post;

/**
 * @typedef {object} RedditDeps
 * @property {import('../reddit-session.mjs').RedditSession} session
 * @property {import('../reddit-api.mjs').RedditApi} api
 * @property {import('../accounts.mjs').AccountView} accounts
 * @property {import('../change-confirmations.mjs').ChangeConfirmations} confirmations
 * @property {import('../change-record.mjs').ChangeRecord} record
 */

/**
 * Whether the change is confirmed later (true) or before the answer (false).
 * @param {unknown} value
 */
function confirmLaterFrom(value) {
  if (value === undefined) return false;
  if (value !== 'later') throw new HttpError(400, 'The confirm member must be "later" when given.');
  return true;
}

/** @param {unknown} value */
function replacementFrom(value) {
  if (typeof value !== 'string' || value.trim() === '') throw new HttpError(400, 'The text must be the replacement text.');
  if (value.length > MAX_TEXT_LENGTH) throw new HttpError(400, `The text must be at most ${MAX_TEXT_LENGTH} characters.`);
  return value;
}

/**
 * The text an edit replaces, as Reddit stores it, when the caller gives it.
 * @param {unknown} value
 * @returns {string | undefined}
 */
function oldTextFrom(value) {
  if (value === undefined) return undefined;
  if (typeof value !== 'string' || value.length > MAX_OLD_TEXT_LENGTH) {
    throw new HttpError(400, `The oldText must be the item's text as loaded, at most ${MAX_OLD_TEXT_LENGTH} characters.`);
  }
  return value;
}

/**
 * @param {import('../content-items.mjs').ContentItem[]} items the pages that arrived
 * @param {HttpError} error what stopped the next page
 */
function partialListing(items, error) {
  const message = error.status === 504
    ? `Reddit was slow, so only the newest ${items.length} items were loaded. Load again for the rest.`
    : `Only the newest ${items.length} items were loaded. ${error.message}`;
  return { items, complete: false, limitReached: false, message, reasonCode: error.code };
}

/**
 * The answer to a change Reddit took, to be confirmed with Reddit later.
 * @param {'delete' | 'edit'} kind
 * @param {string} thingId
 */
function pendingAnswer(kind, thingId) {
  return {
    ok: true,
    thingId,
    verified: false,
    pending: true,
    message: `Reddit accepted the ${kind} of ${thingId}; Veldane is confirming it with Reddit.`,
  };
}

/** @param {RedditDeps & { now?: () => number }} deps */
export function redditRoutes({ session, api, accounts, confirmations, record, now = Date.now }) {
  const reddit = createRedditAccount({ api, now });

  // Only the listing needs the account view; edit and delete ask the session alone, since the
  // view's history counts cost two queries per item.
  function signedInAccount() {
    const account = accounts.current();
    if (!account) throw new HttpError(401, SIGN_IN_FIRST);
    return account;
  }

  /**
   * @param {string} username
   * @param {{ type: string, limit: number, pages: number }} request
   */
  async function listItems(username, { type, limit, pages }) {
    const budget = budgetFrom(now());
    const items = [];
    let listed = 0;
    let read = 0;
    /** @type {string | null} */
    let after = null;
    try {
      const trace = isTrace(type) ? type : undefined;
      for await (const page of reddit.walk(username, { where: LISTINGS[type] }, { pageSize: limit, ask: (send) => send(budget), trace })) {
        items.push(...page.items);
        listed += page.listed;
        after = page.after;
        read += 1;
        if (read >= pages) break;
      }
    } catch (error) {
      // A later page failed: hand over what arrived and say why it is not all.
      if (read > 0 && error instanceof HttpError) return partialListing(items, error);
      throw error;
    }
    return { items, complete: after === null, limitReached: endedAtCap(listed, after) };
  }

  /**
   * Reads a deleted item back; only an item Reddit shows as deleted passes.
   * @param {string} username
   * @param {string} thingId
   * @param {import('../outbound.mjs').Budget} budget
   */
  async function confirmDeleted(username, thingId, budget) {
    let state;
    try {
      state = await reddit.stateOf(username, thingId, budget);
    } catch (error) {
      if (error instanceof HttpError) throw new HttpError(502, UNCONFIRMED, 'unconfirmed');
      throw error;
    }
    if (state === 'missing') throw new HttpError(404, 'Reddit could not find this item.');
    if (state === 'not-author') throw new HttpError(403, NOT_AUTHOR);
    if (state === 'removed') throw new HttpError(409, REMOVED_NOT_DELETED, 'refused');
    if (state === 'shown') throw new HttpError(502, STILL_THERE, 'still_there');
  }

  return {
    'GET /api/reddit/status': () => {
      const account = accounts.current();
      // Nobody signed in may only mean that the keyring holding the saved sign-in did not answer,
      // or that it has nowhere to keep one.
      const keyringUnavailable = account === null && session.note() === MEMORY_ONLY_NOTE;
      const keyringWithoutDefault = account === null && session.note() === NO_DEFAULT_COLLECTION_NOTE;
      return {
        connected: account !== null,
        username: account?.username ?? null,
        account,
        ...(account !== null && { canClearTraces: grantsTraces(session.scopes()) }),
        ...(account !== null && session.hidesMature() && { hidesMatureContent: true }),
        rateLimit: api.rateLimit(),
        ...(keyringUnavailable && { keyringUnavailable }),
        ...(keyringWithoutDefault && { keyringWithoutDefault }),
      };
    },

    /** @type {import('../http-kit.mjs').Handler} */
    'GET /api/reddit/items': async ({ url }) => {
      const type = url.searchParams.get('type') || 'all';
      if (!Object.hasOwn(LISTINGS, type)) throw new HttpError(400, `The type must be all, post, comment, ${TRACES.join(', ')}.`);
      const limit = queryInteger(url, 'limit', { min: 1, max: 100, fallback: 100 });
      const pages = queryInteger(url, 'pages', { min: 1, max: 10, fallback: 10 });
      const account = signedInAccount();
      const listing = await listItems(account.username, { type, limit, pages });
      return { ...listing, account, accountId: account.id };
    },

    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/reddit/edit': async ({ body }) => {
      const thingId = thingIdFrom(body.thingId);
      const text = replacementFrom(body.text);
      const oldText = oldTextFrom(body.oldText);
      const later = confirmLaterFrom(body.confirm);
      const of = runOfChange(body);
      const username = session.requireSignIn();
      const budget = budgetFrom(now());
      const recorded = record.recordEdit(username, thingId, text, oldText, of);
      await reddit.edit(username, thingId, text, budget);
      record.accepted(of, thingId, 'edit');
      if (!later) return { ok: true, thingId, message: `Edited ${thingId} on Reddit.` };
      confirmations.add('edit', thingId, recorded);
      return pendingAnswer('edit', thingId);
    },

    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/reddit/delete': async ({ body }) => {
      const thingId = thingIdFrom(body.thingId);
      const later = confirmLaterFrom(body.confirm);
      const of = runOfChange(body);
      const username = session.requireSignIn();
      const budget = budgetFrom(now());
      // On record before it is sent, with its run and copy: only recorded deletes are ever sent
      // again, and a run that never records itself is recorded from them.
      record.recordDelete(username, thingId, of);
      await reddit.remove(thingId, budget);
      record.accepted(of, thingId, 'delete');
      // Confirmed by a read-back: now, or with others in one batch.
      if (later) {
        confirmations.add('delete', thingId);
        return pendingAnswer('delete', thingId);
      }
      await confirmDeleted(username, thingId, budget);
      return { ok: true, thingId, verified: true, message: `Deleted ${thingId} on Reddit.` };
    },

    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/reddit/delete/confirmations': async ({ body }) => {
      const thingIds = thingIdsFrom(body.thingIds);
      session.requireSignIn();
      return confirmations.check('delete', thingIds, budgetFrom(now()));
    },

    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/reddit/edit/confirmations': async ({ body }) => {
      const thingIds = thingIdsFrom(body.thingIds);
      session.requireSignIn();
      return confirmations.check('edit', thingIds, budgetFrom(now()));
    },

    'POST /api/reddit/disconnect': async () => {
      confirmations.forget();
      const revoked = await session.disconnect(budgetFrom(now()).deadline);
      return {
        ok: true,
        connected: false,
        message: revoked
          ? 'Disconnected Reddit.'
          : 'Veldane forgot the Reddit sign-in, but Reddit could not be reached to revoke it; you can remove Veldane at https://www.reddit.com/prefs/apps.',
      };
    },
  };
}
