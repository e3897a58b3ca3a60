// @vitest-environment happy-dom
import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { AppStoreProvider } from '../src/store/context';
import { AccountsView } from '../src/views/AccountsView';
import { HomeView } from '../src/views/HomeView';
import { liveAccount, makeHarness, settle, signedInRoutes, signedOutRoutes } from './storeHarness';
import { viewTestsOnFakeTime } from './viewSetup';

const track = viewTestsOnFakeTime();

async function renderAccounts(routes = signedOutRoutes()) {
  const harness = track(makeHarness({ routes }));
  render(
    <AppStoreProvider store={harness.store}>
      <AccountsView />
    </AppStoreProvider>,
  );
  await settle();
  return harness;
}

const panel = () => screen.getByRole('region', { name: 'Reddit' });
const buttonNames = () => within(panel()).getAllByRole('button').map((button) => `${button.textContent}${(button as HTMLButtonElement).disabled ? ' (disabled)' : ''}`);
const statusTexts = () => within(panel()).queryAllByRole('status').map((status) => status.textContent);

type Flag = 'loading' | 'localBrowserOpening' | 'localBrowserWaiting' | 'authenticatorOpen';

describe('connection panel', () => {
  it.each([
    { state: 'signed out', signedIn: false, flag: null, pill: 'sign in', buttons: ['Sign in to Reddit', 'Refresh'], note: [] },
    { state: 'opening browser login', signedIn: false, flag: 'localBrowserOpening', pill: 'checking', buttons: ['Checking Reddit (disabled)', 'Refresh'], note: ['Opening Reddit sign-in.'] },
    { state: 'waiting in browser', signedIn: false, flag: 'localBrowserWaiting', pill: 'checking', buttons: ['Checking Reddit (disabled)', 'Refresh'], note: ['Checking Reddit sign-in.'] },
    { state: 'waiting in sign-in window', signedIn: false, flag: 'authenticatorOpen', pill: 'checking', buttons: ['Checking Reddit (disabled)', 'Refresh'], note: ['Waiting for Reddit sign-in.'] },
    { state: 'checking', signedIn: false, flag: 'loading', pill: 'checking', buttons: ['Checking Reddit (disabled)', 'Refresh (disabled)'], note: [] },
    { state: 'connected', signedIn: true, flag: null, pill: 'connected', buttons: ['Load Reddit history', 'Add another', 'Disconnect', 'Refresh'], note: [] },
    { state: 'loading history', signedIn: true, flag: 'loading', pill: 'connected', buttons: ['Loading history (disabled)', 'Add another (disabled)', 'Disconnect (disabled)', 'Refresh (disabled)'], note: [] },
  ] as const)('$state', async ({ signedIn, flag, pill, buttons, note }) => {
    const { store } = await renderAccounts(signedIn ? signedInRoutes([]) : signedOutRoutes());
    if (flag) store.connection[flag as Flag].value = true;
    await settle();
    expect(within(panel()).getByText(pill)).toBeTruthy();
    expect(buttonNames()).toEqual(buttons);
    expect(statusTexts()).toEqual(note);
    expect(within(panel()).queryByRole('group', { name: 'Reddit connection steps' }) === null).toBe(signedIn);
    expect(within(panel()).queryByText('Connected account') === null).toBe(!signedIn);
    expect(within(panel()).getByText(signedIn ? 'Connected as u/alice.' : 'Sign in to Reddit, then return here.')).toBeTruthy();
  });

  it('shows the connection message while signed out and idle, and hides it while busy', async () => {
    const { store } = await renderAccounts();
    store.connection.error.value = 'Reddit connection failed.';
    await settle();
    expect(statusTexts()).toEqual(['Reddit connection failed.']);
    store.connection.authenticatorOpen.value = true;
    await settle();
    expect(statusTexts()).toEqual(['Waiting for Reddit sign-in.']);
  });

  it('wires its buttons to the connection flows', async () => {
    const { service } = await renderAccounts({
      ...signedOutRoutes(),
      'GET /api/local-browser/status': { body: { available: true } },
      'POST /api/local-browser/reddit/open-login': { body: { loginMode: 'trusted-browser', browser: 'Chromium' } },
      'POST /api/local-browser/reddit/session-status': { body: { connected: false } },
    });
    fireEvent.click(within(panel()).getByRole('button', { name: 'Sign in to Reddit' }));
    await settle();
    expect(service.count('POST', '/api/local-browser/reddit/open-login')).toBe(1);
    expect(statusTexts()).toEqual(['Checking Reddit sign-in.']);
    expect(within(panel()).getByRole('button', { name: 'Checking Reddit' }).hasAttribute('disabled')).toBe(true);
  });

  it('disconnects a connected account back to the signed-out panel', async () => {
    const { service } = await renderAccounts(signedInRoutes([]));
    service.routes['GET /api/reddit/status'] = { body: { connected: false, account: null } };
    fireEvent.click(within(panel()).getByRole('button', { name: 'Disconnect' }));
    await settle();
    expect(service.count('POST', '/api/reddit/disconnect')).toBe(1);
    expect(buttonNames()).toEqual(['Sign in to Reddit', 'Refresh']);
  });
});

describe('account lists', () => {
  it('shows a card per account on Accounts, and the connected mark on connected ones only', async () => {
    const { store } = await renderAccounts(signedInRoutes([]));
    store.accounts.accounts.value = [...store.accounts.accounts.value, liveAccount({ id: 'reddit:bob', username: 'bob', displayName: 'bob', status: 'needs-auth' })];
    await settle();
    const cards = within(screen.getByRole('region', { name: 'Connected accounts' })).getAllByRole('listitem');
    expect(cards.map((card) => within(card).getByRole('heading').textContent)).toEqual(['alice', 'bob']);
    expect(cards.map((card) => within(card).queryByText('Connected account') !== null)).toEqual([true, false]);
  });

  it('lists the accounts in the Home table, and "Find accounts" opens Accounts', async () => {
    const harness = track(makeHarness({ routes: signedInRoutes([]) }));
    harness.store.navigation.changeView('overview');
    render(
      <AppStoreProvider store={harness.store}>
        <HomeView />
      </AppStoreProvider>,
    );
    await settle();
    const table = within(screen.getByRole('region', { name: 'Connected accounts' })).getByRole('table');
    const rows = within(table).getAllByRole('row').map((row) => within(row).queryAllByRole('cell').map((cell) => cell.textContent));
    expect(rows).toEqual([[], ['Aalicealice', 'Reddit', 'connected', '0', '0', '-']]);
    expect(screen.getByRole('region', { name: 'Reddit' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Find accounts' }));
    expect(harness.store.navigation.activeView.value).toBe('accounts');
  });
});
