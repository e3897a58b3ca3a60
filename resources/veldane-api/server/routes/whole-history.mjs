// Reaching the items Reddit's listings stop short of: the sweep through every listing, and
// the lookup of ids from Reddit's data export.
import { isTrace } from '../../contract.mjs';
import { HttpError, sendJson } from '../http-kit.mjs';
import { createRedditAccount } from '../reddit-account.mjs';
import { thingIdsFrom } from '../reddit-listing.mjs';

/**
 * @param {{
 *   session: import('../reddit-session.mjs').RedditSession,
 *   api: import('../reddit-api.mjs').RedditApi,
 *   sweeps: import('../sweep.mjs').Sweeps,
 *   now?: () => number,
 * }} deps
 */
export function wholeHistoryRoutes({ session, api, sweeps, now = Date.now }) {
  const reddit = createRedditAccount({ api, now });
  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/reddit/sweep': ({ res }) => {
      const { started, state } = sweeps.start(session.requireSignIn());
      sendJson(res, started ? 202 : 200, state);
      return undefined;
    },

    'GET /api/reddit/sweep': () => {
      session.requireSignIn();
      return sweeps.state();
    },

    'POST /api/reddit/sweep/cancel': () => {
      session.requireSignIn();
      return sweeps.cancel();
    },

    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/reddit/items/lookup': async ({ body }) => {
      const ids = [...new Set(thingIdsFrom(body.thingIds))];
      if (body.trace !== undefined && !isTrace(body.trace)) throw new HttpError(400, 'The trace must be upvoted, downvoted, saved or hidden when given.');
      return reddit.lookUpItems(session.requireSignIn(), ids, body.trace);
    },
  };
}
