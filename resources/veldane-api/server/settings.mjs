// Everything the service is told from outside: the environment the shell starts it with and
// the optional reddit-app.json in its working directory (the app data directory).
//   VELDANE_API_PORT, VELDANE_CORS_ORIGIN   where it listens and the app's page origin
//   VELDANE_REDDIT_CLIENT_ID                the Reddit app (else reddit-app.json: {"clientId"})
//   VELDANE_REDDIT_AUTH_BASE, _API_BASE     Reddit's hosts, moved for the sample Reddit
//   VELDANE_SIGNIN=browser                  sign in through the default browser
//   VELDANE_BROWSER_COMMAND                 what opens that browser; "none" opens nothing
//   VELDANE_TOKEN_STORE=memory              never use the system keyring
//   VELDANE_API_TOKEN                       the secret every caller must send; unset in development
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export const DEFAULT_PORT = 8787;
const DEFAULT_CORS_ORIGIN = 'veldane://localhost';
const REDDIT_AUTH_BASE = 'https://www.reddit.com';
const REDDIT_API_BASE = 'https://oauth.reddit.com';
export const REDDIT_APP_FILE = 'reddit-app.json';

/**
 * @typedef {object} Settings
 * @property {number} port
 * @property {string} corsOrigin
 * @property {string} dataDir where the history and reddit-app.json live
 * @property {string} clientId the Reddit app's client id; empty when none is configured
 * @property {string} clientIdProblem why reddit-app.json could not be used, if it could not
 * @property {string} authBase
 * @property {string} apiBase
 * @property {boolean} browserSignIn sign in through the default browser instead of the app's window
 * @property {string} browserCommand program that opens an address in the browser; "none" opens nothing
 * @property {'keyring' | 'memory'} tokenStore
 * @property {string} apiToken the caller token; empty when none is required
 * @property {string} userAgent
 */

/**
 * @param {string} dataDir
 * @returns {{ clientId: string, problem: string }}
 */
function readRedditAppFile(dataDir) {
  let text;
  try {
    text = readFileSync(join(dataDir, REDDIT_APP_FILE), 'utf8');
  } catch {
    return { clientId: '', problem: '' };
  }
  try {
    const parsed = JSON.parse(text);
    const clientId = typeof parsed?.clientId === 'string' ? parsed.clientId.trim() : '';
    return clientId
      ? { clientId, problem: '' }
      : { clientId: '', problem: `${REDDIT_APP_FILE} has no "clientId".` };
  } catch {
    return { clientId: '', problem: `${REDDIT_APP_FILE} is not valid JSON.` };
  }
}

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
  const fromEnv = (env.VELDANE_REDDIT_CLIENT_ID ?? '').trim();
  const fromFile = fromEnv ? { clientId: '', problem: '' } : readRedditAppFile(dataDir);
  return {
    port: env.VELDANE_API_PORT ? parsePort(env.VELDANE_API_PORT, 'VELDANE_API_PORT') : DEFAULT_PORT,
    corsOrigin: env.VELDANE_CORS_ORIGIN || DEFAULT_CORS_ORIGIN,
    dataDir,
    clientId: fromEnv || fromFile.clientId,
    clientIdProblem: fromFile.problem,
    authBase: trimSlash(env.VELDANE_REDDIT_AUTH_BASE || REDDIT_AUTH_BASE),
    apiBase: trimSlash(env.VELDANE_REDDIT_API_BASE || REDDIT_API_BASE),
    browserSignIn: env.VELDANE_SIGNIN === 'browser',
    browserCommand: env.VELDANE_BROWSER_COMMAND || (process.platform === 'darwin' ? 'open' : 'xdg-open'),
    tokenStore: env.VELDANE_TOKEN_STORE === 'memory' ? 'memory' : 'keyring',
    apiToken: parseApiToken(env.VELDANE_API_TOKEN),
    userAgent: 'desktop:app.veldane.desktop:v0.1.0 (Veldane local API)',
  };
}
