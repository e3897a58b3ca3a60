// The two ways to sign in to Reddit (the app's own sign-in window, or the default browser)
// and the pages Reddit sends the user back to.
import { HttpError } from '../http-kit.mjs';
import { APP_REFUSED, CALLBACK_PATH, COMPLETE_PATH, START_PAGE_PATH } from '../sign-in.mjs';

/**
 * @typedef {object} SignInDeps
 * @property {import('../settings.mjs').Settings} settings
 * @property {import('../sign-in.mjs').SignIn} signIn
 * @property {import('../accounts.mjs').AccountView} accounts
 * @property {ReturnType<typeof import('../browser.mjs').createBrowserOpener>} browser
 */

/** @param {string} text */
function escapeHtml(text) {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

const NOT_FINISHED = 'Reddit sign-in did not finish';
const START_AGAIN = 'Veldane is not signed in to Reddit. Start the Reddit sign-in again from Veldane.';

// The completion page's address can be written by anyone, so it shows one of these fixed
// sentences by its result code, and never a name or text from the address.
/** @type {Record<string, [string, string]>} */
const COMPLETION_PAGES = {
  connected: ['Reddit is connected', 'Veldane is connected to Reddit. You can close this window and return to Veldane.'],
  declined: [NOT_FINISHED, 'You declined the Reddit sign-in, so Veldane is not connected. You can close this window.'],
  expired: [NOT_FINISHED, 'This sign-in has expired or was already used. Start the Reddit sign-in again from Veldane.'],
  app_refused: [NOT_FINISHED, APP_REFUSED],
  error: [NOT_FINISHED, START_AGAIN],
};

/**
 * @param {import('../http-kit.mjs').Response} res
 * @param {number} status
 * @param {[string, string]} content the title and the sentence
 */
function sendPage(res, status, [title, message]) {
  res.writeHead(status, {
    'content-type': 'text/html; charset=utf-8',
    'content-security-policy': "default-src 'none'; style-src 'unsafe-inline'",
    'cache-control': 'no-store',
  });
  res.end(`<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>
<body style="font-family:sans-serif;max-width:30em;margin:4em auto;line-height:1.5">
<h1>${escapeHtml(title)}</h1><p>${escapeHtml(message)}</p></body></html>`);
}

/** @param {unknown} body */
function checkAccountKey(body) {
  const key = /** @type {{ accountKey?: unknown }} */ (body).accountKey ?? 'default';
  if (key !== 'default') throw new HttpError(400, 'The accountKey must be "default".');
}

/** @param {SignInDeps} deps */
export function signInRoutes({ settings, signIn, accounts, browser }) {
  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/auth/reddit/start': () => {
      const { url } = signIn.begin('window');
      return { provider: 'reddit', url, title: 'Sign in to Reddit', completionPrefixes: [signIn.completionPrefix()] };
    },

    'POST /api/auth/discord/start': () => {
      throw new HttpError(501, 'Discord is not set up in this version of Veldane.');
    },

    /** @type {import('../http-kit.mjs').Handler} */
    [`GET ${CALLBACK_PATH}`]: async ({ url, res }) => {
      const outcome = await signIn.finish(url.searchParams);
      const target = new URL(signIn.completionPrefix());
      target.searchParams.set('result', outcome.result);
      res.writeHead(302, { location: target.toString(), 'cache-control': 'no-store' });
      res.end();
      return undefined;
    },

    /** @type {import('../http-kit.mjs').Handler} */
    [`GET ${COMPLETE_PATH}`]: ({ url, res }) => {
      const result = url.searchParams.get('result') ?? '';
      // Only the service knows whether anyone is signed in.
      const shown = result === 'connected' && !accounts.current() ? 'error' : result;
      sendPage(res, 200, COMPLETION_PAGES[Object.hasOwn(COMPLETION_PAGES, shown) ? shown : 'error']);
      return undefined;
    },

    /** @type {import('../http-kit.mjs').Handler} */
    [`GET ${START_PAGE_PATH}*`]: ({ url, res }) => {
      const authorizeUrl = signIn.takeStartPage(url.pathname.slice(START_PAGE_PATH.length));
      if (!authorizeUrl) {
        sendPage(res, 404, [NOT_FINISHED, 'This sign-in address has expired or was already used. Start the Reddit sign-in again from Veldane.']);
        return undefined;
      }
      res.writeHead(302, { location: authorizeUrl, 'cache-control': 'no-store', 'referrer-policy': 'no-referrer' });
      res.end();
      return undefined;
    },

    'GET /api/local-browser/status': async () => ({
      available: settings.browserSignIn,
      browser: await browser.name(),
    }),

    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/local-browser/reddit/open-login': async ({ body }) => {
      checkAccountKey(body);
      const { startPage, reused } = signIn.beginInBrowser();
      await browser.open(startPage);
      return { ok: true, loginMode: 'trusted-browser', browser: await browser.name(), reused, url: startPage };
    },

    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/local-browser/reddit/session-status': ({ body }) => {
      checkAccountKey(body);
      const account = accounts.current();
      if (account) return { connected: true, username: account.username, account };
      const outcome = signIn.lastOutcome();
      // The sign-in ended without a connection: the page stops waiting and says why at once.
      if (outcome && outcome.result !== 'connected') return { connected: false, account: null, username: null, message: outcome.message, result: outcome.result };
      const message = signIn.waitingInBrowser() ? 'Waiting for you to finish signing in to Reddit in your browser.' : 'Reddit sign-in has not been started.';
      return { connected: false, account: null, username: null, message };
    },
  };
}
