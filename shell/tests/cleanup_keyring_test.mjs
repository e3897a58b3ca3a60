// `veldane_desktop --cleanup` on a desktop whose keyring answers but has no default collection,
// where no sign-in outlives the window: the command says so instead of asking to connect the
// account, and changes nothing. Run inside resources/veldane-api/test/with-keyring.sh
// --no-default-collection, with VELDANE_DESKTOP naming the built shell.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';

const APP = process.env.VELDANE_DESKTOP ?? '';
const NO_DEFAULT_KEYRING =
  'The system keyring has no default collection, so Veldane cannot keep a Reddit sign-in for the command line. Create a default keyring (in Passwords and Keys, for example), then open Veldane and connect the account again.';

const work = mkdtempSync(join(tmpdir(), 'veldane-cleanup-keyring-'));
after(() => rmSync(work, { recursive: true, force: true }));

/** @param {string[]} args @returns {Promise<{ code: number | null, stderr: string }>} */
function runCleanup(args) {
  const env = {
    PATH: process.env.PATH ?? '',
    HOME: process.env.HOME ?? work,
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS ?? '',
    XDG_RUNTIME_DIR: process.env.XDG_RUNTIME_DIR ?? '',
    XDG_DATA_HOME: join(work, 'data'),
    VELDANE_REDDIT_CLIENT_ID: 'test-client',
    // Nothing reaches Reddit before the sign-in is found wanting.
    VELDANE_REDDIT_AUTH_BASE: 'http://127.0.0.1:9',
    VELDANE_REDDIT_API_BASE: 'http://127.0.0.1:9',
    VELDANE_SYSTEM_CONFIG_DIR: join(work, 'system'),
  };
  const shell = spawn(APP, ['--cleanup', ...args], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  shell.stderr.setEncoding('utf8').on('data', (text) => { stderr += text; });
  return new Promise((resolve) => shell.once('close', (code) => resolve({ code, stderr })));
}

const skip = process.env.VELDANE_TEST_KEYRING === 'no-default-collection' && APP ? false : 'run through with-keyring.sh --no-default-collection with VELDANE_DESKTOP set';

describe('the cleanup command on a keyring without a default collection', { skip }, () => {
  it('says why it has no sign-in and could not run', async () => {
    assert.deepEqual(await runCleanup(['--action', 'delete', '--older-than', '30', '--yes']), { code: 2, stderr: `${NO_DEFAULT_KEYRING}\n` });
  });
});
