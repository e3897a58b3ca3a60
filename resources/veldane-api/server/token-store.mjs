// Where the Reddit refresh token is kept between runs: the system keyring when one answers,
// otherwise nowhere but this process's memory. It is never written to a plain file.
import { createRequire } from 'node:module';

const KEYRING_SERVICE = 'app.veldane.desktop';
const KEYRING_ACCOUNT = 'reddit';
export const MEMORY_ONLY_NOTE =
  'No system keyring answered, so this Reddit sign-in is kept only until Veldane closes.';

/**
 * @typedef {{ username: string, refreshToken: string }} StoredSession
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
    return typeof parsed?.username === 'string' && typeof parsed?.refreshToken === 'string' ? parsed : null;
  } catch {
    return null;
  }
}

/**
 * Uses the keyring while it works and falls back to memory for good once it fails, so a
 * session is never half in one place and half in the other.
 * @returns {TokenStore}
 */
export function createKeyringStore() {
  const memory = createMemoryStore();
  /** @type {{ getPassword(): string | null | undefined, setPassword(value: string): void, deletePassword(): boolean } | null} */
  let entry = null;
  try {
    const { Entry } = createRequire(import.meta.url)('@napi-rs/keyring');
    entry = new Entry(KEYRING_SERVICE, KEYRING_ACCOUNT);
    entry?.getPassword();
  } catch {
    entry = null;
  }
  /** @template T @param {(keyring: NonNullable<typeof entry>) => T} action @param {() => T} fallback */
  function attempt(action, fallback) {
    if (!entry) return fallback();
    try {
      return action(entry);
    } catch {
      entry = null;
      return fallback();
    }
  }
  return {
    load: () => attempt((keyring) => parseStored(keyring.getPassword()), memory.load),
    save: (session) => attempt((keyring) => keyring.setPassword(JSON.stringify(session)), () => memory.save(session)),
    clear: () => {
      memory.clear();
      try {
        entry?.deletePassword();
      } catch {
        // Nothing stored is not a failure of the keyring.
      }
    },
    note: () => (entry ? '' : MEMORY_ONLY_NOTE),
  };
}
