// By keyboard alone: focus stays where a person was when the pressed control gives way to another.
import type { Page } from 'playwright-core';
import { signInThroughWindow, switcher } from './actions';
import { cleanupCard, countShown, liveListing, serviceLines } from './cleanup';
import { expect, test } from './harness';

// Slow enough answers that the run can be paused and resumed before it ends, on a busy machine too.
const SLOW_SAMPLE = ['--latency', '600'];

/** The focused element's role and name, as a screen reader would say it. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    return active ? `${active.tagName.toLowerCase()}: ${(active.getAttribute('aria-label') ?? active.textContent ?? '').trim()}` : 'none';
  });

test('focus moves to the control that takes the pressed one\'s place, Enter twice after a preview asks before deleting, and Clean Up\'s heading has the focus after sign-in', { timeout: 120_000 }, async ({ app }) => {
  const page = await app.open('/', { sampleArgs: SLOW_SAMPLE });
  await signInThroughWindow(app, page);
  await expect.poll(() => focused(page), { timeout: 15_000 }).toBe('h1: Choose what to clean');
  await expect.poll(() => serviceLines(app.services.output(), 'GET /api/reddit/items').length, { timeout: 20_000 }).toBeGreaterThan(0);
  await expect.poll(() => countShown(page), { timeout: 20_000 }).toBeGreaterThan(3);

  await page.getByRole('group', { name: 'What should Veldane do?' }).getByRole('button', { name: /^Delete/ }).click();
  const press = async (name: string) => {
    await cleanupCard(page).getByRole('button', { name, exact: true }).focus();
    await page.keyboard.press('Enter');
  };
  await press('Preview selected items');
  await expect.poll(() => focused(page), { timeout: 20_000 }).toBe('button: Start deleting');
  // Enter twice after a preview asks first: the question holds the focus on Cancel.
  const listed = (await liveListing(page)).length;
  const question = page.getByRole('alertdialog', { name: /^Delete [\d,]+ items? from Reddit\? This cannot be undone\.$/ });
  await page.keyboard.press('Enter');
  await question.waitFor();
  expect(await focused(page)).toBe('button: Cancel');
  await page.keyboard.press('Enter');
  await question.waitFor({ state: 'detached' });
  expect(await focused(page)).toBe('button: Start deleting');
  await page.keyboard.press('Enter');
  await question.waitFor();
  await page.keyboard.press('Escape');
  await question.waitFor({ state: 'detached' });
  expect(serviceLines(app.services.output(), 'POST /api/reddit/delete')).toEqual([]);
  expect((await liveListing(page)).length).toBe(listed);

  await page.keyboard.press('Enter');
  await question.waitFor();
  await page.keyboard.press('Tab');
  expect(await focused(page)).toBe('button: Delete');
  await page.keyboard.press('Enter');
  await expect.poll(() => focused(page), { timeout: 20_000 }).toBe('button: Pause');
  await page.keyboard.press('Enter');
  await expect.poll(() => focused(page), { timeout: 20_000 }).toBe('button: Resume');
  const status = cleanupCard(page).getByRole('region', { name: 'Run status' }).getByRole('status');
  expect(await status.innerText()).toMatch(/^Paused with [\d,]+ items? left\.$/);
  await page.keyboard.press('Enter');
  await expect.poll(() => focused(page), { timeout: 20_000 }).toBe('button: Pause');
  expect(await cleanupCard(page).locator('[aria-live]').count()).toBe(0);
  await press('Stop');
});

test('the account menu opened by a click closes on Escape and on a click outside; "Skip to content" comes first', async ({ app }) => {
  const page = await app.open();
  await page.keyboard.press('Tab');
  expect(await focused(page)).toBe('a: Skip to content');
  await page.keyboard.press('Enter');
  expect(await focused(page)).toMatch(/^main: /);

  await switcher(page).click();
  await page.getByRole('menu').waitFor();
  await page.keyboard.press('Escape');
  await page.getByRole('menu').waitFor({ state: 'detached' });
  expect(await switcher(page).evaluate((button) => button === document.activeElement)).toBe(true);

  await switcher(page).click();
  await page.getByRole('menu').waitFor();
  await cleanupCard(page).getByRole('heading', { name: 'Choose what to clean' }).click();
  await page.getByRole('menu').waitFor({ state: 'detached' });
});
