// Reddit sign-in: the OAuth 2 code flow of an installed app with a loopback redirect. Each
// sign-in has its own random, single-use state that expires.
import { randomBytes } from 'node:crypto';
import { HttpError } from './http-kit.mjs';
import { budgetFrom } from './outbound.mjs';
import { REDDIT_APP_FILE } from './settings.mjs';

const SIGN_IN_LIFETIME_MS = 10 * 60 * 1000;
const SCOPES = 'identity history read edit';
const USERNAME = /^[A-Za-z0-9_-]{1,32}$/;
export const CALLBACK_PATH = '/api/auth/reddit/callback';
export const COMPLETE_PATH = '/api/auth/reddit/complete';

/**
 * @typedef {'window' | 'browser'} Way
 * @typedef {{ url: string, way: Way, expiresAt: number }} Pending
 * @typedef {{ result: 'connected' } | { result: 'error', message: string }} Outcome
 */

/** @param {import('./settings.mjs').Settings} settings */
export function notConfiguredMessage(settings) {
  const problem = settings.clientIdProblem ? `${settings.clientIdProblem} ` : '';
  return `${problem}Veldane has no Reddit app yet: create an installed app at https://www.reddit.com/prefs/apps with the redirect address http://127.0.0.1:${settings.port || 8787}${CALLBACK_PATH}, then put its client id in VELDANE_REDDIT_CLIENT_ID or in ${REDDIT_APP_FILE} (see the README).`;
}

/** @param {string | null} error */
function declineMessage(error) {
  return error === 'access_denied'
    ? 'You declined the Reddit sign-in, so Veldane is not connected.'
    : `Reddit did not complete the sign-in (${String(error).slice(0, 60)}).`;
}

/**
 * @param {{
 *   settings: import('./settings.mjs').Settings,
 *   session: import('./reddit-session.mjs').RedditSession,
 *   api: import('./reddit-api.mjs').RedditApi,
 *   serviceOrigin: () => string,
 *   now?: () => number,
 * }} deps
 */
export function createSignIn({ settings, session, api, serviceOrigin, now = Date.now }) {
  /** @type {Map<string, Pending>} */
  const pending = new Map();
  /** @type {Outcome | null} */
  let lastOutcome = null;

  const redirectUri = () => `${serviceOrigin()}${CALLBACK_PATH}`;

  function dropExpired() {
    for (const [state, entry] of pending) if (entry.expiresAt <= now()) pending.delete(state);
  }

  /**
   * Finishes the sign-in that the state names; the state must be known to get here.
   * @param {URLSearchParams} params
   * @returns {Promise<Outcome>}
   */
  async function complete(params) {
    if (params.get('error') || !params.get('code')) return { result: 'error', message: declineMessage(params.get('error')) };
    const budget = budgetFrom(now());
    /** @type {import('./reddit-session.mjs').Grant | null} */
    let grant = null;
    try {
      grant = await session.exchangeCode(params.get('code') ?? '', redirectUri(), budget.deadline);
      if (!grant) return { result: 'error', message: 'Reddit did not accept the sign-in. Start the Reddit sign-in again.' };
      const me = /** @type {{ name?: unknown }} */ (await api.call('GET', '/api/v1/me', { budget, asked: 'sign-in', accessToken: grant.accessToken }));
      if (typeof me?.name !== 'string' || !USERNAME.test(me.name)) throw new HttpError(502, 'Reddit did not say which account signed in.');
      session.adopt(me.name, grant);
      return { result: 'connected' };
    } catch (error) {
      // A grant that no sign-in keeps must not stay valid at Reddit.
      if (grant) session.discard(grant);
      return { result: 'error', message: error instanceof HttpError ? error.message : 'The Reddit sign-in failed.' };
    }
  }

  return {
    /**
     * A new sign-in: its authorize address, valid for ten minutes and once.
     * @param {Way} way
     */
    begin(way) {
      if (!settings.clientId) throw new HttpError(400, notConfiguredMessage(settings));
      dropExpired();
      const state = randomBytes(24).toString('base64url');
      const url = new URL(`${settings.authBase}/api/v1/authorize`);
      url.search = new URLSearchParams({
        client_id: settings.clientId,
        response_type: 'code',
        state,
        redirect_uri: redirectUri(),
        duration: 'permanent',
        scope: SCOPES,
      }).toString();
      const entry = { url: url.toString(), way, expiresAt: now() + SIGN_IN_LIFETIME_MS };
      pending.set(state, entry);
      lastOutcome = null;
      return entry;
    },

    /** The browser sign-in still waiting to be finished, if there is one. */
    waitingInBrowser() {
      dropExpired();
      return [...pending.values()].find((entry) => entry.way === 'browser') ?? null;
    },

    /**
     * @param {URLSearchParams} params the callback's query
     * @returns {Promise<Outcome>}
     */
    async finish(params) {
      dropExpired();
      // An unknown state may come from anywhere, so it leaves the waiting sign-in alone.
      if (!pending.delete(params.get('state') ?? '')) {
        return { result: 'error', message: 'This sign-in has expired or was already used. Start the Reddit sign-in again.' };
      }
      lastOutcome = await complete(params);
      return lastOutcome;
    },

    lastOutcome: () => lastOutcome,
    completionPrefix: () => `${serviceOrigin()}${COMPLETE_PATH}`,
  };
}

/** @typedef {ReturnType<typeof createSignIn>} SignIn */
