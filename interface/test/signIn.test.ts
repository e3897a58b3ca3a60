import { describe, expect, it } from 'vitest';
import { createApiClient } from '../src/service/api';
import { systemFetch, systemTimers } from '../src/store/appEnvironment';
import type { CommandBridge } from '../src/service/signIn';
import { sendJson, serverPerTest } from './server';

const servers = serverPerTest();

const START_ANSWER = {
  provider: 'reddit',
  url: 'http://127.0.0.1:8787/api/auth/reddit/authorize',
  title: 'Connect Reddit',
  completionPrefixes: ['http://127.0.0.1:8787/api/auth/reddit/complete'],
  extra: 'ignored',
};

function recordingBridge(failure?: unknown) {
  const invocations: [string, Record<string, unknown>][] = [];
  const bridge: CommandBridge = {
    invoke: async (command, args) => {
      invocations.push([command, args]);
      if (failure !== undefined) throw failure;
      return null;
    },
  };
  return { bridge, invocations };
}

async function signInWith(bridge: CommandBridge | undefined, status = 200, answer: object = START_ANSWER) {
  const server = await servers.start((_, response) => sendJson(response, status, answer));
  return createApiClient({ fetch: systemFetch, timers: systemTimers, baseUrl: server.baseUrl, bridge }).startRedditSignIn();
}

describe('startRedditSignIn', () => {
  it('asks the service to start and opens the window it describes', async () => {
    const { bridge, invocations } = recordingBridge();
    await expect(signInWith(bridge)).resolves.toBeUndefined();
    expect(servers.requests.map((request) => `${request.method} ${request.url} ${request.body}`)).toEqual(['POST /api/auth/reddit/start {}']);
    const { extra: _extra, ...windowArguments } = START_ANSWER;
    expect(invocations).toEqual([['open_embedded_authenticator', windowArguments]]);
  });

  it.each([
    { name: 'outside the desktop app', bridge: () => undefined, error: 'Veldane sign-in must be opened from the desktop app.', requests: 1 },
    { name: 'when the window fails with a plain text', bridge: () => recordingBridge('Unsupported auth provider.').bridge, error: 'Unable to open Veldane sign-in window.', requests: 1 },
    { name: 'when the window fails with an error', bridge: () => recordingBridge(new Error('Failed to open auth window: no display')).bridge, error: 'Failed to open auth window: no display', requests: 1 },
  ])('fails $name', async ({ bridge, error, requests }) => {
    await expect(signInWith(bridge())).rejects.toThrow(new Error(error));
    expect(servers.requests).toHaveLength(requests);
  });

  it('fails with the service text and opens nothing when the start is refused', async () => {
    const { bridge, invocations } = recordingBridge();
    await expect(signInWith(bridge, 503, { error: 'Reddit app is not configured.' })).rejects.toThrow('Reddit app is not configured.');
    expect(invocations).toEqual([]);
  });
});
