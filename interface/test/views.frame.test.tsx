// @vitest-environment happy-dom
import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { SERVICE_PROBE_MS } from '../src/store/appStore';
import { App } from '../src/views/App';
import { SERVICE_NOT_ANSWERING_TEXT } from '../src/words/serviceReach';
import { LIVE_ID, liveAccount, makeHarness, settle, signedInRoutes, signedOutRoutes, type HarnessOptions } from './storeHarness';
import { viewTestsOnFakeTime } from './viewSetup';

const track = viewTestsOnFakeTime();

/** Renders the whole page over a fresh store; the page itself starts the store, as main does. */
async function renderApp(options: HarnessOptions = {}) {
  const harness = track(makeHarness({ ...options, start: false }));
  render(<App store={harness.store} />);
  await settle();
  return harness;
}

/** Lets the page draw what it was told, and nothing the timers would bring. */
const drawn = () => Promise.resolve();
const navButton = (name: string) => within(screen.getByRole('navigation', { name: 'Primary' })).getByRole('button', { name });
const switcher = () => screen.getByRole('button', { name: /^(No account|u\/)/ });

describe('frame and navigation', () => {
  it('starts on Clean Up with the four entries, the brand and the rail', async () => {
    const { service } = await renderApp();
    const nav = screen.getByRole('navigation', { name: 'Primary' });
    expect(within(nav).getAllByRole('button').map((button) => button.textContent)).toEqual(['Home', 'Accounts', 'Clean Up', 'Saved Copies']);
    expect(navButton('Clean Up').getAttribute('aria-current')).toBe('page');
    expect(screen.getByText('Veldane')).toBeTruthy();
    expect(screen.getByRole('complementary')).toBeTruthy();
    // The store started with the page: the first quiet refresh went out.
    expect(service.count('GET', '/api/reddit/status')).toBe(1);
  });

  it.each([
    { entry: 'Home', view: 'overview', heading: 'Connected accounts', rail: true },
    { entry: 'Accounts', view: 'accounts', heading: 'Add account', rail: false },
    { entry: 'Saved Copies', view: 'archive', heading: 'Saved copies', rail: false },
  ])('$entry shows its view', async ({ entry, view, heading, rail }) => {
    const { store } = await renderApp();
    fireEvent.click(navButton(entry));
    await settle();
    expect(store.navigation.activeView.value).toBe(view);
    expect(navButton(entry).getAttribute('aria-current')).toBe('page');
    expect(navButton('Clean Up').hasAttribute('aria-current')).toBe(false);
    expect(screen.getByRole('heading', { name: heading })).toBeTruthy();
    expect(screen.queryByRole('complementary') !== null).toBe(rail);
  });

  it('marks no entry on Settings, and "Start cleanup" returns to Clean Up', async () => {
    const { store } = await renderApp();
    store.navigation.changeView('settings');
    await settle();
    const nav = screen.getByRole('navigation', { name: 'Primary' });
    expect(within(nav).queryByRole('button', { current: 'page' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Start cleanup' }));
    await settle();
    expect(store.navigation.activeView.value).toBe('cleanup');
  });

  it('About names the licence, the shortcuts and where help is; outside the window it knows no folder to open', async () => {
    await renderApp();
    fireEvent.click(screen.getByRole('button', { name: 'About Veldane' }));
    await settle();
    expect(screen.getByRole('heading', { level: 1, name: 'About Veldane' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'About Veldane' }).getAttribute('aria-current')).toBe('page');
    expect(screen.getByText('Veldane is free software under the MIT licence.')).toBeTruthy();
    expect(screen.getByRole('cell', { name: 'Ctrl+Q' })).toBeTruthy();
    expect(screen.getByText('Help', { selector: 'dt' }).nextElementSibling?.textContent).toBe('man veldane-desktop in a terminal, and README.md in the source tree.');
    expect((screen.getByRole('button', { name: 'Open folder' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('gives the Accounts page its heading id, so "Manage accounts" can scroll to it', async () => {
    await renderApp({ search: '?reddit=connected' });
    expect(screen.getByRole('heading', { name: 'Add account' }).closest('#account-connections')).toBeTruthy();
  });
});

describe('the local service not answering', () => {
  it('shows one alert over every view, names no account as missing, and takes the alert away on the first answer', async () => {
    let down = true;
    const routes = signedInRoutes([]);
    const harness = await renderApp({ routes: new Proxy(routes, { get: (target, key: string) => (down ? () => Promise.reject(new TypeError('Failed to fetch')) : target[key]) }) });
    await settle();
    expect(screen.getAllByRole('alert').map((alert) => alert.textContent)).toEqual([SERVICE_NOT_ANSWERING_TEXT]);
    const page = document.body.textContent ?? '';
    for (const claim of ['No account', 'Connect an account first', 'Choose an account before previewing.', 'Failed to fetch']) expect(page).not.toContain(claim);
    expect(screen.getByRole('button', { name: 'Account not loaded' })).toBeTruthy();
    fireEvent.click(navButton('Saved Copies'));
    await settle();
    expect(screen.getByText('0 copies shown from 0 saved copies (not updated).')).toBeTruthy();
    expect(screen.getAllByRole('alert')).toHaveLength(1);

    down = false;
    await vi.advanceTimersByTimeAsync(SERVICE_PROBE_MS);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('0 copies shown from 0 saved copies.')).toBeTruthy();
    expect(harness.store.accounts.selectedAccount.value?.id).toBe(LIVE_ID);
  });
});

describe('the shell without its lock', () => {
  it.each([
    { values: { instanceLockUnavailable: true }, shown: true },
    { values: {}, shown: false },
  ])('says a scheduled cleanup could run beside the window: $shown', async ({ values, shown }) => {
    await renderApp({ bridgeValues: values });
    const notices = screen.queryAllByRole('status').map((notice) => notice.textContent);
    expect(notices.includes('Veldane could not take its lock, so a scheduled cleanup could run at the same time.')).toBe(shown);
  });
});

describe('account menu', () => {
  it.each([
    { against: 'the sample Reddit', sample: true },
    { against: 'reddit.com', sample: false },
  ])('against $against, says so above the views and in the switcher\'s title only', async ({ sample }) => {
    await renderApp({ routes: { ...signedOutRoutes(), 'GET /api/reddit/config': { body: { configured: true, loginReady: true, sample } } } });
    const notice = screen.queryByRole('status', { name: 'Sample Reddit' });
    expect(notice?.textContent ?? null).toBe(sample ? 'Sample Reddit: nothing on the real Reddit is touched.' : null);
    expect(switcher().getAttribute('title')).toBe(sample ? 'No account\nSample Reddit: nothing on the real Reddit is touched.' : 'No account');
    expect(switcher().textContent).toBe('No account');
  });

  it('reads "No account" at start and holds only "Manage accounts", which opens Accounts', async () => {
    const { store, page } = await renderApp();
    expect(switcher().textContent).toBe('No account');
    expect(switcher().getAttribute('aria-haspopup')).toBe('menu');
    expect(switcher().getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(switcher());
    expect(switcher().getAttribute('aria-expanded')).toBe('true');
    const menu = screen.getByRole('menu');
    expect(within(menu).getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Manage accounts']);
    fireEvent.click(within(menu).getByRole('menuitem', { name: 'Manage accounts' }));
    expect(screen.queryByRole('menu')).toBeNull();
    await vi.advanceTimersByTimeAsync(20);
    expect(store.navigation.activeView.value).toBe('accounts');
    expect(page.scrolled).toEqual(['account-connections']);
  });

  it('lists the accounts, marks the selected one, and chooses another without changing the view', async () => {
    const other = liveAccount({ id: 'reddit:bob', username: 'bob', displayName: 'bob', status: 'needs-auth' });
    const { store } = await renderApp({ routes: signedInRoutes([]) });
    store.accounts.accounts.value = [...store.accounts.accounts.value, other];
    store.navigation.changeView('overview');
    await settle();
    expect(switcher().textContent).toBe('u/alice');
    fireEvent.click(switcher());
    const items = within(screen.getByRole('menu')).getAllByRole('menuitem');
    expect(items.map((item) => item.textContent)).toEqual(['u/aliceReddit - connected', 'u/bobReddit - needs-auth', 'Manage accounts']);
    expect(within(screen.getByRole('menu')).getByRole('menuitem', { current: true }).textContent).toContain('u/alice');
    fireEvent.click(items[1]!);
    await settle();
    expect(store.workspace.job.value.filters.accountId).toBe('reddit:bob');
    expect(switcher().textContent).toBe('u/bob');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(store.navigation.activeView.value).toBe('overview');
  });

  it('opened by a click, closes on Escape with focus back on the switcher, on a press elsewhere, and on the switcher', async () => {
    await renderApp();
    fireEvent.click(switcher(), { detail: 1 });
    expect(screen.getByRole('menu')).toBeTruthy();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(switcher());

    fireEvent.click(switcher(), { detail: 1 });
    fireEvent.pointerDown(screen.getByRole('menu'));
    expect(screen.getByRole('menu')).toBeTruthy();
    fireEvent.pointerDown(navButton('Home'));
    await settle();
    expect(screen.queryByRole('menu')).toBeNull();

    fireEvent.click(switcher(), { detail: 1 });
    fireEvent.click(switcher(), { detail: 1 });
    expect(screen.queryByRole('menu')).toBeNull();
  });

  // A press comes as soon as the menu is drawn, before the page's effects have run.
  it.each([
    ['an Escape', () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))],
    ['a press elsewhere', () => navButton('Home').dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }))],
  ])('closes on %s that comes the moment it shows', async (_, close) => {
    await renderApp();
    switcher().dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 }));
    await drawn();
    expect(screen.getByRole('menu')).toBeTruthy();
    close();
    await drawn();
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('is usable from the keyboard: arrow down opens at the first item, arrows move, Escape closes', async () => {
    const { store } = await renderApp({ routes: signedInRoutes([]) });
    await settle();
    fireEvent.keyDown(switcher(), { key: 'ArrowDown' });
    await vi.advanceTimersByTimeAsync(20);
    const [first, manage] = within(screen.getByRole('menu')).getAllByRole('menuitem');
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(first!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(manage);
    fireEvent.keyDown(manage!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(first);
    fireEvent.keyDown(first!, { key: 'End' });
    expect(document.activeElement).toBe(manage);
    fireEvent.keyDown(manage!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(switcher());
    expect(store.accounts.selectedAccount.value?.id).toBe(LIVE_ID);
  });
});
