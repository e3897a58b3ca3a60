// Reaching the items Reddit's listings stop short of: the sweep through every listing, and
// the lookup of ids from Reddit's data export.
import { HttpError, sendJson } from '../http-kit.mjs';
import { lookUp } from '../lookup.mjs';
import { thingIdsFrom } from '../reddit-listing.mjs';
import { SIGN_IN_FIRST } from '../reddit-refusals.mjs';

/**
 * @param {{
 *   session: import('../reddit-session.mjs').RedditSession,
 *   api: import('../reddit-api.mjs').RedditApi,
 *   sweeps: import('../sweep.mjs').Sweeps,
 * }} deps
 */
export function wholeHistoryRoutes({ session, api, sweeps }) {
  function signedInUsername() {
    const username = session.username();
    if (!username) throw new HttpError(401, SIGN_IN_FIRST);
    return username;
  }

  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/reddit/sweep': ({ res }) => {
      const { started, state } = sweeps.start(signedInUsername());
      sendJson(res, started ? 202 : 200, state);
      return undefined;
    },

    'GET /api/reddit/sweep': () => {
      signedInUsername();
      return sweeps.state();
    },

    'POST /api/reddit/sweep/cancel': () => {
      signedInUsername();
      return sweeps.cancel();
    },

    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/reddit/items/lookup': async ({ body }) => {
      const ids = [...new Set(thingIdsFrom(body.thingIds))];
      return lookUp(api, signedInUsername(), ids);
    },
  };
}
