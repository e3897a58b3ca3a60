// @vitest-environment happy-dom
import { act, fireEvent, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import type { SweepState } from '../src/service/api';
import { SWEEP_POLL_MS } from '../src/store/historyReach';
import { item, localIso } from './fixtures';
import { LIVE_ID, liveAccount, makeHarness, settle, signedInRoutes, type Route } from './storeHarness';
import { renderCleanUp, viewTestsOnFakeTime } from './viewSetup';

const track = viewTestsOnFakeTime();

const loaded = [item({ id: 't1_n1', accountId: LIVE_ID, createdAt: localIso('2025-03-08') })];
const older = item({ id: 't1_o1', accountId: LIVE_ID, createdAt: localIso('2017-01-01') });
const running: SweepState = { state: 'running', found: 40, listingsDone: 7, listingsTotal: 28, remainingMs: 180_000 };

async function showCleanUp(limitReached: boolean, extra: Record<string, Route> = {}) {
  const harness = track(
    makeHarness({
      routes: {
        ...signedInRoutes(loaded),
        'GET /api/reddit/items': { body: { items: loaded, account: liveAccount(), complete: true, limitReached } },
        'GET /api/reddit/sweep': { body: { ...running, state: 'idle' } },
        ...extra,
      },
    }),
  );
  return renderCleanUp(harness);
}

const press = (name: string) =>
  act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
    await settle();
  });

const note = () => screen.queryByRole('region', { name: 'Older items did not load' });

describe('older items past the listing limit', () => {
  it('a load at the limit shows the note with the count Veldane has; the search shows progress and can be cancelled', async () => {
    const harness = await showCleanUp(true, {
      'POST /api/reddit/sweep': { status: 202, body: running },
      'POST /api/reddit/sweep/cancel': { body: { ...running, state: 'cancelled', items: [older] } },
    });
    expect(within(note()!).getByText(/Veldane has 1 item of u\/alice\.$/)).toBeTruthy();

    await press('Search deeper');
    expect((screen.getByRole('button', { name: 'Search deeper' }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(note()!).getByText('Found 40 items · 7 of 28 listings searched · about 3 min left')).toBeTruthy();
    expect(within(note()!).getByRole('progressbar', { name: 'Search deeper progress' }).getAttribute('aria-valuenow')).toBe('25');

    await press('Cancel');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SWEEP_POLL_MS);
    });
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    expect(within(note()!).getByRole('status').textContent).toBe('Search deeper was cancelled after 7 of 28 listings. The 1 item found so far is added.');
    expect(within(note()!).getByText(/Veldane has 2 items of u\/alice\.$/)).toBeTruthy();
    expect(harness.store.workspace.items.value).toHaveLength(2);
  });

  it('says, for an account whose Reddit settings hide mature content, that Reddit may leave such items out', async () => {
    const mature = /^Your Reddit settings hide mature content, so Reddit may leave such posts and comments out of your history\. The data export lists them all\.$/;
    await showCleanUp(true, { 'GET /api/reddit/status': { body: { connected: true, username: 'alice', account: liveAccount(), hidesMatureContent: true } } });
    expect(within(note()!).getByText(mature)).toBeTruthy();
  });

  it('without the note, "More filters" offers the same actions, and the chosen file is imported', async () => {
    const harness = await showCleanUp(false, {
      'POST /api/reddit/items/lookup': { body: { items: [older], gone: [], notYours: [] } },
    });
    expect(note()).toBeNull();
    expect(screen.queryByRole('button', { name: 'Search deeper' })).toBeNull();
    await press('More filters');
    const more = screen.getByRole('region', { name: 'Older items' });
    expect(within(more).getByRole('button', { name: 'Search deeper' })).toBeTruthy();
    expect(within(more).getByText(/reddit\.com\/settings\/data-request/)).toBeTruthy();

    const chooser = within(more).getByLabelText('Reddit data export file') as HTMLInputElement;
    const exported = new File(['id,permalink,date,ip,subreddit,gildings,link,parent,body,media\no1,/r/x/o1,2017-01-01 00:00:00 UTC,,x,0,l,t3_p,hi,\n'], 'comments.csv');
    await act(async () => {
      fireEvent.change(chooser, { target: { files: [exported] } });
      await settle();
    });
    expect(within(more).getByRole('status').textContent).toBe('The export lists 1 item: 1 added.');
    expect(harness.store.workspace.items.value).toHaveLength(2);
  });
});
