// Clean Up end to end: the history loads, filters count, a previewed delete runs on the sample
// Reddit, pauses across a reload, stops, and leaves saved copies behind.
import type { Page } from 'playwright-core';
import { navigationButton, signInThroughWindow } from './actions';
import { newestSampleItem } from '../test/liveServices';
import {
  chooseDelete,
  cleanupCard,
  countShown,
  expectedCount,
  keywordFor,
  liveListing,
  previewThenDelete,
  redditCallsCounted,
  runButton,
  serviceLines,
  startRun,
  type Filters,
  type ListedItem,
} from './cleanup';
import { expect, test, WINDOW_SIZES, type App } from './harness';

const LAST_WEEK: Filters = { days: 7 };
// Slow enough answers that a person can press Pause or Stop mid-run.
const SLOW_SAMPLE = ['--latency', '250'];

/** The animation durations in the work panel's rail, in seconds, as computed; none when nothing moves. */
const sceneAnimationSeconds = (page: Page) =>
  page.getByRole('complementary', { name: 'Cleanup progress' }).evaluate((rail) =>
    [...rail.querySelectorAll('*')]
      .map((element) => getComputedStyle(element))
      .filter((style) => style.animationName !== 'none')
      .map((style) => parseFloat(style.animationDuration)),
  );

/** Every item deleted and the run over: its status block gives way to the Run button. */
async function runFinished(app: App, items: number): Promise<void> {
  await expect.poll(() => deletesSent(app).length, { timeout: 40_000 }).toBe(items);
  await runButton(app.page, /^(Preview selected items|Start deleting|Cleanup finished)$/).waitFor({ timeout: 20_000 });
}

/** The items of `before` no longer listed. (The listing shows the newest 1,000, so its length says nothing.) */
const goneSince = (before: ListedItem[], after: ListedItem[]) => before.filter((item) => !after.some((left) => left.id === item.id));

/** The focused element's accessible name as its label gives it. */
const focusedName = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? null);

const deletesSent = (app: App) => serviceLines(app.services.output(), 'POST /api/reddit/delete');

test('Clean Up starts blocked on an account, with the last seven days chosen', async ({ app }) => {
  const page = await app.open();
  const card = cleanupCard(page);
  await card.getByRole('heading', { name: 'Choose what to clean' }).waitFor();
  await card.getByText('Choose an account before previewing.').waitFor();
  expect(await runButton(page, 'Preview selected items').isDisabled()).toBe(true);
  expect(await card.getByRole('combobox', { name: 'Quick date range' }).inputValue()).toBe('week');
  const [from, to] = await page.evaluate(() => {
    const shown = (date: Date) => date.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
    const weekAgo = new Date();
    weekAgo.setDate(weekAgo.getDate() - 7);
    return [shown(weekAgo), shown(new Date())];
  });
  await card.getByRole('button', { name: `From ${from}` }).waitFor();
  await card.getByRole('button', { name: `To ${to}` }).waitFor();
  await app.screenshot('cleanup-no-account', WINDOW_SIZES);
});

