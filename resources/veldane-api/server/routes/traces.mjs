// Undoing the signed-in account's votes, saves and hides, and confirming that Reddit did. Like
// a delete, each change is on the change record before it is sent and is read back later,
// in batches; a sign-in without the change's scope sends nothing.
import { CHANGE_SCOPES, POST_ID, THING_ID, TRACE_ACCESS_NEEDED } from '../../contract.mjs';
import { HttpError } from '../http-kit.mjs';
import { budgetFrom } from '../outbound.mjs';
import { createRedditAccount } from '../reddit-account.mjs';
import { NOT_A_THING_ID, thingIdsFrom } from '../reddit-listing.mjs';

/** @typedef {import('../../contract.mjs').TraceChange} TraceChange */

/** What each change takes: a post or comment, or for a hide a post alone. @type {Record<TraceChange, { form: RegExp, refusal: string }>} */
const TARGETS = {
  unvote: { form: THING_ID, refusal: NOT_A_THING_ID },
  unsave: { form: THING_ID, refusal: NOT_A_THING_ID },
  unhide: { form: POST_ID, refusal: 'The thingId must be a Reddit post id such as t3_abc123: only posts can be hidden.' },
};

/** @type {Record<TraceChange, string>} */
const SENT = {
  unvote: 'Reddit accepted the removal of the vote on',
  unsave: 'Reddit accepted the unsave of',
  unhide: 'Reddit accepted the unhide of',
};

/**
 * @param {{
 *   session: import('../reddit-session.mjs').RedditSession,
 *   api: import('../reddit-api.mjs').RedditApi,
 *   confirmations: import('../change-confirmations.mjs').ChangeConfirmations,
 *   record: import('../change-record.mjs').ChangeRecord,
 *   now?: () => number,
 * }} deps
 */
export function traceRoutes({ session, api, confirmations, record, now = Date.now }) {
  const reddit = createRedditAccount({ api, now });

  /** @param {TraceChange} change */
  function requireScope(change) {
    const username = session.requireSignIn();
    if (!session.scopes().includes(CHANGE_SCOPES[change])) throw new HttpError(403, TRACE_ACCESS_NEEDED, 'sign_in_again');
    return username;
  }

  /** @param {TraceChange} change @returns {Record<string, import('../http-kit.mjs').Handler>} */
  function routesOf(change) {
    return {
      [`POST /api/reddit/${change}`]: async ({ body }) => {
        const thingId = body.thingId;
        if (typeof thingId !== 'string' || !TARGETS[change].form.test(thingId)) throw new HttpError(400, TARGETS[change].refusal);
        const username = requireScope(change);
        const budget = budgetFrom(now());
        // On record before it is sent: confirmations read back only recorded changes.
        record.recordUndo(change, username, thingId);
        await reddit.undo(change, thingId, budget);
        confirmations.add(change, thingId);
        return { ok: true, thingId, verified: false, pending: true, message: `${SENT[change]} ${thingId}; Veldane is confirming it with Reddit.` };
      },
      [`POST /api/reddit/${change}/confirmations`]: async ({ body }) => {
        const thingIds = thingIdsFrom(body.thingIds);
        session.requireSignIn();
        return confirmations.check(change, thingIds, budgetFrom(now()));
      },
    };
  }

  return { ...routesOf('unvote'), ...routesOf('unsave'), ...routesOf('unhide') };
}
