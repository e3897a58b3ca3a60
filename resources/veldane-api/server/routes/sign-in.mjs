// The two ways to sign in to Reddit (the app's own sign-in window, or the default browser)
// and the pages Reddit sends the user back to.
import { HttpError } from '../http-kit.mjs';
import { CALLBACK_PATH, COMPLETE_PATH } from '../sign-in.mjs';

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

/** @param {string} title @param {string} message */
function page(title, message) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>
<body style="font-family:sans-serif;max-width:30em;margin:4em auto;line-height:1.5">
<h1>${escapeHtml(title)}</h1><p>${escapeHtml(message)}</p></body></html>`;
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
      if (outcome.result === 'error') target.searchParams.set('message', outcome.message);
      res.writeHead(302, { location: target.toString(), 'cache-control': 'no-store' });
      res.end();
      return undefined;
    },

    /** @type {import('../http-kit.mjs').Handler} */
    [`GET ${COMPLETE_PATH}`]: ({ url, res }) => {
      // The address can be written by anyone; only the service knows whether anyone is signed in.
      const account = url.searchParams.get('result') === 'connected' ? accounts.current() : null;
      const html = account
        ? page('Reddit is connected', `Veldane is signed in as ${account.displayName}. You can close this window and return to Veldane.`)
        : page('Reddit sign-in did not finish', url.searchParams.get('message') ?? 'Veldane is not signed in to Reddit. Start the Reddit sign-in again from Veldane.');
      res.writeHead(200, {
        'content-type': 'text/html; charset=utf-8',
        'content-security-policy': "default-src 'none'; style-src 'unsafe-inline'",
        'cache-control': 'no-store',
      });
      res.end(html);
      return undefined;
    },

    'GET /api/local-browser/status': async () => ({
      available: settings.browserSignIn,
      browser: await browser.name(),
    }),

    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/local-browser/reddit/open-login': async ({ body }) => {
      checkAccountKey(body);
      const waiting = signIn.waitingInBrowser();
      const { url } = waiting ?? signIn.begin('browser');
      await browser.open(url);
      return { ok: true, loginMode: 'trusted-browser', browser: await browser.name(), reused: waiting !== null, url };
    },

    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/local-browser/reddit/session-status': ({ body }) => {
      checkAccountKey(body);
      const account = accounts.current();
      if (account) return { connected: true, username: account.username, account };
      const outcome = signIn.lastOutcome();
      const message = outcome?.result === 'error' ? outcome.message
        : signIn.waitingInBrowser() ? 'Waiting for you to finish signing in to Reddit in your browser.'
        : 'Reddit sign-in has not been started.';
      return { connected: false, account: null, username: null, message };
    },
  };
}
