// Where the Reddit refresh token is kept between runs: the system keyring when one answers,
// otherwise nowhere but this process's memory. It is never written to a plain file.
import { createRequire } from 'node:module';

const KEYRING_SERVICE = 'app.veldane.desktop';
export const MEMORY_ONLY_NOTE =
  'No system keyring answered, so this Reddit sign-in is kept only until Veldane closes.';
export const NO_DEFAULT_COLLECTION_NOTE =
  'The system keyring has no default collection, so this Reddit sign-in is kept only until Veldane closes.';

/**
 * A sign-in kept from before scopes were recorded has none.
 * @typedef {{ username: string, refreshToken: string, scopes?: string[], hidesMature?: true }} StoredSession
 * @typedef {object} TokenStore
 * @property {() => StoredSession | null} load
 * @property {(session: StoredSession) => void} save
 * @property {() => void} clear
 * @property {() => string} note empty while the keyring keeps the session, else why not
 */

/** @returns {TokenStore} */
export function createMemoryStore(note = MEMORY_ONLY_NOTE) {
  /** @type {StoredSession | null} */
  let session = null;
  return {
    load: () => session,
    save: (value) => { session = value; },
    clear: () => { session = null; },
    note: () => note,
  };
}

/**
 * @param {unknown} value
 * @returns {StoredSession | null}
 */
function parseStored(value) {
  if (typeof value !== 'string') return null;
  try {
    const parsed = JSON.parse(value);
    if (typeof parsed?.username !== 'string' || typeof parsed?.refreshToken !== 'string') return null;
    const scopes = Array.isArray(parsed.scopes) ? parsed.scopes.filter((/** @type {unknown} */ scope) => typeof scope === 'string') : undefined;
    return { username: parsed.username, refreshToken: parsed.refreshToken, ...(scopes && { scopes }), ...(parsed.hidesMature === true && { hidesMature: /** @type {const} */ (true) }) };
  } catch {
    return null;
  }
}

/**
 * The keyring entry's name: one per Reddit app, so that instances of Veldane set up for
 * different apps (a development copy against a sample Reddit, say) never share a sign-in.
 * @param {{ clientId: string, authBase: string }} settings
 */
export function keyringAccount({ clientId, authBase }) {
  return `reddit:${clientId}@${new URL(authBase).host}`;
}

/**
 * @typedef {{ getPassword(): string | null | undefined, setPassword(value: string): void, deletePassword(): boolean }} KeyringEntry
 * @typedef {(service: string, account: string) => KeyringEntry} OpenEntry
 */

/** @type {OpenEntry} */
function openSystemEntry(service, account) {
  const { Entry } = createRequire(import.meta.url)('@napi-rs/keyring');
  return new Entry(service, account);
}

/**
 * Uses the keyring while it works and falls back to memory for good once it fails, so a
 * session is never half in one place and half in the other. Clearing always tries the
 * keyring too: a sign-in left there would come back at the next start.
 * @param {string} account from keyringAccount
 * @param {OpenEntry} [openEntry]
 * @returns {TokenStore}
 */
export function createKeyringStore(account, openEntry = openSystemEntry) {
  const memory = createMemoryStore();
  /** @type {KeyringEntry | null} */
  let keyring = null;
  try {
    keyring = openEntry(KEYRING_SERVICE, account);
    keyring.getPassword();
  } catch {
    keyring = null;
  }
  let usable = keyring !== null;
  /** @template T @param {(entry: KeyringEntry) => T} action @param {() => T} fallback */
  function attempt(action, fallback) {
    if (!usable || !keyring) return fallback();
    try {
      return action(keyring);
    } catch {
      usable = false;
      return fallback();
    }
  }
  return {
    load: () => attempt((entry) => parseStored(entry.getPassword()), memory.load),
    save: (session) => attempt((entry) => entry.setPassword(JSON.stringify(session)), () => memory.save(session)),
    clear: () => {
      memory.clear();
      try {
        keyring?.deletePassword();
      } catch {
        // Nothing stored, or a keyring that does not answer: there is nothing more to try.
      }
    },
    note: () => (usable ? '' : MEMORY_ONLY_NOTE),
  };
}
