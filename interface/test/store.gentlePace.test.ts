/** A gentle run's time left in the window, on fake time: each change it has left counts its six seconds. */
import { describe, expect, it, vi } from 'vitest';
import type { ContentItem, Pace } from '../src/core/types';
import { LID_TEXT } from '../src/words/desktop';
import { workPanelFooter } from '../src/words/workPanel';
import { item } from './fixtures';
import { LIVE_ID, settle, signedInRoutes, storeHarnessPerTest } from './storeHarness';

const newHarness = storeHarnessPerTest();

const someItems = (count: number): ContentItem[] =>
  Array.from({ length: count }, (_, index) => item({ accountId: LIVE_ID, remoteId: `t1_${index}`, createdAt: new Date(2025, 2, 9, 20, -index).toISOString() }));

/** A signed-in store about to delete `count` items at `pace`; Reddit answers the first delete once released. */
async function readyToDelete(count: number, pace: Pace | undefined) {
  let release = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  let sent = 0;
  const route = async () => {
    sent += 1;
    if (sent === 1) await held;
    return { body: { ok: true } };
  };
  const { store } = newHarness({ routes: { ...signedInRoutes(someItems(count)), 'POST /api/reddit/delete': route } });
  await settle();
  store.workspace.setJob({ ...store.workspace.job.value, action: 'delete', archiveFirst: false, dryRun: false, pace });
  const footer = () => workPanelFooter(store.runControl.runStatus.value, 'delete');
  return { store, release, footer, sent: () => sent };
}

describe("a gentle run's time left", () => {
  it('counts six seconds for each change left, from before its first item to a pause', async () => {
    const { store, release, footer, sent } = await readyToDelete(5, 'gentle');
    const running = store.runControl.run();
    await settle();
    expect(sent()).toBe(1);
    expect(footer().timeLeft).toBe('~30 sec left');
    release();
    await settle();
    // Its first item went at once, which says nothing of the rests ahead.
    expect(store.runControl.runStatus.value.completed).toBe(1);
    expect(footer().timeLeft).toBe('~24 sec left');
    await vi.advanceTimersByTimeAsync(6_000);
    expect(store.runControl.runStatus.value.completed).toBe(2);
    expect(footer().timeLeft).toBe('~18 sec left');
    store.runControl.pause();
    await vi.advanceTimersByTimeAsync(6_000);
    await running;
    expect(store.runControl.runStatus.value.phase).toBe('paused');
    expect(footer().timeLeft).toBe('~18 sec left');
  });

  it.each([
    { pace: 'gentle' as const, count: 5, timeLeft: '~30 sec left', lid: null },
    { pace: 'gentle' as const, count: 120, timeLeft: '~12 min left', lid: LID_TEXT },
    // As fast as Reddit allows, nothing tells the time left before an item is done.
    { pace: undefined, count: 120, timeLeft: 'ETA after first item', lid: null },
  ])('before the first item of $count at pace $pace', async ({ pace, count, timeLeft, lid }) => {
    const { store, release, footer } = await readyToDelete(count, pace);
    const running = store.runControl.run();
    await settle();
    expect(footer()).toMatchObject({ timeLeft, lid });
    store.runControl.stop();
    release();
    await running;
  });
});
