// The Reddit app Veldane signs in with, as the window shows it and changes it.
import { HttpError } from '../http-kit.mjs';
import { budgetFrom } from '../outbound.mjs';
import { SET_BY_ENVIRONMENT, clientIdFrom } from '../reddit-app.mjs';
import { CALLBACK_PATH, notConfiguredMessage } from '../sign-in.mjs';

/**
 * @typedef {object} RedditAppDeps
 * @property {import('../settings.mjs').Settings} settings
 * @property {import('../reddit-app.mjs').RedditApp} app
 * @property {import('../reddit-session.mjs').RedditSession} session
 * @property {import('../sign-in.mjs').SignIn} signIn
 * @property {import('../change-confirmations.mjs').ChangeConfirmations} confirmations
 * @property {(clientId: string) => import('../token-store.mjs').TokenStore} openStore the store
 *   that keeps this app's sign-in
 * @property {() => string} serviceOrigin
 * @property {() => number} now
 */

/** @param {RedditAppDeps} deps */
export function redditAppRoutes({ settings, app, session, signIn, confirmations, openStore, serviceOrigin, now }) {
  function config() {
    const { clientId, source } = app.current();
    return {
      configured: clientId !== '',
      loginReady: clientId !== '',
      redirectUri: `${serviceOrigin()}${CALLBACK_PATH}`,
      redditHost: settings.redditHost,
      sample: settings.sample,
      clientId,
      source,
      appRefused: app.refused(),
      ...(clientId ? {} : { message: notConfiguredMessage(app.current()) }),
    };
  }

  /**
   * A sign-in belongs to the app that made it, so changing the app signs out first, revoking
   * the sign-in with the old app's id while it is still the one in use.
   * @param {string | null} clientId the new id, or null to remove the user's
   */
  async function changeApp(clientId) {
    if (app.current().source === 'environment') throw new HttpError(409, SET_BY_ENVIRONMENT, 'refused');
    const changes = app.clientIdAfter(clientId) !== app.clientId();
    if (changes) {
      confirmations.forget();
      signIn.forgetPending();
      await session.disconnect(budgetFrom(now()).deadline);
    }
    if (clientId === null) app.remove();
    else app.save(clientId);
    if (changes) session.useStore(openStore(app.clientId()));
    return config();
  }

  return {
    'GET /api/reddit/config': config,

    /** @type {import('../http-kit.mjs').Handler} */
    'PUT /api/reddit/app': ({ body }) => changeApp(clientIdFrom(body.clientId)),

    'DELETE /api/reddit/app': () => changeApp(null),
  };
}
