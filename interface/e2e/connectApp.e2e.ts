// A first start with no Reddit app: the id is asked for in the window, an id Reddit refuses is
// said so, and a good one signs in to the sample Reddit and loads the history.
import type { Page } from 'playwright-core';
import { connectionPanel, expectSignedIn, manageAccounts } from './actions';
import { countShown } from './cleanup';
import { expect, test, WINDOW_SIZES, type App } from './harness';

const REFUSED_ID = 'unapproved-app-01';
const GOOD_ID = 'installed-app-0001';

const appForm = (page: Page) => connectionPanel(page).getByRole('form', { name: 'Connect Veldane to Reddit' });
const clientIdField = (page: Page) => appForm(page).getByRole('textbox', { name: 'Reddit app client id' });

async function saveClientId(page: Page, clientId: string): Promise<void> {
  await clientIdField(page).fill(clientId);
  await appForm(page).getByRole('button', { name: 'Save' }).click();
}

const windowsOpened = (app: App) => app.bridge.calls.filter((call) => call.command === 'open_embedded_authenticator').length;

/** Signs in through the shell's window, allowing on the sample Reddit; returns the window's outcome. */
async function signInAllowing(page: Page, app: App): Promise<string> {
  const before = windowsOpened(app);
  await connectionPanel(page).getByRole('button', { name: 'Sign in to Reddit' }).click();
  // The window of this sign-in, not the one before it.
  await expect.poll(() => windowsOpened(app)).toBe(before + 1);
  return app.bridge.completeSignIn('Allow');
}

// Two sign-ins and a history load on a shared machine take longer than one step's limit.
test('a first start asks for the Reddit app, says when Reddit refuses it, and signs in with a good one', { timeout: 90_000 }, async ({ app }) => {
  const page = await app.open('/', { clientId: '', sampleArgs: ['--refuse-client', REFUSED_ID] });
  await page.getByRole('status', { name: 'Sample Reddit' }).getByText('Sample Reddit: nothing on the real Reddit is touched.').waitFor();
  await manageAccounts(page);
  await appForm(page).waitFor();
  expect(await appForm(page).getByRole('textbox', { name: 'Redirect URI' }).inputValue()).toBe('http://127.0.0.1:8787/api/auth/reddit/callback');
  expect(await connectionPanel(page).getByRole('button', { name: 'Sign in to Reddit' }).count()).toBe(0);
  await app.screenshot('reddit-app-form');

  await saveClientId(page, 'not a client id');
  await appForm(page).getByText(/^This does not look like a Reddit client id\./).waitFor();

  await saveClientId(page, REFUSED_ID);
  expect(await signInAllowing(page, app)).toBe('error');
  await connectionPanel(page)
    .getByRole('status')
    .getByText('Reddit does not accept this app id. Check it on reddit.com/prefs/apps, or ask Reddit to approve the app.')
    .waitFor();
  await app.screenshot('reddit-app-refused');

  await connectionPanel(page).getByRole('button', { name: 'Change Reddit app' }).click();
  expect(await clientIdField(page).inputValue()).toBe(REFUSED_ID);
  await saveClientId(page, GOOD_ID);
  expect(await signInAllowing(page, app)).toBe('connected');
  await expectSignedIn(page);
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBeGreaterThan(0);
  expect(await page.getByRole('button', { name: /^u\// }).getAttribute('title')).toBe('u/sample_user\nSample Reddit: nothing on the real Reddit is touched.');
  await app.screenshot('sample-notice-cleanup', WINDOW_SIZES);
});
