/** What a person does in the built page, found by role and accessible name, shared by the journeys. */
import type { Page } from 'playwright-core';
import { serviceLines } from './cleanup';
import { expect, type App } from './harness';

export const switcher = (page: Page) => page.getByRole('button', { name: /^(No account|u\/)/ });
export const connectionPanel = (page: Page) => page.getByRole('region', { name: 'Reddit' });
export const navigationButton = (page: Page, name: string) => page.getByRole('navigation', { name: 'Primary' }).getByRole('button', { name });

/** Opens Accounts the way a person does: through the account menu. */
export async function manageAccounts(page: Page): Promise<void> {
  await switcher(page).click();
  await page.getByRole('menuitem', { name: 'Manage accounts' }).click();
  // "Add account" until one is connected, "Accounts" after.
  await page.getByRole('heading', { level: 1, name: /^(Add account|Accounts)$/ }).waitFor();
}

/** Signed in as the sample user: the switcher names them and the history loads into Clean Up. */
export async function expectSignedIn(page: Page): Promise<void> {
  await expect.poll(() => switcher(page).innerText(), { timeout: 15_000 }).toBe('u/sample_user');
  await expect.poll(() => navigationButton(page, 'Clean Up').getAttribute('aria-current'), { timeout: 10_000 }).toBe('page');
}

/** Signs in through the shell's sign-in window, allowing on the sample Reddit's page. */
export async function signInThroughWindow(app: App, page: Page): Promise<void> {
  await manageAccounts(page);
  // Until the service has said whether it signs in through the browser, the page starts the
  // browser's sign-in; the local-browser status is the slowest of the refresh's answers.
  await expect
    .poll(() => serviceLines(app.services.output(), 'GET /api/local-browser/status').length, { timeout: 10_000 })
    .toBeGreaterThan(0);
  await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
  await connectionPanel(page).getByRole('button', { name: 'Sign in to Reddit' }).click();
  expect(await app.bridge.completeSignIn('Allow')).toBe('connected');
  await expectSignedIn(page);
}
