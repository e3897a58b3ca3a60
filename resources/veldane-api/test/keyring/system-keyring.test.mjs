// The sign-in in a real secret service (a private GNOME keyring, see test/with-keyring.sh):
// kept across restarts, gone after a disconnect, and never shared by two Reddit apps.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { signIn, startApi, startSampleReddit } from '../helpers.mjs';

const bus = process.env.DBUS_SESSION_BUS_ADDRESS;

/** @type {import('../helpers.mjs').SampleReddit} */
let sample;
before(async () => { sample = await startSampleReddit({ itemCount: 20 }); });
after(() => sample.close());

/** The service with the system keyring, for the Reddit app with this client id. */
const keyringApi = (clientId = 'keyring-client') => startApi({
  sample,
  env: { VELDANE_TOKEN_STORE: 'keyring', VELDANE_REDDIT_CLIENT_ID: clientId, DBUS_SESSION_BUS_ADDRESS: String(bus) },
});

/** @param {import('../helpers.mjs').Api} api */
const connected = async (api) => (await api.call('GET', '/api/reddit/status')).json.connected;

describe('the system keyring', { skip: process.env.VELDANE_TEST_KEYRING === 'default-collection' ? false : 'run through test/with-keyring.sh' }, () => {
  it('keeps the sign-in across a restart, and forgets it for good on disconnect', async () => {
    const first = await keyringApi();
    try {
      await signIn(first, sample);
      const status = await first.call('GET', '/api/reddit/status');
      assert.equal(status.json.connected, true);
      assert.equal(status.json.account.note, undefined, 'kept in the keyring, so no note');
    } finally {
      await first.stop();
    }
    const second = await keyringApi();
    try {
      assert.equal(await connected(second), true);
      assert.equal((await second.call('POST', '/api/reddit/disconnect', {})).status, 200);
    } finally {
      await second.stop();
    }
    const third = await keyringApi();
    try {
      assert.equal(await connected(third), false);
    } finally {
      await third.stop();
    }
  });

  it('never lets an instance for another Reddit app load or delete the sign-in', async () => {
    const owner = await keyringApi('the-real-app');
    try {
      await signIn(owner, sample);
    } finally {
      await owner.stop();
    }
    const other = await keyringApi('a-development-app');
    try {
      assert.equal(await connected(other), false, 'it does not load the other app\'s sign-in');
      await signIn(other, sample);
      // The sample Reddit refuses the development app's token, which ends its sign-in.
      sample.expireAccessTokens();
      sample.playBack('POST /api/v1/access_token', { status: 400, headers: { 'content-type': 'application/json; charset=UTF-8' }, body: { error: 'invalid_grant' } });
      assert.equal((await other.call('GET', '/api/reddit/items?limit=5&pages=1')).json.code, 'sign_in_again');
      assert.equal(await connected(other), false);
    } finally {
      await other.stop();
    }
    const ownerAgain = await keyringApi('the-real-app');
    try {
      assert.equal(await connected(ownerAgain), true, 'the real app\'s sign-in is still there');
      await ownerAgain.call('POST', '/api/reddit/disconnect', {});
    } finally {
      await ownerAgain.stop();
    }
  });
});
