// The Reddit app Veldane signs in with. Its client id comes from VELDANE_REDDIT_CLIENT_ID, else
// from the user's reddit-app.json in the data directory (written from the window), else from
// the system's (a packager's approved app). A change from the window takes effect at once.
import { randomBytes } from 'node:crypto';
import { closeSync, fchmodSync, fsyncSync, openSync, readFileSync, renameSync, rmSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { HttpError } from './http-kit.mjs';

export const REDDIT_APP_FILE = 'reddit-app.json';
// Reddit's client ids are 14 to 22 characters today; the range leaves room for longer ones.
export const CLIENT_ID_PATTERN = /^[A-Za-z0-9_-]{14,30}$/;
export const NOT_A_CLIENT_ID = 'This does not look like a Reddit client id.';
export const SET_BY_ENVIRONMENT = 'Set by VELDANE_REDDIT_CLIENT_ID while Veldane runs.';

/**
 * @typedef {'environment' | 'user' | 'system'} Source
 * @typedef {{ clientId: string, source: Source | null, problem: string }} Choice
 */

/**
 * @param {string} path
 * @returns {{ clientId: string, problem: string }}
 */
function readAppFile(path) {
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch {
    return { clientId: '', problem: '' };
  }
  try {
    const parsed = JSON.parse(text);
    const clientId = typeof parsed?.clientId === 'string' ? parsed.clientId.trim() : '';
    return clientId ? { clientId, problem: '' } : { clientId: '', problem: `${path} has no "clientId".` };
  } catch {
    return { clientId: '', problem: `${path} is not valid JSON.` };
  }
}

/**
 * Replaces the file in one step, so a crash or a full disk leaves the old file or the new one,
 * never half of one; only its owner may read it.
 * @param {string} path
 * @param {string} text
 */
function writeAtomically(path, text) {
  const temporary = `${path}.${randomBytes(6).toString('hex')}.tmp`;
  try {
    const fd = openSync(temporary, 'wx', 0o600);
    try {
      fchmodSync(fd, 0o600);
      writeSync(fd, text);
      fsyncSync(fd);
    } finally {
      closeSync(fd);
    }
    renameSync(temporary, path);
  } catch (error) {
    rmSync(temporary, { force: true });
    const code = /** @type {NodeJS.ErrnoException} */ (error).code;
    if (code === 'ENOSPC' || code === 'EDQUOT') throw new HttpError(507, 'The disk is full, so the Reddit app was not saved.');
    throw new HttpError(500, `Veldane could not save the Reddit app (${code ?? 'unknown error'}).`);
  }
}

/** @param {unknown} value @returns {string} the trimmed client id */
export function clientIdFrom(value) {
  const clientId = typeof value === 'string' ? value.trim() : '';
  if (!CLIENT_ID_PATTERN.test(clientId)) throw new HttpError(400, NOT_A_CLIENT_ID);
  return clientId;
}

/**
 * @param {Pick<import('./settings.mjs').Settings, 'envClientId' | 'dataDir' | 'systemConfigDir'>} settings
 */
export function createRedditApp({ envClientId, dataDir, systemConfigDir }) {
  const userFile = join(dataDir, REDDIT_APP_FILE);
  const systemFile = join(systemConfigDir, REDDIT_APP_FILE);
  // The client id Reddit refused on the last sign-in's code exchange.
  let refusedId = '';

  /** @returns {Choice} */
  function choose() {
    if (envClientId) return { clientId: envClientId, source: 'environment', problem: '' };
    const user = readAppFile(userFile);
    if (user.clientId) return { ...user, source: 'user' };
    const system = readAppFile(systemFile);
    if (system.clientId) return { ...system, source: 'system' };
    return { clientId: '', source: null, problem: user.problem || system.problem };
  }

  let choice = choose();

  return {
    clientId: () => choice.clientId,
    current: () => choice,
    /** Whether Reddit refused the app in use. */
    refused: () => refusedId !== '' && refusedId === choice.clientId,
    /** @param {string} clientId the app Reddit refused */
    noteRefused: (clientId) => { refusedId = clientId; },
    clearRefusal: () => { refusedId = ''; },
    /**
     * The client id in effect once the user's file holds this one, or is removed (null).
     * @param {string | null} clientId
     */
    clientIdAfter: (clientId) => clientId ?? readAppFile(systemFile).clientId,
    /** @param {string} clientId */
    save(clientId) {
      writeAtomically(userFile, `${JSON.stringify({ clientId })}\n`);
      choice = choose();
    },
    remove() {
      try {
        rmSync(userFile, { force: true });
      } catch (error) {
        throw new HttpError(500, `Veldane could not remove the Reddit app (${/** @type {NodeJS.ErrnoException} */ (error).code ?? 'unknown error'}).`);
      }
      choice = choose();
    },
  };
}

/** @typedef {ReturnType<typeof createRedditApp>} RedditApp */
