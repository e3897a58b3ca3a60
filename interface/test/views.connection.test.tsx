// @vitest-environment happy-dom
import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { AppStoreProvider } from '../src/store/context';
import { AccountsView } from '../src/views/AccountsView';
import { HomeView } from '../src/views/HomeView';
import { TopBar } from '../src/views/TopBar';
import { accountLabel } from '../src/words/format';
import { REDDIT_UNREACHABLE_NOTE } from '../src/words/serviceReach';
import { APP_FORM_TEXT, APP_REFUSED_TEXT, SET_BY_ENVIRONMENT_TEXT } from '../src/words/redditApp';
import { liveAccount, makeHarness, settle, signedInRoutes, signedOutRoutes, type Route, type SeenCall } from './storeHarness';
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
  it('says why "Load Reddit history" was refused, and takes the sentence away on a load that works', async () => {
    const routes = signedInRoutes([]);
    const refusal = { error: 'Reddit\'s rate limit was reached. Wait a minute, then try again.', code: 'rate_limited' };
    const { service } = await renderAccounts(routes);
    service.routes['GET /api/reddit/items'] = { status: 503, body: refusal };
    fireEvent.click(within(panel()).getByRole('button', { name: 'Load Reddit history' }));
    await settle();
    expect(statusTexts()).toContain(refusal.error);
    service.routes['GET /api/reddit/items'] = signedInRoutes([])['GET /api/reddit/items']!;
    fireEvent.click(within(panel()).getByRole('button', { name: 'Load Reddit history' }));
    await settle();
    expect(statusTexts()).not.toContain(refusal.error);
  });

  it.each([
    { state: 'signed out', signedIn: false, flag: null, pill: 'sign in', buttons: ['Sign in to Reddit', 'Refresh', 'Change Reddit app'], note: [] },
    { state: 'opening browser login', signedIn: false, flag: 'localBrowserOpening', pill: 'checking', buttons: ['Checking Reddit (disabled)', 'Refresh', 'Change Reddit app (disabled)'], note: ['Opening Reddit sign-in.'] },
    { state: 'waiting in browser', signedIn: false, flag: 'localBrowserWaiting', pill: 'checking', buttons: ['Checking Reddit (disabled)', 'Refresh', 'Change Reddit app (disabled)'], note: ['Checking Reddit sign-in.'] },
    { state: 'waiting in sign-in window', signedIn: false, flag: 'authenticatorOpen', pill: 'checking', buttons: ['Checking Reddit (disabled)', 'Refresh', 'Change Reddit app (disabled)'], note: ['Waiting for Reddit sign-in.'] },
    { state: 'checking', signedIn: false, flag: 'loading', pill: 'checking', buttons: ['Checking Reddit (disabled)', 'Refresh (disabled)', 'Change Reddit app (disabled)'], note: [] },
    { state: 'connected', signedIn: true, flag: null, pill: 'connected', buttons: ['Load Reddit history', 'Add another', 'Disconnect', 'Refresh', 'Change Reddit app'], note: [] },
    { state: 'loading history', signedIn: true, flag: 'loading', pill: 'connected', buttons: ['Loading history (disabled)', 'Add another (disabled)', 'Disconnect (disabled)', 'Refresh (disabled)', 'Change Reddit app (disabled)'], note: [] },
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

  it('says beside the connected account when its sign-in lasts only until Veldane closes', async () => {
    const note = 'The system keyring has no default collection, so this Reddit sign-in is kept only until Veldane closes.';
    await renderAccounts(signedInRoutes([], liveAccount({ note })));
    expect(statusTexts()).toEqual([note]);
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
    expect(buttonNames()).toEqual(['Sign in to Reddit', 'Refresh', 'Change Reddit app']);
  });
});

const REDIRECT_URI = 'http://127.0.0.1:8787/api/auth/reddit/callback';

/** A service whose Reddit app is what the page last saved, starting with `clientId` from `source`. */
function appRoutes(clientId: string, source: 'user' | 'environment' | null, base = signedOutRoutes()): Record<string, Route> {
  let app = { clientId, source };
  const config = () => ({ body: { configured: app.clientId !== '', loginReady: app.clientId !== '', clientId: app.clientId, source: app.source, redirectUri: REDIRECT_URI } });
  return {
    ...base,
    'GET /api/reddit/config': config,
    'PUT /api/reddit/app': (call: SeenCall) => {
      app = { clientId: (call.body as { clientId: string }).clientId, source: 'user' };
      return config();
    },
    'DELETE /api/reddit/app': () => {
      app = { clientId: '', source: null };
      return config();
    },
  };
}

const appForm = () => within(panel()).getByRole('form', { name: 'Connect Veldane to Reddit' });
const clientIdField = () => within(appForm()).getByRole('textbox', { name: 'Reddit app client id' }) as HTMLInputElement;

