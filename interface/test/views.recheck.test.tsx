// @vitest-environment happy-dom
import { act, fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from '../src/views/App';
import type { ChangedItem } from '../src/core/recheck';
import { LAST_CHECKS_KEY } from '../src/service/lastChecks';
import { item, localIso } from './fixtures';
import { LIVE_ID, makeHarness, settle, signedInRoutes, type Answer } from './storeHarness';
import { renderCleanUp, viewTestsOnFakeTime } from './viewSetup';

const track = viewTestsOnFakeTime();

const changed = (id: string, action: ChangedItem['action']): ChangedItem => ({
  id,
  type: 'comment',
  action,
  replacementText: action === 'edit' ? 'placeholder' : null,
  changedAt: '2025-03-01T10:00:00.000Z',
});

describe('Check Reddit again', () => {
  it('shows its progress with Cancel, then lists what came back; "Delete these again" opens Clean Up', async () => {
    let answer: (value: Answer) => void = () => {};
    const back = item({ id: 't1_a', remoteId: 't1_a', accountId: LIVE_ID, body: 'I said this', location: 'r/rust', createdAt: localIso('2024-05-10') });
    const harness = track(
      makeHarness({
        routes: {
          ...signedInRoutes([]),
          'GET /api/history/changed-items': { body: { accountId: LIVE_ID, items: [changed('t1_a', 'delete'), changed('t1_b', 'edit')] } },
          'POST /api/reddit/items/lookup': () => new Promise((resolve) => (answer = resolve)),
        },
      }),
    );
    render(<App store={harness.store} />);
    await act(settle);
    await act(() => harness.store.navigation.changeView('archive'));

    fireEvent.click(screen.getByRole('button', { name: 'Check Reddit again' }));
    await act(settle);
    const progress = screen.getByRole('progressbar', { name: 'Checking with Reddit' });
    expect(progress.getAttribute('aria-valuenow')).toBe('0');
    expect(screen.getByRole('button', { name: 'Check Reddit again' }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();

    await act(async () => {
      answer({ body: { items: [back], gone: ['t1_b'], notYours: [] } });
      await settle();
    });
    expect(screen.queryByRole('progressbar', { name: 'Checking with Reddit' })).toBeNull();
    expect(within(screen.getByRole('region', { name: 'Check Reddit again' })).getByRole('status').textContent).toBe(
      'Checked 2 items: 1 back on Reddit or showing their old text.',
    );
    const rows = within(screen.getByRole('table', { name: 'Items back on Reddit' })).getAllByRole('row').slice(1);
    expect(rows.map((row) => within(row).getAllByRole('cell').map((cell) => cell.textContent))).toEqual([
      ['Comment', 'r/rust', 'May 10, 2024', 'I said thisDeleted, back on Reddit'],
    ]);
    expect(screen.queryByRole('button', { name: 'Replace these again' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Delete these again' }));
    await act(settle);
    expect(screen.getByRole('region', { name: 'Choose what to clean' })).toBeTruthy();
    expect(harness.store.workspace.plan.value.items.map((planned) => planned.remoteId)).toEqual(['t1_a']);
  });

  it('on a later visit says beside the button when the account was last checked', async () => {
    const checkedAt = new Date(2025, 2, 8, 9, 30).toISOString();
    const harness = track(makeHarness({ routes: signedInRoutes([]), storage: { [LAST_CHECKS_KEY]: JSON.stringify({ alice: { checkedAt, back: 0 } }) } }));
    render(<App store={harness.store} />);
    await act(settle);
    await act(() => harness.store.navigation.changeView('archive'));
    expect(within(screen.getByRole('region', { name: 'Check Reddit again' })).getByText('Last checked Mar 8, 2025 at 09:30: none back.')).toBeTruthy();
  });

  it('without a connected Reddit account the button is off and says why', async () => {
    const harness = track(makeHarness());
    render(<App store={harness.store} />);
    await act(settle);
    await act(() => harness.store.navigation.changeView('archive'));
    const button = screen.getByRole('button', { name: 'Check Reddit again' });
    expect(button.hasAttribute('disabled')).toBe(true);
    expect(button.getAttribute('aria-describedby')).toBeTruthy();
    expect(document.getElementById(button.getAttribute('aria-describedby')!)?.textContent).toBe(
      'Choose a connected Reddit account to check what Veldane changed.',
    );
  });
});

describe('the last run under the Run button', () => {
  it('names the run, and its archive links are real links the shell opens, the page staying where it is', async () => {
    const harness = track(makeHarness({ routes: signedInRoutes([]) }));
    await renderCleanUp(harness);
    expect(screen.queryByText(/^Last run:/)).toBeNull();
    await act(() => void harness.store.lastRun.ended('Cleanup finished: 0 saved, 0 replaced, 11 deleted, 0 skipped.', 11));
    expect(screen.getByText('Last run: Cleanup finished: 0 saved, 0 replaced, 11 deleted, 0 skipped.')).toBeTruthy();
    expect(screen.getByText(/^Reddit no longer shows what you removed/).textContent).toMatch(/You can ask them to remove it: Arctic Shift · PullPush$/);

    const links = [
      ['Arctic Shift', 'https://docs.google.com/forms/d/e/1FAIpQLSfzkmE8Bg6K_xii7aRm66ljzvo2tR59lTsdJ99acW4WX786Vw/viewform'],
      ['PullPush', 'https://removals.pullpush.io'],
    ] as const;
    for (const [name, url] of links) {
      const link = screen.getByRole('link', { name });
      expect(link.getAttribute('href')).toBe(url);
      // fireEvent answers false when the page's handler prevented the navigation.
      expect(fireEvent.click(link)).toBe(false);
    }
    await act(settle);
    expect(harness.bridge.invoked.filter((call) => call.command === 'open_external_link').map((call) => call.args)).toEqual(links.map(([, url]) => ({ url })));
  });

  it('a run that changed nothing on Reddit says nothing of the archives', async () => {
    const harness = track(makeHarness({ routes: signedInRoutes([]) }));
    await renderCleanUp(harness);
    await act(() => void harness.store.lastRun.ended('Cleanup finished: 3 saved, 0 replaced, 0 deleted, 0 skipped.', 0));
    expect(screen.getByText(/^Last run:/)).toBeTruthy();
    expect(screen.queryByRole('link', { name: 'PullPush' })).toBeNull();
  });
});
