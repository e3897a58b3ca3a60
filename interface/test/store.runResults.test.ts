import { describe, expect, it, vi } from 'vitest';
import type { ContentItem } from '../src/core/types';
import { item } from './fixtures';
import { LIVE_ID, storeHarnessPerTest, settle, signedInRoutes } from './storeHarness';

const newHarness = storeHarnessPerTest();

const items = (): ContentItem[] =>
  Array.from({ length: 4 }, (_, index) => item({ accountId: LIVE_ID, remoteId: `t1_${index}`, createdAt: new Date(2025, 2, 9, 20 - index).toISOString() }));

describe('the account after a real run', () => {
  it('keeps the run\'s counts and time through the refreshes and reloads that follow', async () => {
    const harness = newHarness({ routes: signedInRoutes(items()) });
    await settle();
    const { store } = harness;
    store.workspace.setJob({ ...store.workspace.job.value, action: 'delete', dryRun: false, archiveFirst: true });
    await store.runControl.run();
    await vi.advanceTimersByTimeAsync(60_000);
    await store.connection.refreshReddit(true);
    await store.signedInHistory.loadConnectedHistory();
    await settle();
    const account = store.accounts.accounts.value.find((entry) => entry.id === LIVE_ID);
    expect(account?.archivedCount).toBe(4);
    expect(account?.deletedCount).toBeGreaterThan(0);
    expect(account?.lastRunAt).toBeTruthy();
  });
});