describe('the Reddit app form', () => {
  it('asks for the client id while no app is set, refuses one that is not a client id, and saves a good one', async () => {
    const { service } = await renderAccounts(appRoutes('', null));
    expect(within(appForm()).getByText(APP_FORM_TEXT)).toBeTruthy();
    expect(buttonNames()).toEqual(['Copy', 'Save']);
    const redirect = within(appForm()).getByRole('textbox', { name: 'Redirect URI' }) as HTMLInputElement;
    expect([redirect.value, redirect.readOnly]).toEqual([REDIRECT_URI, true]);

    fireEvent.input(clientIdField(), { target: { value: 'not an id' } });
    fireEvent.click(within(appForm()).getByRole('button', { name: 'Save' }));
    await settle();
    expect(within(appForm()).getByText(/^This does not look like a Reddit client id\. One is 14 to 30 /)).toBeTruthy();
    expect(clientIdField().getAttribute('aria-invalid')).toBe('true');
    expect(service.count('PUT', '/api/reddit/app')).toBe(0);

    fireEvent.input(clientIdField(), { target: { value: '  abcdefghijklmn_1 ' } });
    expect(within(appForm()).queryByText(/^This does not look like a Reddit client id\./)).toBeNull();
    fireEvent.click(within(appForm()).getByRole('button', { name: 'Save' }));
    await settle();
    expect(service.calls.find((call) => call.method === 'PUT')?.body).toEqual({ clientId: 'abcdefghijklmn_1' });
    expect(within(panel()).queryByRole('form')).toBeNull();
    expect(buttonNames()).toEqual(['Sign in to Reddit', 'Refresh', 'Change Reddit app']);
    expect(within(panel()).getByText('Saved. Veldane uses this app now.').getAttribute('role')).toBe('status');
  });

  it('opens with the current id from "Change Reddit app", and removes it or goes back', async () => {
    const { service } = await renderAccounts(appRoutes('abcdefghijklmn_1', 'user', signedInRoutes([])));
    fireEvent.click(within(panel()).getByRole('button', { name: 'Change Reddit app' }));
    await settle();
    expect(clientIdField().value).toBe('abcdefghijklmn_1');
    expect(buttonNames()).toEqual(['Copy', 'Save', 'Remove Reddit app', 'Cancel']);
    fireEvent.click(within(appForm()).getByRole('button', { name: 'Cancel' }));
    await settle();
    expect(buttonNames()).toEqual(['Load Reddit history', 'Add another', 'Disconnect', 'Refresh', 'Change Reddit app']);

    fireEvent.click(within(panel()).getByRole('button', { name: 'Change Reddit app' }));
    service.routes['GET /api/reddit/status'] = { body: { connected: false, account: null } };
    fireEvent.click(within(appForm()).getByRole('button', { name: 'Remove Reddit app' }));
    await settle();
    expect(service.count('DELETE', '/api/reddit/app')).toBe(1);
    expect(clientIdField().value).toBe('');
    expect(buttonNames()).toEqual(['Copy', 'Save']);
    expect(within(panel()).getByText('Removed.')).toBeTruthy();
    fireEvent.input(clientIdField(), { target: { value: 'a' } });
    expect(within(panel()).queryByText('Removed.')).toBeNull();
  });

  it('shows an id the environment sets without letting it change', async () => {
    await renderAccounts(appRoutes('abcdefghijklmn_1', 'environment'));
    fireEvent.click(within(panel()).getByRole('button', { name: 'Change Reddit app' }));
    await settle();
    expect([clientIdField().value, clientIdField().readOnly]).toEqual(['abcdefghijklmn_1', true]);
    expect(within(appForm()).getByText(SET_BY_ENVIRONMENT_TEXT)).toBeTruthy();
    expect(buttonNames()).toEqual(['Copy', 'Cancel']);
  });

  it('copies the redirect address, saying "Copied" for two seconds', async () => {
    const harness = await renderAccounts(appRoutes('', null));
    fireEvent.click(within(appForm()).getByRole('button', { name: 'Copy' }));
    await settle();
    expect(harness.page.copied).toEqual([REDIRECT_URI]);
    expect(within(appForm()).getByRole('button', { name: 'Copied' })).toBeTruthy();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(within(appForm()).getByRole('button', { name: 'Copy' })).toBeTruthy();
  });

  it('says when Reddit refused the app, and offers to change it', async () => {
    const routes = appRoutes('abcdefghijklmn_1', 'user');
    const config = routes['GET /api/reddit/config'] as () => { body: object };
    routes['GET /api/reddit/config'] = () => ({ body: { ...config().body, appRefused: true } });
    await renderAccounts(routes);
    expect(statusTexts()).toEqual([APP_REFUSED_TEXT]);
    expect(within(panel()).getByRole('button', { name: 'Change Reddit app' })).toBeTruthy();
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

describe('the account switcher while Reddit cannot be reached', () => {
  it('says so beside the account from an answer that could not reach Reddit until one that did', async () => {
    const routes = signedInRoutes([]);
    const listing = routes['GET /api/reddit/items']!;
    const harness = track(makeHarness({ routes }));
    render(
      <AppStoreProvider store={harness.store}>
        <TopBar />
      </AppStoreProvider>,
    );
    await settle();
    const switcher = () => screen.getByRole('button', { name: accountLabel(liveAccount()) });
    expect(switcher().title).not.toContain(REDDIT_UNREACHABLE_NOTE);
    harness.service.routes['GET /api/reddit/items'] = { status: 502, body: { error: 'Veldane could not reach Reddit.', code: 'reddit_unreachable' } };
    await harness.store.signedInHistory.loadConnectedHistory();
    await settle();
    expect(switcher().title).toContain(REDDIT_UNREACHABLE_NOTE);
    // The service's own answers say nothing of Reddit.
    await harness.store.connection.refreshReddit(true);
    await settle();
    expect(switcher().title).toContain(REDDIT_UNREACHABLE_NOTE);
    harness.service.routes['GET /api/reddit/items'] = listing;
    await harness.store.signedInHistory.loadConnectedHistory();
    await settle();
    expect(switcher().title).not.toContain(REDDIT_UNREACHABLE_NOTE);
  });
});
