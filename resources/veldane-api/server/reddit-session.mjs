// The signed-in Reddit account: its refresh token (kept by the token store) and a short-lived
// access token in memory, renewed before it expires.
import { HttpError } from './http-kit.mjs';
import { fetchWithin, parseRedditJson } from './outbound.mjs';
import { RATE_LIMITED, SIGN_IN_AGAIN, SIGN_IN_FIRST, readObject, redditTrouble } from './reddit-refusals.mjs';

// Renew this long before Reddit says the access token expires.
const RENEW_EARLY_MS = 60_000;
// The errors with which Reddit refuses the app itself rather than one grant.
const APP_REFUSALS = new Set(['invalid_client', 'unauthorized_client']);

/**
 * @typedef {{ accessToken: string, refreshToken: string, expiresIn: number, scopes: string[], hidesMature?: boolean }} Grant
 * @typedef {'app' | 'grant'} Refusal what Reddit refused: the app, or this code or refresh token
 */

/**
 * The scopes a token answer says Reddit granted.
 * @param {unknown} scope
 */
const scopesFrom = (scope) => (typeof scope === 'string' ? scope.split(/[\s,]+/).filter(Boolean) : []);

/**
 * @param {{
 *   settings: import('./settings.mjs').Settings,
 *   clientId: () => string,
 *   store: import('./token-store.mjs').TokenStore,
 *   fetchImpl?: typeof fetch,
 *   now?: () => number,
 * }} deps
 */
export function createRedditSession({ settings, clientId, store, fetchImpl = fetch, now = Date.now }) {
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
   * @param {string} [app] the client id to ask as; the one in use when not given
   */
  async function postToAuth(path, fields, deadline, app = clientId()) {
    const basic = Buffer.from(`${app}:`).toString('base64');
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
   * Reddit refuses a grant with an error field, sometimes inside a 200; a revoked refresh token
   * with a bare 400 ({"error": 400}); an app it does not accept with invalid_client or
   * unauthorized_client, or a 401 on the code exchange. A rate limit, a server fault, no answer
   * or an unreadable one leave the grant as it was.
   * @param {Record<string, string>} fields
   * @param {number} deadline
   * @returns {Promise<{ answer: Record<string, any> } | { refused: Refusal }>}
   */
  async function tokenRequest(fields, deadline) {
    const { response, body } = await postToAuth('/api/v1/access_token', fields, deadline);
    if (response.status >= 500) throw redditTrouble(response.status);
    if (response.status === 429) throw new HttpError(429, RATE_LIMITED);
    const answer = response.ok ? /** @type {Record<string, any>} */ (parseRedditJson(body) ?? {}) : readObject(body);
    const error = answer.error === undefined ? '' : String(answer.error);
    if (APP_REFUSALS.has(error) || (response.status === 401 && fields.grant_type === 'authorization_code')) return { refused: 'app' };
    if (!response.ok || error) return { refused: 'grant' };
    if (typeof answer.access_token !== 'string') throw new HttpError(502, 'Reddit answered without a sign-in token. Try again later.', 'reddit_unavailable');
    return { answer };
  }

  /** @param {number} deadline */
  async function renew(deadline) {
    if (!stored) throw new HttpError(401, SIGN_IN_FIRST);
    const renewed = await tokenRequest({ grant_type: 'refresh_token', refresh_token: stored.refreshToken }, deadline);
    if ('refused' in renewed) {
      forget();
      throw new HttpError(401, SIGN_IN_AGAIN);
    }
    const { answer } = renewed;
    access = { token: answer.access_token, expiresAt: now() + Number(answer.expires_in ?? 3600) * 1000 };
    // A sign-in kept from before its scopes were recorded learns them at its first renewal.
    const scopes = scopesFrom(answer.scope);
    if (stored && scopes.length > 0 && scopes.join(' ') !== stored.scopes?.join(' ')) {
      stored = { ...stored, scopes };
      store.save(stored);
    }
    return access.token;
  }

  /**
   * @param {string} refreshToken
   * @param {number} deadline
   * @param {string} [app] the app that made the grant
   * @returns {Promise<boolean>}
   */
  async function revoke(refreshToken, deadline, app) {
    try {
      const { response } = await postToAuth('/api/v1/revoke_token', { token: refreshToken, token_type_hint: 'refresh_token' }, deadline, app);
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
    /** The scopes Reddit granted this sign-in; none known for one kept from before they were recorded. */
    scopes: () => stored?.scopes ?? [],
    /** The account's Reddit settings hid mature content when it signed in. */
    hidesMature: () => stored?.hidesMature === true,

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
     * @returns {Promise<{ grant: Grant } | { refused: Refusal }>}
     */
    async exchangeCode(code, redirectUri, deadline) {
      const exchanged = await tokenRequest({ grant_type: 'authorization_code', code, redirect_uri: redirectUri }, deadline);
      if ('refused' in exchanged) return exchanged;
      const { answer } = exchanged;
      if (typeof answer.refresh_token !== 'string') return { refused: 'grant' };
      return {
        grant: { accessToken: answer.access_token, refreshToken: answer.refresh_token, expiresIn: Number(answer.expires_in ?? 3600), scopes: scopesFrom(answer.scope) },
      };
    },

    /**
     * Takes over a new sign-in; one it replaces is revoked so no forgotten grant stays valid.
     * @param {string} username
     * @param {Grant} grant
     */
    adopt(username, grant) {
      if (stored && stored.refreshToken !== grant.refreshToken) void revoke(stored.refreshToken, now() + 20_000);
      generation += 1;
      stored = { username, refreshToken: grant.refreshToken, scopes: grant.scopes, ...(grant.hidesMature && { hidesMature: true }) };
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
      const app = clientId();
      forget();
      return refreshToken ? revoke(refreshToken, deadline, app) : true;
    },

    /**
     * Keeps sign-ins from now on in this store (another app's); the caller has signed out.
     * @param {import('./token-store.mjs').TokenStore} next
     */
    useStore(next) {
      generation += 1;
      store = next;
      stored = store.load();
      access = null;
    },
  };
}

/** @typedef {ReturnType<typeof createRedditSession>} RedditSession */
