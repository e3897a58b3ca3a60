// Where the sign-in is kept: one keyring entry per Reddit app, and a disconnect that sticks
// even after the keyring failed once.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createKeyringStore, keyringAccount } from '../server/token-store.mjs';

/** A keyring entry holding an earlier sign-in, whose next call of a name fails once (a locked keyring). */
function flakyEntry() {
  /** @type {string | null} */
  let stored = JSON.stringify({ username: 'old_user', refreshToken: 'old-refresh' });
  const failing = new Set();
  /** @param {string} name */
  const call = (name) => {
    if (failing.delete(name)) throw new Error(`Couldn't access platform storage (${name})`);
  };
  return {
    failNext: (/** @type {string} */ name) => failing.add(name),
    stored: () => stored,
    entry: {
      getPassword: () => { call('getPassword'); return stored; },
      setPassword: (/** @type {string} */ value) => { call('setPassword'); stored = value; },
      deletePassword: () => { call('deletePassword'); const had = stored !== null; stored = null; return had; },
    },
  };
}

describe('the keyring store', () => {
  const cases = [
    { name: 'a save failed', fails: 'setPassword', use: (/** @type {any} */ store) => store.save({ username: 'sample_user', refreshToken: 'new-refresh' }) },
    { name: 'a load failed', fails: 'getPassword', use: (/** @type {any} */ store) => store.load() },
  ];
  for (const { name, fails, use } of cases) {
    it(`still deletes the keyring entry on disconnect after ${name}`, () => {
      const keyring = flakyEntry();
      const store = createKeyringStore('reddit:app@www.reddit.com', () => keyring.entry);
      keyring.failNext(fails);
      use(store);
      assert.match(store.note(), /kept only until Veldane closes/, 'it fell back to memory');
      store.clear();
      assert.equal(keyring.stored(), null, 'the old sign-in cannot come back at the next start');
    });
  }

  it('names the entry by the Reddit app: its client id and sign-in host', () => {
    const real = keyringAccount({ clientId: 'abcDEF123', authBase: 'https://www.reddit.com' });
    assert.equal(real, 'reddit:abcDEF123@www.reddit.com');
    assert.notEqual(keyringAccount({ clientId: 'abcDEF123', authBase: 'http://127.0.0.1:41234' }), real);
    assert.notEqual(keyringAccount({ clientId: 'other', authBase: 'https://www.reddit.com' }), real);
  });
});
