/** View tests run on fake time over a real store; each test's page and store are taken down after it. */
import { cleanup } from '@testing-library/preact';
import { afterEach, beforeEach, vi } from 'vitest';
import type { Harness } from './storeHarness';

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
