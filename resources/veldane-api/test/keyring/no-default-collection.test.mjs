// A secret service that answers but has no default collection (see test/with-keyring.sh
// --no-default-collection): no sign-in reaches it, and the account says it lasts until Veldane
// closes, with the reason when the shell found it.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { after, before, describe, it } from 'node:test';
import { signIn, startApi, startSampleReddit } from '../helpers.mjs';

const bus = process.env.DBUS_SESSION_BUS_ADDRESS;
const { findCredentials } = createRequire(import.meta.url)('@napi-rs/keyring');

/** @type {import('../helpers.mjs').SampleReddit} */
let sample;
before(async () => { sample = await startSampleReddit({ itemCount: 20 }); });
after(() => sample.close());

/** @param {Record<string, string>} shellSays */
const keyringApi = (shellSays) => startApi({
  sample,
  env: { VELDANE_TOKEN_STORE: 'keyring', DBUS_SESSION_BUS_ADDRESS: String(bus), ...shellSays },
});

const skip = process.env.VELDANE_TEST_KEYRING === 'no-default-collection' ? false : 'run through test/with-keyring.sh --no-default-collection';

describe('a keyring without a default collection', { skip }, () => {
  /** @type {{ name: string, shellSays: Record<string, string>, note: string, afterRestart: object }[]} */
  const cases = [
    {
      name: 'the shell found it',
      shellSays: { VELDANE_KEYRING: 'no-default-collection' },
      note: 'The system keyring has no default collection, so this Reddit sign-in is kept only until Veldane closes.',
      afterRestart: { keyringWithoutDefault: true },
    },
    {
      // The keyring refuses the save, so the sign-in still stays out of it.
      name: 'the service runs on its own',
      shellSays: {},
      note: 'No system keyring answered, so this Reddit sign-in is kept only until Veldane closes.',
      afterRestart: {},
    },
  ];
  for (const { name, shellSays, note, afterRestart } of cases) {
    it(`keeps the sign-in in memory only and says so when ${name}`, async () => {
      const first = await keyringApi(shellSays);
      try {
        await signIn(first, sample);
        const status = await first.call('GET', '/api/reddit/status');
        assert.equal(status.json.connected, true);
        assert.equal(status.json.account.note, note);
        assert.deepEqual(findCredentials('app.veldane.desktop'), [], 'nothing went into the keyring');
      } finally {
        await first.stop();
      }
      const second = await keyringApi(shellSays);
      try {
        const { connected, keyringUnavailable, keyringWithoutDefault } = (await second.call('GET', '/api/reddit/status')).json;
        assert.deepEqual({ connected, keyringUnavailable, keyringWithoutDefault }, { connected: false, keyringUnavailable: undefined, keyringWithoutDefault: undefined, ...afterRestart });
      } finally {
        await second.stop();
      }
    });
  }
});
