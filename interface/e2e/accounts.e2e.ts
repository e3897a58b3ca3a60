// The account switcher and the Reddit connection, as a person meets them in the built page.
import type { Page } from 'playwright-core';
import { connectionPanel, expectSignedIn, manageAccounts, navigationButton, signInThroughWindow, switcher } from './actions';
import { expect, test } from './harness';

const menuItems = (page: Page) => page.getByRole('menu').getByRole('menuitem');

/** The texts of the account menu's items, opening the menu and closing it again. */
async function menuItemNames(page: Page): Promise<string[]> {
  await switcher(page).click();
  await expect.poll(() => switcher(page).getAttribute('aria-expanded')).toBe('true');
  // The text itself, not as styled: a style may capitalise it.
  const names = (await menuItems(page).allTextContents()).map((text) => text.trim());
  await switcher(page).click();
  return names;
}

test('a first start shows Clean Up with no account, and the menu offers only "Manage accounts"', async ({ app }) => {
  const page = await app.open();
  expect(await switcher(page).innerText()).toBe('No account');
  expect(await switcher(page).getAttribute('aria-expanded')).toBe('false');
  expect(await navigationButton(page, 'Clean Up').getAttribute('aria-current')).toBe('page');
  expect(await menuItemNames(page)).toEqual(['Manage accounts']);

  await manageAccounts(page);
  expect(await page.getByRole('menu').count()).toBe(0);
  expect(await navigationButton(page, 'Accounts').getAttribute('aria-current')).toBe('page');
  await connectionPanel(page).getByText('Sign in to Reddit, then return here.').waitFor();
});

test('signing in through the local browser: allowing on Reddit connects the account', async ({ app }) => {
  const page = await app.open('/', { signIn: 'browser' });
  await manageAccounts(page);
  await connectionPanel(page).getByRole('button', { name: 'Sign in to Reddit' }).click();

  const landed = await app.signInInBrowser('Allow');
  expect(landed.searchParams.get('result')).toBe('connected');
  await expectSignedIn(page);
  // The service opened the browser itself: the shell's window was never asked for.
  expect(app.bridge.calls.map((call) => call.command)).not.toContain('open_embedded_authenticator');
  expect(await menuItemNames(page)).toEqual(['u/sample_userReddit - connected', 'Manage accounts']);
});

test('signing in through the sign-in window, then disconnecting, returns to no account', async ({ app }) => {
  const page = await app.open();
  await signInThroughWindow(app, page);

  await manageAccounts(page);
  const panel = connectionPanel(page);
  await panel.getByText('Connected as u/sample_user.').waitFor();
  await panel.getByRole('button', { name: 'Disconnect' }).click();

  await panel.getByText('Sign in to Reddit, then return here.').waitFor();
  await expect.poll(() => switcher(page).innerText()).toBe('No account');
  expect(await menuItemNames(page)).toEqual(['Manage accounts']);
  const status = await page.evaluate(() => fetch('http://127.0.0.1:8787/api/reddit/status').then((answer) => answer.json()));
  expect(status).toMatchObject({ connected: false });
});

test.for([
  { address: '/?reddit=connected', shows: 'Sign in to Reddit, then return here.' },
  { address: '/?reddit=error&message=Reddit%20said%20no.', shows: 'Reddit said no.' },
  { address: '/?reddit=error', shows: 'Reddit connection failed.' },
])('starting at $address opens Accounts showing "$shows" and drops the query', async ({ address, shows }, { app }) => {
  const page = await app.open(address);
  await page.getByRole('heading', { name: 'Add account' }).waitFor();
  await connectionPanel(page).getByText(shows).waitFor();
  expect(new URL(page.url()).search).toBe('');
});
