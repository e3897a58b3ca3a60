// The signed-in Reddit account: its refresh token (kept by the token store) and a short-lived
// access token in memory, renewed before it expires.
import { HttpError } from './http-kit.mjs';
import { fetchWithin, parseRedditJson } from './outbound.mjs';
import { RATE_LIMITED, SIGN_IN_AGAIN, SIGN_IN_FIRST, readObject, redditTrouble } from './reddit-refusals.mjs';

// Renew this long before Reddit says the access token expires.
const RENEW_EARLY_MS = 60_000;
// The errors with which Reddit refuses the grant or the app itself; only these end a sign-in.
const GRANT_REFUSALS = new Set(['invalid_grant', 'invalid_client', 'unauthorized_client']);

/**
 * @typedef {{ accessToken: string, refreshToken: string, expiresIn: number }} Grant
 */

/**
 * @param {{
 *   settings: import('./settings.mjs').Settings,
 *   store: import('./token-store.mjs').TokenStore,
 *   fetchImpl?: typeof fetch,
 *   now?: () => number,
 * }} deps
 */
export function createRedditSession({ settings, store, fetchImpl = fetch, now = Date.now }) {
  let stored = store.load();
  /** @type {{ token: string, expiresAt: number } | null} */
  let access = null;
  /** @type {Promise<string> | null} */
  let renewing = null;
  // Counts sign-ins and sign-outs, so that work begun for one sign-in can tell it has ended.
  let generation = 0;

  /**
   * @param {Record<string, string>} fields
   * @param {number} deadline
   * @param {string} path
   */
  async function postToAuth(path, fields, deadline) {
    const basic = Buffer.from(`${settings.clientId}:`).toString('base64');
    return fetchWithin(fetchImpl, `${settings.authBase}${path}`, {
      method: 'POST',
      headers: {
        authorization: `Basic ${basic}`,
        'content-type': 'application/x-www-form-urlencoded',
        'user-agent': settings.userAgent,
      },
      body: new URLSearchParams(fields).toString(),
    }, deadline, now);
  }

  /**
   * Reddit answers a refused grant with an error field, sometimes inside a 200, and a refused
   * app with a 401. Anything else (a rate limit, a fault) leaves the grant as it was.
   * @param {Record<string, string>} fields
   * @param {number} deadline
   * @returns {Promise<Record<string, any> | null>} null when Reddit refused the grant
   */
  async function tokenRequest(fields, deadline) {
    const { response, body } = await postToAuth('/api/v1/access_token', fields, deadline);
    if (response.status >= 500) throw redditTrouble(response.status);
    const answer = response.ok ? /** @type {Record<string, any>} */ (parseRedditJson(body) ?? {}) : readObject(body);
    if (response.status === 401 || GRANT_REFUSALS.has(String(answer.error))) return null;
    if (response.status === 429) throw new HttpError(429, RATE_LIMITED);
    if (!response.ok) throw new HttpError(502, `Reddit could not renew the sign-in (status ${response.status}). Try again later.`, 'reddit_unavailable');
    if (typeof answer.access_token !== 'string') throw new HttpError(502, 'Reddit answered without a sign-in token. Try again later.', 'reddit_unavailable');
    return answer;
  }

  /** @param {number} deadline */
  async function renew(deadline) {
    if (!stored) throw new HttpError(401, SIGN_IN_FIRST);
    const answer = await tokenRequest({ grant_type: 'refresh_token', refresh_token: stored.refreshToken }, deadline);
    if (!answer) {
      forget();
      throw new HttpError(401, SIGN_IN_AGAIN);
    }
    access = { token: answer.access_token, expiresAt: now() + Number(answer.expires_in ?? 3600) * 1000 };
    return access.token;
  }

  /** @param {string} refreshToken @param {number} deadline @returns {Promise<boolean>} */
  async function revoke(refreshToken, deadline) {
    try {
      const { response } = await postToAuth('/api/v1/revoke_token', { token: refreshToken, token_type_hint: 'refresh_token' }, deadline);
      return response.ok;
    } catch {
      return false;
    }
  }

  function forget() {
    generation += 1;
    stored = null;
    access = null;
    store.clear();
  }

  return {
    connected: () => stored !== null,
    /** Changes whenever the sign-in does. */
    generation: () => generation,
    username: () => stored?.username ?? null,

    /** The signed-in account's name, for work that needs a sign-in and nothing more. */
    requireSignIn() {
      if (!stored) throw new HttpError(401, SIGN_IN_FIRST);
      return stored.username;
    },

    note: () => store.note(),

    /**
     * @param {string} code
     * @param {string} redirectUri
     * @param {number} deadline
     * @returns {Promise<Grant | null>} null when Reddit refused the code
     */
    async exchangeCode(code, redirectUri, deadline) {
      const answer = await tokenRequest({ grant_type: 'authorization_code', code, redirect_uri: redirectUri }, deadline);
      if (!answer || typeof answer.refresh_token !== 'string') return null;
      return { accessToken: answer.access_token, refreshToken: answer.refresh_token, expiresIn: Number(answer.expires_in ?? 3600) };
    },

    /**
     * Takes over a new sign-in; one it replaces is revoked so no forgotten grant stays valid.
     * @param {string} username
     * @param {Grant} grant
     */
    adopt(username, grant) {
      if (stored && stored.refreshToken !== grant.refreshToken) void revoke(stored.refreshToken, now() + 20_000);
      generation += 1;
      stored = { username, refreshToken: grant.refreshToken };
      store.save(stored);
      access = { token: grant.accessToken, expiresAt: now() + grant.expiresIn * 1000 };
    },

    /** @param {number} deadline @returns {Promise<string>} */
    async accessToken(deadline) {
      if (!stored) throw new HttpError(401, SIGN_IN_FIRST);
      if (access && access.expiresAt - RENEW_EARLY_MS > now()) return access.token;
      renewing ??= renew(deadline).finally(() => { renewing = null; });
      return renewing;
    },

    /**
     * Revokes a grant that will not be used, so that no forgotten grant stays valid.
     * @param {Grant} grant
     */
    discard(grant) {
      void revoke(grant.refreshToken, now() + 20_000);
    },

    /** Reddit said the access token is no good; the next call renews it. */
    dropAccessToken() {
      access = null;
    },

    forget,

    /**
     * Revokes the sign-in at Reddit and forgets it here, even when Reddit cannot be reached.
     * @param {number} deadline
     * @returns {Promise<boolean>} whether Reddit confirmed the revocation
     */
    async disconnect(deadline) {
      const refreshToken = stored?.refreshToken;
      forget();
      return refreshToken ? revoke(refreshToken, deadline) : true;
    },
  };
}

/** @typedef {ReturnType<typeof createRedditSession>} RedditSession */
