// Everything the service is told from outside: the environment the shell starts it with.
// The Reddit app's files are read by reddit-app.mjs.
//   VELDANE_API_PORT, VELDANE_CORS_ORIGIN   where it listens and the app's page origin
//   VELDANE_REDDIT_CLIENT_ID                the Reddit app, ahead of the reddit-app.json files
//   VELDANE_SYSTEM_CONFIG_DIR               where the system's reddit-app.json is (/etc/veldane)
//   VELDANE_REDDIT_AUTH_BASE, _API_BASE     Reddit's hosts, moved for the sample Reddit
//   VELDANE_SIGNIN=browser                  sign in through the default browser
//   VELDANE_BROWSER_COMMAND                 what opens that browser; "none" opens nothing
//   VELDANE_TOKEN_STORE=memory              never use the system keyring
//   VELDANE_KEYRING=no-default-collection   the shell found the keyring without a default collection
//   VELDANE_API_TOKEN                       the secret every caller must send; unset in development

import { isOtherReddit } from '../contract.mjs';

export const DEFAULT_PORT = 8787;
const DEFAULT_CORS_ORIGIN = 'veldane://localhost';
const REDDIT_AUTH_BASE = 'https://www.reddit.com';
const REDDIT_API_BASE = 'https://oauth.reddit.com';
const SYSTEM_CONFIG_DIR = '/etc/veldane';

/**
 * @typedef {object} Settings
 * @property {number} port
 * @property {string} corsOrigin
 * @property {string} dataDir where the history and the user's reddit-app.json live
 * @property {string} envClientId the Reddit app's client id from the environment; empty when unset
 * @property {string} systemConfigDir where a packager's reddit-app.json may be
 * @property {string} authBase
 * @property {string} apiBase
 * @property {string} redditHost where the user signs in to Reddit
 * @property {boolean} sample whether that Reddit is not reddit.com (the sample Reddit, say)
 * @property {boolean} browserSignIn sign in through the default browser instead of the app's window
 * @property {string} browserCommand program that opens an address in the browser; "none" opens nothing
 * @property {'keyring' | 'memory'} tokenStore
 * @property {boolean} keyringWithoutDefault the shell found the keyring without a default collection, so it keeps no sign-in
 * @property {string} apiToken the caller token; empty when none is required
 * @property {string} userAgent
 */

/** @param {string} value @param {string} name */
function parsePort(value, name) {
  const port = Number(value);
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error(`${name} must be a port number, not "${value}".`);
  return port;
}

// 128 bits written in hex.
const MIN_TOKEN_LENGTH = 32;

/** @param {string | undefined} value */
function parseApiToken(value) {
  if (!value) return '';
  if (value.length < MIN_TOKEN_LENGTH) throw new Error(`VELDANE_API_TOKEN must be at least ${MIN_TOKEN_LENGTH} characters long.`);
  return value;
}

/** @param {string} value */
function trimSlash(value) {
  return value.replace(/\/+$/, '');
}

/**
 * @param {NodeJS.ProcessEnv} env
 * @param {string} dataDir
 * @returns {Settings}
 */
export function loadSettings(env, dataDir) {
  const authBase = trimSlash(env.VELDANE_REDDIT_AUTH_BASE || REDDIT_AUTH_BASE);
  const apiBase = trimSlash(env.VELDANE_REDDIT_API_BASE || REDDIT_API_BASE);
  return {
    port: env.VELDANE_API_PORT ? parsePort(env.VELDANE_API_PORT, 'VELDANE_API_PORT') : DEFAULT_PORT,
    corsOrigin: env.VELDANE_CORS_ORIGIN || DEFAULT_CORS_ORIGIN,
    dataDir,
    envClientId: (env.VELDANE_REDDIT_CLIENT_ID ?? '').trim(),
    systemConfigDir: env.VELDANE_SYSTEM_CONFIG_DIR || SYSTEM_CONFIG_DIR,
    authBase,
    apiBase,
    redditHost: new URL(authBase).host,
    sample: isOtherReddit({ auth: authBase, api: apiBase }),
    browserSignIn: env.VELDANE_SIGNIN === 'browser',
    browserCommand: env.VELDANE_BROWSER_COMMAND || (process.platform === 'darwin' ? 'open' : 'xdg-open'),
    tokenStore: env.VELDANE_TOKEN_STORE === 'memory' ? 'memory' : 'keyring',
    keyringWithoutDefault: env.VELDANE_KEYRING === 'no-default-collection',
    apiToken: parseApiToken(env.VELDANE_API_TOKEN),
    userAgent: 'desktop:app.veldane.desktop:v0.1.0 (Veldane local API)',
  };
}
