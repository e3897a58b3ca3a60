/** View tests run on fake time over a real store; each test's page and store are taken down after it. */
import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, beforeEach, vi } from 'vitest';
import { AppStoreProvider } from '../src/store/context';
import { CleanUpView } from '../src/views/CleanUp';
import { settle, type Harness } from './storeHarness';

/** Registers the hooks; the function it returns marks a harness for disposal and hands it back. */
export function viewTestsOnFakeTime(): (harness: Harness) => Harness {
  let made: Harness | undefined;
  beforeEach(() => {
    vi.useFakeTimers({ now: new Date(2025, 2, 10, 12, 0, 0) });
  });
  afterEach(() => {
    cleanup();
    made?.store.dispose();
    made = undefined;
    vi.useRealTimers();
  });
  return (harness) => (made = harness);
}

/** The Clean Up view over the harness's store, with the answers its first requests get settled. */
export async function renderCleanUp(harness: Harness): Promise<Harness> {
  render(
    <AppStoreProvider store={harness.store}>
      <CleanUpView />
    </AppStoreProvider>,
  );
  await act(settle);
  return harness;
}
