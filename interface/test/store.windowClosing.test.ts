import { describe, expect, it, vi } from 'vitest';
import { CLOSE_REQUESTED_EVENT } from '../src/service/desktop';
import { restorePieces } from '../src/service/runPieces';
import { CLOSE_WAIT_LIMIT_MS } from '../src/store/windowClosing';
import type { ContentItem } from '../src/core/types';
import { item } from './fixtures';
import { LIVE_ID, storeHarnessPerTest, settle, signedInRoutes, type Answer, type Harness } from './storeHarness';

const newHarness = storeHarnessPerTest();

const items = (): ContentItem[] =>
  Array.from({ length: 4 }, (_, index) => item({ accountId: LIVE_ID, remoteId: `t1_${index}`, createdAt: new Date(2025, 2, 9, 20 - index).toISOString() }));

/** A signed-in store whose every delete waits for `answer()`. */
async function withSlowDeletes() {
  const waiting: (() => void)[] = [];
  const route = (): Promise<Answer> => new Promise((resolve) => waiting.push(() => resolve({ body: { ok: true } })));
  const harness = newHarness({ routes: { ...signedInRoutes(items()), 'POST /api/reddit/delete': route } });
  await settle();
  const { store } = harness;
  store.workspace.setJob({ ...store.workspace.job.value, action: 'delete', dryRun: false, archiveFirst: false });
  return { harness, store, answer: () => waiting.shift()?.() };
}

/** What the page asked of the window, without what a run asks of the desktop. */
const commands = (h: Harness) =>
  h.bridge.invoked.filter((call) => ['hold_close', 'close_window'].includes(call.command)).map((call) => `${call.command} ${JSON.stringify(call.args)}`);

describe('closing the window', () => {
  it('holds the shell\'s close only while a real run works', async () => {
    const { harness, store, answer } = await withSlowDeletes();
    const running = store.runControl.run();
    await settle();
    expect(commands(harness)).toEqual(['hold_close {"held":true}']);
    store.runControl.stop();
    answer();
    await running;
    await settle();
    expect(commands(harness).at(-1)).toBe('hold_close {"held":false}');
  });

  it('closes at once with no run, and asks while one works: "Keep running" goes on', async () => {
    const { harness, store, answer } = await withSlowDeletes();
    store.windowClosing.requestClose();
    expect(commands(harness)).toContain('close_window {}');
    harness.bridge.invoked.length = 0;

    const running = store.runControl.run();
    await settle();
    harness.shellEvents.dispatchEvent(new Event(CLOSE_REQUESTED_EVENT));
    expect(store.windowClosing.asking.value).toBe(true);
    store.windowClosing.keepRunning();
    expect(store.windowClosing.asking.value).toBe(false);
    expect(store.runControl.runStatus.value.phase).toBe('running');
    expect(commands(harness)).not.toContain('close_window {}');
    store.runControl.stop();
    answer();
    await running;
  });

  it('"Close" pauses after the item in hand and closes once the place is on disk', async () => {
    const { harness, store, answer } = await withSlowDeletes();
    const running = store.runControl.run();
    await settle();
    store.windowClosing.requestClose();
    const closed = store.windowClosing.closeAfterPause();
    await settle();
    expect(store.runControl.runStatus.value.pauseRequested).toBe(true);
    expect(commands(harness)).not.toContain('close_window {}');
    answer();
    await running;
    await closed;
    expect(store.runControl.runStatus.value.phase).toBe('paused');
    expect(restorePieces(harness.pieces.lists)?.last?.remainingItems).toHaveLength(3);
    expect(commands(harness).at(-1)).toBe('close_window {}');
  });

  it('closes at the limit when the item in hand never ends', async () => {
    const { harness, store } = await withSlowDeletes();
    void store.runControl.run();
    await settle();
    const closed = store.windowClosing.closeAfterPause();
    await vi.advanceTimersByTimeAsync(CLOSE_WAIT_LIMIT_MS);
    await closed;
    expect(commands(harness).at(-1)).toBe('close_window {}');
  });
});
