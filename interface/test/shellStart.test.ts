import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SERVICE_START_LIMIT_MS, SERVICE_START_POLL_MS, serviceStarted } from '../src/service/shellStart';

const bridge = { invoke: async () => null };
const timers = {
  setTimeout: (callback: () => void, ms: number) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle: unknown) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};
const clock = { now: () => Date.now() };

/** A service that refuses connections for the first `down` asks, then answers as given. */
function startingService(down: number, answer = () => new Response('{"ok":true,"service":"veldane-api"}')) {
  const asked: string[] = [];
  const fetch = async (url: string) => {
    asked.push(url);
    if (asked.length <= down) throw new TypeError('Load failed');
    return answer();
  };
  return { asked, fetch };
}

async function settlesAfter(started: Promise<void>): Promise<number> {
  const from = Date.now();
  let settled = false;
  void started.then(() => (settled = true));
  while (!settled) await vi.advanceTimersByTimeAsync(SERVICE_START_POLL_MS);
  return Date.now() - from;
}

describe('serviceStarted', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('settles at once outside the shell, asking nothing', async () => {
    const service = startingService(0);
    await expect(serviceStarted({ ...service, timers, clock, bridge: undefined })).resolves.toBeUndefined();
    expect(service.asked).toEqual([]);
  });

  it('asks the health path until the service answers healthy', async () => {
    const service = startingService(5);
    const waited = await settlesAfter(serviceStarted({ ...service, timers, clock, bridge, baseUrl: 'http://127.0.0.1:8787' }));
    expect(service.asked).toEqual(Array(6).fill('http://127.0.0.1:8787/api/health'));
    expect(waited).toBe(5 * SERVICE_START_POLL_MS);
  });

  it.each([
    { case: 'an error status', answer: () => new Response('{"ok":true}', { status: 503 }) },
    { case: 'a body that is not healthy', answer: () => new Response('{"ok":false}') },
    { case: 'a body that is not JSON', answer: () => new Response('starting') },
  ])('keeps asking past $case, and gives up at its limit', async ({ answer }) => {
    const service = startingService(0, answer);
    const waited = await settlesAfter(serviceStarted({ ...service, timers, clock, bridge }));
    expect(waited).toBeGreaterThanOrEqual(SERVICE_START_LIMIT_MS);
    expect(waited).toBeLessThan(SERVICE_START_LIMIT_MS + 2 * SERVICE_START_POLL_MS);
    expect(service.asked.length).toBeGreaterThan(SERVICE_START_LIMIT_MS / SERVICE_START_POLL_MS / 2);
  });
});
