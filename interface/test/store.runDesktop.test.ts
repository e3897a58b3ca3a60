/** A real run's asks of the desktop through the shell's bridge: kept awake while it works, word of its end. */
import { describe, expect, it, vi } from 'vitest';
import type { ContentItem } from '../src/core/types';
import { item, job } from './fixtures';
import { LIVE_ID, settle, signedInRoutes, storeHarnessPerTest, type Answer, type HarnessOptions, type SeenCall } from './storeHarness';

const newHarness = storeHarnessPerTest();
const REASON = 'Veldane is cleaning up your Reddit history';

const fiveItems = (): ContentItem[] =>
  Array.from({ length: 5 }, (_, index) => item({ accountId: LIVE_ID, remoteId: `t1_${index}`, createdAt: new Date(2025, 2, 9, 20 - index).toISOString() }));

/** A signed-in store whose deletes answer as `answer` says; the third waits until released. */
async function readyToDelete(answer: (call: SeenCall) => Answer | Promise<Answer> = () => ({ body: { ok: true } }), options: HarnessOptions = {}) {
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  let sent = 0;
  const route = async (call: SeenCall) => {
    sent += 1;
    if (sent === 3) await held;
    return answer(call);
  };
  const harness = newHarness({ ...options, routes: { ...signedInRoutes(fiveItems()), 'POST /api/reddit/delete': route } });
  await settle();
  const { store } = harness;
  store.workspace.setJob({ ...store.workspace.job.value, action: 'delete', archiveFirst: false, dryRun: false });
  const asked = (command: string) => harness.bridge.invoked.filter((call) => call.command === command).map((call) => call.args);
  return { harness, store, release, asked };
}

type Store = ReturnType<typeof newHarness>['store'];

describe('the computer kept awake while a run works, and word of how it ended', () => {
  it.each([
    { end: 'its end', act: () => {}, notified: [{ title: 'Cleanup finished', body: '5 deleted.' }] },
    // The person did it: nobody needs telling.
    { end: 'a pause', act: (store: Store) => store.runControl.pause(), notified: [] },
    { end: 'a stop', act: (store: Store) => store.runControl.stop(), notified: [] },
  ])('let go at $end', async ({ act, notified }) => {
    const { store, release, asked } = await readyToDelete();
    const running = store.runControl.run();
    await settle();
    expect(asked('run_activity')).toEqual([{ active: true, reason: REASON }]);
    act(store);
    release();
    await running;
    await settle();
    expect(asked('run_activity')).toEqual([{ active: true, reason: REASON }, { active: false }]);
    expect(asked('notify')).toEqual(notified);
  });

  it('is not asked for a preview', async () => {
    const { store, release, asked } = await readyToDelete();
    store.workspace.setJob({ ...store.workspace.job.value, dryRun: true });
    release();
    await store.runControl.run();
    expect(store.runControl.runStatus.value).toMatchObject({ phase: 'done', mode: 'preview' });
    expect(asked('run_activity')).toEqual([]);
  });

  it('says once when nothing keeps the computer awake, and the run goes on; the sentence goes with the run', async () => {
    const { store, release, asked } = await readyToDelete(undefined, { bridgeAnswers: { run_activity: () => ({ awake: false }) } });
    const running = store.runControl.run();
    await settle();
    expect(store.runControl.notice.value).toBe('Veldane could not keep the computer awake; it may sleep during this run.');
    release();
    await running;
    expect(asked('notify')).toEqual([{ title: 'Cleanup finished', body: '5 deleted.' }]);
    expect(store.runControl.notice.value).toBeNull();
  });
});

describe('a run that paused itself', () => {
  it('a run that paused itself, Reddit silent for minutes, says so with what it did', async () => {
    const silent = { status: 429, body: { error: 'Reddit is limiting requests right now.', code: 'rate_limited', retryAfterSeconds: 180 } };
    let answered = 0;
    const { store, release, asked } = await readyToDelete(() => ((answered += 1) <= 2 ? { body: { ok: true } } : silent));
    const running = store.runControl.run();
    release();
    await vi.advanceTimersByTimeAsync(20 * 60_000);
    await running;
    expect(store.runControl.runStatus.value.phase).toBe('paused');
    expect(asked('notify')).toEqual([{ title: 'Cleanup paused', body: '2 deleted.' }]);
    expect(asked('run_activity').at(-1)).toEqual({ active: false });
  });
});

describe('a run that failed', () => {
  it('says it did not finish, with what it did, and lets go', async () => {
    let sent = 0;
    const harness = newHarness({
      routes: { ...signedInRoutes([]), 'POST /api/discord/delete': () => (sent++ === 3 ? { status: 502, body: { error: 'Discord is down.' } } : { body: { ok: true } }) },
    });
    await settle();
    const { store } = harness;
    store.workspace.items.value = Array.from({ length: 5 }, (_, index) =>
      item({ service: 'discord', type: 'message', accountId: 'discord-live:42', remoteId: `m${index}`, raw: { channel_id: 'c1' }, createdAt: new Date(2025, 2, 9, 20 - index).toISOString() }),
    );
    store.workspace.setJob(job({ action: 'delete', dryRun: false, archiveFirst: false, filters: { service: 'discord', accountId: 'discord-live:42', contentType: 'all' } }));
    await store.runControl.run();
    await settle();
    const asked = (command: string) => harness.bridge.invoked.filter((call) => call.command === command).map((call) => call.args);
    expect(asked('notify')).toEqual([{ title: 'Cleanup did not finish', body: '3 deleted.' }]);
    expect(asked('run_activity')).toEqual([{ active: true, reason: REASON }, { active: false }]);
  });
});

describe("a notification's click", () => {
  it('shows the view it names, and nothing for a name no view has', async () => {
    const { harness, store } = await readyToDelete();
    store.navigation.changeView('archive');
    harness.shellEvents.dispatchEvent(new CustomEvent('veldane://show-view', { detail: { view: 'cleanup' } }));
    expect(store.navigation.activeView.value).toBe('cleanup');
    harness.shellEvents.dispatchEvent(new CustomEvent('veldane://show-view', { detail: { view: 'elsewhere' } }));
    expect(store.navigation.activeView.value).toBe('cleanup');
  });

  it("of a scheduled run opens the window on the view the shell left for its start, and on Clean Up without one", () => {
    const cases: [unknown, string][] = [
      ['overview', 'overview'],
      ['elsewhere', 'cleanup'],
      [7, 'cleanup'],
      [undefined, 'cleanup'],
    ];
    for (const [startView, opened] of cases) {
      const { store } = newHarness({ bridgeValues: { startView }, start: false });
      expect(store.navigation.activeView.value, String(startView)).toBe(opened);
      store.dispose();
    }
  });
});
