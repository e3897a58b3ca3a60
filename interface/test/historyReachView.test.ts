import { describe, expect, it } from 'vitest';
import type { SweepState } from '../src/service/api';
import { sweepOutcome } from '../src/words/historyReachView';

const finished = (message?: string): SweepState => ({ state: 'done', found: 0, listingsDone: 20, listingsTotal: 20, remainingMs: null, ...(message && { message }) });

describe('the outcome of a finished deeper search', () => {
  const note = "Reddit's listing of new comments repeated itself; Veldane moved on.";
  it.each([
    { name: 'found items', sweep: finished(), added: 2, text: 'Search deeper found 2 older items. Veldane now has 4 items of this account.' },
    { name: 'found nothing', sweep: finished(), added: 0, text: 'Search deeper found nothing beyond the items already loaded.' },
    { name: 'a listing left behind', sweep: finished(note), added: 2, text: `Search deeper found 2 older items. Veldane now has 4 items of this account. ${note}` },
  ])('names what it found: $name', ({ sweep, added, text }) => {
    expect(sweepOutcome(sweep, added, 4)).toEqual({ tone: 'success', text });
  });
});