test('signed in, the history loads by itself; "All time" and a keyword change the count', async ({ app }) => {
  const page = await app.open();
  await signInThroughWindow(app, page);
  const items = await liveListing(page);
  expect(items.length).toBeGreaterThan(100);

  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(await expectedCount(page, items, LAST_WEEK));
  await app.screenshot('cleanup-idle', WINDOW_SIZES);

  await cleanupCard(page).getByRole('combobox', { name: 'Quick date range' }).selectOption({ label: 'All time' });
  await expect.poll(() => countShown(page)).toBe(items.length);

  await cleanupCard(page).getByRole('button', { name: 'More filters' }).click();
  await cleanupCard(page).getByRole('textbox', { name: 'Keyword' }).fill('sourdough');
  const withKeyword = await expectedCount(page, items, { keyword: 'sourdough' });
  expect(withKeyword).toBeGreaterThan(0);
  expect(withKeyword).toBeLessThan(items.length);
  await expect.poll(() => countShown(page)).toBe(withKeyword);

  // The date picker by keyboard: with all time chosen it opens on today, a week up is picked with Enter.
  const field = (end: 'From' | 'To') => cleanupCard(page).getByRole('button', { name: new RegExp(`^${end} `) });
  const [today, weekAgo, weekAgoShort] = await page.evaluate(() => {
    const date = new Date();
    const long = () => date.toLocaleDateString('en-US', { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' });
    const named = [long()];
    date.setDate(date.getDate() - 7);
    return [...named, long(), date.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' })];
  });
  await field('From').focus();
  await page.keyboard.press('Enter');
  await page.getByRole('dialog').waitFor();
  await expect.poll(() => focusedName(page)).toBe(today);
  await app.screenshot('date-picker-open', WINDOW_SIZES);
  await page.keyboard.press('ArrowUp');
  expect(await focusedName(page)).toBe(weekAgo);
  await page.keyboard.press('Enter');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await cleanupCard(page).getByRole('button', { name: `From ${weekAgoShort}` }).waitFor();
  expect(await field('From').evaluate((button) => button === document.activeElement)).toBe(true);

  // Tab from the calendar's day reaches "Any time", the next leaves it, and it closes behind the focus.
  await field('To').focus();
  await page.keyboard.press('Enter');
  await expect.poll(() => focusedName(page)).toBe(weekAgo);
  await app.screenshot('date-picker-focus-on-picked-day');
  // A month turned by Page Up keeps one day's focus ring in sight.
  await page.keyboard.press('PageUp');
  const ring = await page.evaluate(() => getComputedStyle(document.activeElement!).outlineStyle);
  expect(ring).toBe('solid');
  await page.keyboard.press('PageDown');
  await page.keyboard.press('Tab');
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Any time');
  await page.keyboard.press('Tab');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  expect(await focusedName(page)).toBe('Quick date range');
});

test('a preview, then the same button deletes exactly what was previewed; Saved Copies keeps them', { timeout: 90_000 }, async ({ app }) => {
  const page = await app.open();
  await signInThroughWindow(app, page);
  const before = await liveListing(page);
  const expected = await expectedCount(page, before, LAST_WEEK);
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(expected);

  const previewed = await previewThenDelete(page);
  expect(previewed).toBe(expected);
  await runFinished(app, previewed);

  const gone = goneSince(before, await liveListing(page));
  expect(gone.length).toBe(previewed);
  expect(await expectedCount(page, gone, LAST_WEEK)).toBe(previewed);
  expect(deletesSent(app)).toHaveLength(previewed);

  await navigationButton(page, 'Saved Copies').click();
  const rows = () => page.getByRole('table').getByRole('row');
  await expect.poll(() => rows().count()).toBe(previewed + 1);
  await page.getByText(`${previewed} copies shown from ${previewed} saved copies.`).waitFor();
  await app.screenshot('saved-copies', WINDOW_SIZES);

  const sought = gone[0]!;
  const words = (sought.title || sought.body).split(' ').slice(0, 4).join(' ');
  await page.getByRole('searchbox', { name: 'Search saved copies' }).or(page.getByRole('textbox', { name: 'Search saved copies' })).fill(words);
  const found = gone.filter((item) => `${item.title ?? ''} ${item.body}`.toLowerCase().includes(words.toLowerCase())).length;
  await expect.poll(() => rows().count()).toBe(Math.max(found, 1) + 1);
  await page.getByText(new RegExp(`^${found} cop(y|ies) shown from ${previewed} saved copies\\.$`)).waitFor();
});

/** Signed in on a slow sample Reddit, the last week previewed, and its deletes under way. */
async function startSlowDeleteRun(app: App, sampleArgs = SLOW_SAMPLE): Promise<{ page: Page; before: ListedItem[]; expected: number }> {
  const page = await app.open('/', { sampleArgs });
  await signInThroughWindow(app, page);
  // The page's own load first, so the check's listing does not race it on the slow sample.
  await expect.poll(() => serviceLines(app.services.output(), 'GET /api/reddit/items').length, { timeout: 20_000 }).toBeGreaterThan(0);
  const before = await liveListing(page);
  const expected = await expectedCount(page, before, LAST_WEEK);
  expect(expected).toBeGreaterThan(3);
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(expected);
  await previewThenDelete(page);
  await expect.poll(() => deletesSent(app).length, { timeout: 20_000 }).toBeGreaterThanOrEqual(1);
  return { page, before, expected };
}

test('a run paused, then the page reloaded, resumes to the end with no item done twice', { timeout: 150_000 }, async ({ app }) => {
  // Slow enough that the run is still at work after the screenshots, even on a busy machine.
  const { page, before, expected } = await startSlowDeleteRun(app, ['--latency', '600']);
  const card = cleanupCard(page);
  await app.screenshot('cleanup-running', WINDOW_SIZES);
  // The work panel names the account whole, in the rail beside the form and in the one below it.
  const subtitle = page.getByRole('complementary').getByText('Applying changes to u/sample_user.');
  for (const size of [WINDOW_SIZES[0]!, { width: 960, height: 700 }]) {
    await page.setViewportSize(size);
    await subtitle.scrollIntoViewIfNeeded();
    expect(await subtitle.evaluate((element) => element.scrollWidth <= element.clientWidth), `the work panel's account at ${size.width} px`).toBe(true);
    await app.screenshot('cleanup-running-rail');
  }
  await page.setViewportSize(WINDOW_SIZES[0]!);
  // The work panel's scene moves, unless motion is reduced: then every animation is over at once.
  expect(Math.min(...(await sceneAnimationSeconds(page)))).toBeGreaterThan(0.1);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  // .001 ms
  expect(new Set(await sceneAnimationSeconds(page))).toEqual(new Set([0.000001]));
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  await card.getByRole('button', { name: 'Pause' }).click();
  await card.getByRole('button', { name: 'Resume' }).waitFor({ timeout: 20_000 });
  await app.screenshot('cleanup-paused', WINDOW_SIZES);
  const doneBeforeReload = deletesSent(app).length;
  expect(doneBeforeReload).toBeLessThan(expected);

  await page.reload();
  const resume = cleanupCard(page).getByRole('button', { name: 'Resume' });
  await expect.poll(() => resume.isEnabled(), { timeout: 20_000 }).toBe(true);
  expect(deletesSent(app)).toHaveLength(doneBeforeReload);
  await resume.click();
  await runFinished(app, expected);

  expect(goneSince(before, await liveListing(page))).toHaveLength(expected);
  expect(deletesSent(app)).toHaveLength(expected);
});

test('"Stop" ends the run after the item in hand', { timeout: 150_000 }, async ({ app }) => {
  const { page, before, expected } = await startSlowDeleteRun(app);
  const sentAtStop = deletesSent(app).length;
  await cleanupCard(page).getByRole('button', { name: 'Stop' }).click();
  await runButton(page, /^(Preview selected items|Start deleting)$/).waitFor({ timeout: 20_000 });

  const deleted = goneSince(before, await liveListing(page)).length;
  // The item being deleted when Stop was pressed finishes; nothing after it starts.
  expect(deleted).toBeGreaterThanOrEqual(sentAtStop);
  expect(deleted).toBeLessThanOrEqual(sentAtStop + 1);
  expect(deleted).toBeLessThan(expected);
  expect(deletesSent(app)).toHaveLength(deleted);
});

test('a delete-only run of 100 items costs at most 102 Reddit calls, and the sample keeps none of them', { timeout: 120_000 }, async ({ app }) => {
  const page = await app.open();
  await signInThroughWindow(app, page);
  const before = await liveListing(page);
  const { keyword, count } = await keywordFor(page, before, 100);
  expect(count).toBeGreaterThan(90);
  const card = cleanupCard(page);
  await card.getByRole('combobox', { name: 'Quick date range' }).selectOption({ label: 'All time' });
  await card.getByRole('button', { name: 'More filters' }).click();
  await card.getByRole('textbox', { name: 'Keyword' }).fill(keyword);
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(count);
  await chooseDelete(page);
  await runButton(page, 'Preview selected items').click();
  await runButton(page, 'Start deleting').waitFor({ timeout: 15_000 });

  const callsBefore = await redditCallsCounted(page);
  await startRun(page, 'Start deleting');
  await runFinished(app, count);
  const calls = (await redditCallsCounted(page)) - callsBefore;
  console.log(`Delete-only run of ${count} items: ${calls} Reddit calls (${(calls / count).toFixed(3)} per item).`);
  expect(calls).toBeGreaterThanOrEqual(count);
  expect(calls).toBeLessThanOrEqual(count + 2);

  // Every matched item gone and nothing else (older items move up into the listing, so its length says nothing).
  const gone = goneSince(before, await liveListing(page));
  expect(gone).toHaveLength(count);
  expect(await expectedCount(page, gone, { keyword })).toBe(count);
});

test('a delete Reddit ignores ends the run as an error with its sentence; the rest count as deleted', { timeout: 90_000 }, async ({ app }) => {
  const kept = await newestSampleItem();
  // Slow answers keep the wait for Reddit's word on screen long enough to see.
  const page = await app.open('/', { sampleArgs: ['--keep-on-delete', kept, '--latency', '150'] });
  await signInThroughWindow(app, page);
  await expect.poll(() => serviceLines(app.services.output(), 'GET /api/reddit/items').length, { timeout: 20_000 }).toBeGreaterThan(0);
  const before = await liveListing(page);
  const expected = await expectedCount(page, before, LAST_WEEK);
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(expected);
  await previewThenDelete(page);

  const status = page.getByRole('region', { name: 'Run status' }).getByRole('status');
  await status.filter({ hasText: /^Confirming \d+ deletions? with Reddit\.$/ }).waitFor({ timeout: 40_000 });
  await app.screenshot('cleanup-confirming-deletes');
  const sentence = `Could not delete ${kept}: Reddit still shows this item after Veldane deleted it twice, so it is not counted as deleted.`;
  await page.getByRole('alert').filter({ hasText: sentence }).waitFor({ timeout: 30_000 });
  await app.screenshot('cleanup-unconfirmed-delete', WINDOW_SIZES);

  const after = await liveListing(page);
  expect(goneSince(before, after)).toHaveLength(expected - 1);
  expect(after.some((item) => item.remoteId === kept)).toBe(true);
  await expect.poll(() => countShown(page)).toBe(1);
});
