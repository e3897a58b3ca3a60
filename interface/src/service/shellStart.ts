/** Whether the local service is up yet: inside the desktop app the page shows before it answers. */
import type { Fetch, Timers } from '../core/environment';
import { API_BASE_URL } from './request';
import { pageBridge, type CommandBridge } from './signIn';

/** Between two asks while the service starts. */
export const SERVICE_START_POLL_MS = 100;
/**
 * Past this the page starts anyway, so that a service which does not come up is named by the
 * frame's notice rather than left as a silent, empty page; a normal start answers well before.
 */
export const SERVICE_START_LIMIT_MS = 8_000;

export interface ServiceStartEnvironment {
  fetch: Fetch;
  timers: Timers;
  clock: { now(): number };
  bridge?: CommandBridge | undefined;
  baseUrl?: string;
}

async function answersHealthy(fetch: Fetch, baseUrl: string): Promise<boolean> {
  try {
    const response = await fetch(`${baseUrl}/api/health`);
    return response.ok && (await response.json())?.ok === true;
  } catch {
    return false;
  }
}

/**
 * Settles once the local service answers its health path. Outside the shell the service runs
 * before the page does, so it settles at once. Past its limit it settles anyway: the page's
 * requests then say what is wrong. The shell's command is not used for this, as its first
 * message costs the shell a script engine of its own.
 */
export function serviceStarted({ fetch, timers, clock, bridge = pageBridge(), baseUrl = API_BASE_URL }: ServiceStartEnvironment): Promise<void> {
  if (!bridge) return Promise.resolve();
  const giveUpAt = clock.now() + SERVICE_START_LIMIT_MS;
  return new Promise((resolve) => {
    const ask = async () => {
      if ((await answersHealthy(fetch, baseUrl)) || clock.now() >= giveUpAt) resolve();
      else timers.setTimeout(() => void ask(), SERVICE_START_POLL_MS);
    };
    void ask();
  });
}
