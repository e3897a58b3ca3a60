// Reddit sign-in: the OAuth 2 code flow of an installed app with a loopback redirect. Each
// sign-in has its own random, single-use state that expires.
import { randomBytes } from 'node:crypto';
import { HttpError } from './http-kit.mjs';
import { budgetFrom } from './outbound.mjs';

const SIGN_IN_LIFETIME_MS = 10 * 60 * 1000;
// The browser is handed a start page instead of the authorize address: process arguments are
// readable by every local user, and the address's state would let them finish or cancel the
// sign-in. The start page is good for one visit, soon after it was made.
const START_PAGE_LIFETIME_MS = 2 * 60 * 1000;
const SCOPES = 'identity history read edit vote save report';
const USERNAME = /^[A-Za-z0-9_-]{1,32}$/;
export const CALLBACK_PATH = '/api/auth/reddit/callback';
export const COMPLETE_PATH = '/api/auth/reddit/complete';
export const START_PAGE_PATH = '/api/auth/reddit/go/';
export const APP_REFUSED = 'Reddit does not accept this app id. Check it on reddit.com/prefs/apps, or ask Reddit to approve the app.';

/**
 * @typedef {'window' | 'browser'} Way
 * @typedef {{ url: string, way: Way, expiresAt: number }} Pending
 * @typedef {'connected' | 'declined' | 'expired' | 'app_refused' | 'error'} Result
 * @typedef {{ result: 'connected' } | { result: Exclude<Result, 'connected'>, message: string }} Outcome
 */

/** @param {import('./reddit-app.mjs').Choice} app */
export function notConfiguredMessage(app) {
  const problem = app.problem ? `${app.problem} ` : '';
  return `${problem}Veldane has no Reddit app yet. Paste its client id under "Connect Veldane to Reddit" on the Accounts view.`;
}

/** @param {string | null} error @returns {Outcome} */
function declined(error) {
  return error === 'access_denied'
    ? { result: 'declined', message: 'You declined the Reddit sign-in, so Veldane is not connected.' }
    : { result: 'error', message: `Reddit did not complete the sign-in (${String(error).slice(0, 60)}).` };
}

/**
 * @param {{
 *   settings: import('./settings.mjs').Settings,
 *   app: import('./reddit-app.mjs').RedditApp,
 *   session: import('./reddit-session.mjs').RedditSession,
 *   api: import('./reddit-api.mjs').RedditApi,
 *   serviceOrigin: () => string,
 *   now?: () => number,
 * }} deps
 */
