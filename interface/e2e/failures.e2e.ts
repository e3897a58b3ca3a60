// When something goes wrong, the page says what: Reddit making Veldane wait keeps the items and
// says when Veldane tries again, and a local service that gives no answer is named as such.
import type { Page } from 'playwright-core';
import { connectionPanel, manageAccounts, navigationButton, signInThroughWindow, switcher } from './actions';
import { cleanupCard, countShown, previewThenDelete, redditCallsCounted, runButton } from './cleanup';
import { expect, test, WINDOW_SIZES } from './harness';
import { API_BASE_URL } from '../src/service/request';
import { REDDIT_UNREACHABLE_NOTE } from '../src/words/serviceReach';

const REVIEW_SIZES = [WINDOW_SIZES[0]!, WINDOW_SIZES[3]!];
const SERVICE_NOTICE =
  "Veldane's background service is not answering, so nothing can be loaded or changed right now. It restarts by itself; if this stays, restart Veldane.";
// Reddit calls for signing in (who am I) and the first load (ten pages of a hundred).
const SIGN_IN_AND_LOAD_CALLS = 11;
const WINDOW_SECONDS = 50;

const matchingItems = (page: Page) => cleanupCard(page).getByRole('region', { name: 'Matching items' });

test('Reddit making Veldane wait: the list says so over the kept items, and loads again by itself when the wait is over', { timeout: 150_000 }, async ({ app }) => {
  // Reddit refuses every call after the sign-in and the first load, until its window renews.
  const page = await app.open('/', { sampleArgs: ['--refuse-from', String(SIGN_IN_AND_LOAD_CALLS + 1), '--window', String(WINDOW_SECONDS)] });
  await signInThroughWindow(app, page);
  await expect.poll(() => countShown(page), { timeout: 20_000 }).toBeGreaterThan(0);
  const shown = await countShown(page);
  expect(await redditCallsCounted(page)).toBe(SIGN_IN_AND_LOAD_CALLS);

  await manageAccounts(page);
  await connectionPanel(page).getByRole('button', { name: 'Load Reddit history' }).click();
  await navigationButton(page, 'Clean Up').click();
  const alert = matchingItems(page).getByRole('alert');
  await alert.waitFor({ timeout: 20_000 });
  expect(await alert.innerText()).toMatch(/^Reddit asked Veldane to wait before loading more\. Veldane tries again in \d+ sec\.$/);
  expect(await countShown(page)).toBe(shown);
  expect(await matchingItems(page).getByRole('listitem').count()).toBeGreaterThan(0);
  await app.screenshot('failure-reddit-wait', REVIEW_SIZES);

  // The sample's window renews, and the page loads again without being asked.
  await alert.waitFor({ state: 'detached', timeout: (WINDOW_SECONDS + 20) * 1000 });
  expect(await countShown(page)).toBe(shown);
  expect(await matchingItems(page).getByText('No items match the current filters.').count()).toBe(0);
});

test('the local service giving no answer: one notice, no sentence saying there is no account, gone on the first answer', { timeout: 90_000 }, async ({ app }) => {
  const page = await app.open();
  await signInThroughWindow(app, page);
  await expect.poll(() => countShown(page), { timeout: 20_000 }).toBeGreaterThan(0);
  const shown = await countShown(page);

  const refuse = (route: { abort(): Promise<void> }) => route.abort();
  await page.route(`${API_BASE_URL}/**`, refuse);
  await manageAccounts(page);
  const notice = page.getByRole('alert').filter({ hasText: SERVICE_NOTICE });
  await notice.waitFor({ timeout: 15_000 });
  expect(await page.getByRole('alert').count()).toBe(1);
  expect(await switcher(page).innerText()).toBe('u/sample_user');
  await app.screenshot('failure-service-accounts', REVIEW_SIZES);
  await navigationButton(page, 'Clean Up').click();
  expect(await countShown(page)).toBe(shown);
  await navigationButton(page, 'Saved Copies').click();
  await page.getByText(/\(not updated\)\.$/).waitFor();
  const text = await page.locator('body').innerText();
  for (const claim of ['No account', 'Connect an account first', 'Choose an account before previewing.', 'Failed to fetch']) expect(text).not.toContain(claim);
  await app.screenshot('failure-service-saved-copies', REVIEW_SIZES);

  await page.unroute(`${API_BASE_URL}/**`, refuse);
  await notice.waitFor({ state: 'detached', timeout: 15_000 });
  await page.getByText(/saved copies\.$/).waitFor();
});

test("deletes that get no answer during a run: the wait and the account's dot say Reddit cannot be reached until one gets through", { timeout: 120_000 }, async ({ app }) => {
  const page = await app.open();
  await signInThroughWindow(app, page);
  await expect.poll(() => countShown(page), { timeout: 20_000 }).toBeGreaterThan(0);
  const deletes = `${API_BASE_URL}/api/reddit/delete`;
  const refuse = (route: { abort(): Promise<void> }) => route.abort();
  await page.route(deletes, refuse);
  await previewThenDelete(page);

  const runStatus = page.getByRole('region', { name: 'Run status' });
  // The line read out, which holds the sentence the wait began with while the one on screen counts down.
  await runStatus.getByRole('status').filter({ hasText: /^Veldane cannot reach Reddit\. Trying again in \d+ sec\.$/ }).waitFor({ timeout: 20_000 });
  const switcherTitle = () => switcher(page).getAttribute('title');
  await expect.poll(switcherTitle).toContain(REDDIT_UNREACHABLE_NOTE);
  await switcher(page).scrollIntoViewIfNeeded();
  await app.screenshot('failure-reddit-out-of-reach-run', REVIEW_SIZES);

  await page.unroute(deletes, refuse);
  // The run tries the same delete again after its wait, and it gets through.
  await expect.poll(switcherTitle, { timeout: 45_000 }).not.toContain(REDDIT_UNREACHABLE_NOTE);
  await runButton(page, /^(Preview selected items|Start deleting|Cleanup finished)$/).waitFor({ timeout: 40_000 });
});

test('the local service not answering from the start names no account as missing', { timeout: 60_000 }, async ({ app }) => {
  const refuse = (route: { abort(): Promise<void> }) => route.abort();
  const page = await app.open('/', { size: WINDOW_SIZES[0] });
  // Too late for the first requests; the page is loaded again with every request refused.
  await page.route(`${API_BASE_URL}/**`, refuse);
  await page.reload();
  await page.getByRole('alert').filter({ hasText: SERVICE_NOTICE }).waitFor({ timeout: 15_000 });
  const text = await page.locator('body').innerText();
  for (const claim of ['No account', 'Connect an account first', 'Choose an account before previewing.', 'Failed to fetch']) expect(text).not.toContain(claim);
  await app.screenshot('failure-service-start', REVIEW_SIZES);
  await page.unroute(`${API_BASE_URL}/**`, refuse);
  await expect.poll(() => switcher(page).innerText(), { timeout: 15_000 }).toBe('No account');
  expect(await page.getByRole('alert').count()).toBe(0);
});