export function createSignIn({ settings, app, session, api, serviceOrigin, now = Date.now }) {
  /** @type {Map<string, Pending>} */
  const pending = new Map();
  /** @type {Map<string, { state: string, expiresAt: number }>} */
  const startPages = new Map();
  /** @type {Outcome | null} */
  let lastOutcome = null;

  const redirectUri = () => `${serviceOrigin()}${CALLBACK_PATH}`;

  function dropExpired() {
    for (const [state, entry] of pending) if (entry.expiresAt <= now()) pending.delete(state);
    for (const [id, page] of startPages) if (page.expiresAt <= now() || !pending.has(page.state)) startPages.delete(id);
  }

  /**
   * Finishes the sign-in that the state names; the state must be known to get here.
   * @param {URLSearchParams} params
   * @returns {Promise<Outcome>}
   */
  async function complete(params) {
    if (params.get('error') || !params.get('code')) return declined(params.get('error'));
    const budget = budgetFrom(now());
    const clientId = app.clientId();
    /** @type {import('./reddit-session.mjs').Grant | null} */
    let grant = null;
    try {
      const exchanged = await session.exchangeCode(params.get('code') ?? '', redirectUri(), budget.deadline);
      if ('refused' in exchanged) {
        if (exchanged.refused === 'grant') return { result: 'error', message: 'Reddit did not accept the sign-in. Start the Reddit sign-in again.' };
        app.noteRefused(clientId);
        return { result: 'app_refused', message: APP_REFUSED };
      }
      grant = exchanged.grant;
      const me = /** @type {{ name?: unknown, over_18?: unknown }} */ (await api.call('GET', '/api/v1/me', { budget, asked: 'sign-in', accessToken: grant.accessToken }));
      if (typeof me?.name !== 'string' || !USERNAME.test(me.name)) throw new HttpError(502, 'Reddit did not say which account signed in.');
      // Reddit may leave mature posts and comments out of the listings of an account that hides them.
      session.adopt(me.name, { ...grant, hidesMature: me.over_18 === false });
      return { result: 'connected' };
    } catch (error) {
      // A grant that no sign-in keeps must not stay valid at Reddit.
      if (grant) session.discard(grant);
      return { result: 'error', message: error instanceof HttpError ? error.message : 'The Reddit sign-in failed.' };
    }
  }

  /** @param {string} state */
  function startPageFor(state) {
    const id = randomBytes(24).toString('base64url');
    startPages.set(id, { state, expiresAt: now() + START_PAGE_LIFETIME_MS });
    return `${serviceOrigin()}${START_PAGE_PATH}${id}`;
  }

  /**
   * A new sign-in: its authorize address, valid for ten minutes and once.
   * @param {Way} way
   */
  function begin(way) {
    const clientId = app.clientId();
    if (!clientId) throw new HttpError(400, notConfiguredMessage(app.current()));
    dropExpired();
    const state = randomBytes(24).toString('base64url');
    const url = new URL(`${settings.authBase}/api/v1/authorize`);
    url.search = new URLSearchParams({
      client_id: clientId,
      response_type: 'code',
      state,
      redirect_uri: redirectUri(),
      duration: 'permanent',
      scope: SCOPES,
    }).toString();
    const entry = { url: url.toString(), way, expiresAt: now() + SIGN_IN_LIFETIME_MS };
    pending.set(state, entry);
    lastOutcome = null;
    app.clearRefusal();
    return { ...entry, state };
  }

  return {
    begin,

    /**
     * The browser sign-in waiting to be finished, or a new one, as a start page to hand the browser.
     * @returns {{ startPage: string, reused: boolean }}
     */
    beginInBrowser() {
      dropExpired();
      const waiting = [...pending].find(([, entry]) => entry.way === 'browser');
      if (waiting) return { startPage: startPageFor(waiting[0]), reused: true };
      return { startPage: startPageFor(begin('browser').state), reused: false };
    },

    /**
     * The authorize address a start page leads to, once; null when it is unknown, used or expired.
     * @param {string} id
     */
    takeStartPage(id) {
      dropExpired();
      const page = startPages.get(id);
      startPages.delete(id);
      return page ? pending.get(page.state)?.url ?? null : null;
    },

    /** Whether a browser sign-in is still waiting to be finished. */
    waitingInBrowser() {
      dropExpired();
      return [...pending.values()].some((entry) => entry.way === 'browser');
    },

    /**
     * @param {URLSearchParams} params the callback's query
     * @returns {Promise<Outcome>}
     */
    async finish(params) {
      dropExpired();
      // An unknown state may come from anywhere, so it leaves the waiting sign-in alone.
      if (!pending.delete(params.get('state') ?? '')) {
        return { result: 'expired', message: 'This sign-in has expired or was already used. Start the Reddit sign-in again.' };
      }
      lastOutcome = await complete(params);
      return lastOutcome;
    },

    /** Sign-ins begun for an app that is no longer in use can only fail. */
    forgetPending() {
      pending.clear();
      startPages.clear();
      lastOutcome = null;
    },

    lastOutcome: () => lastOutcome,
    completionPrefix: () => `${serviceOrigin()}${COMPLETE_PATH}`,
  };
}

/** @typedef {ReturnType<typeof createSignIn>} SignIn */
