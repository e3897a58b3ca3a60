// Changes proven on Reddit, end to end: a replace run where the sample ignores two edits counts
// only the rest; after the replaced items are deleted and two brought back, "Check Reddit again"
// finds exactly those two and "Delete these again" deletes them; the archives' links ask the shell.
import type { Page } from 'playwright-core';
import { navigationButton, signInThroughWindow } from './actions';
import { cleanupCard, countShown, expectedCount, liveListing, matchingIds, startRun, sampleControl, type ListedItem } from './cleanup';
import { expect, test, WINDOW_SIZES, type App } from './harness';

const PLACEHOLDER = 'removed with the veldane app';
const OLD_TEXT = 'Reddit still shows the old text of this item, so it is not counted as replaced.';
const LAST_YEAR = { days: 365 };
const WANTED_EDITS = 20;

const recheck = (page: Page) => page.getByRole('region', { name: 'Check Reddit again' });
const lastRunLine = (page: Page) => cleanupCard(page).getByText(/^Last run: /);

async function filterBy(page: Page, field: 'Subreddit' | 'Keyword', text: string, count: number): Promise<void> {
  await cleanupCard(page).getByRole('textbox', { name: field, exact: true }).fill(text);
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(count);
}

/** Runs the chosen action on what the card shows, without a preview, and returns its closing line. */
async function runNow(page: Page, action: RegExp, button: string): Promise<string> {
  await page.getByRole('group', { name: 'What should Veldane do?' }).getByRole('button', { name: action }).click();
  await startRun(page, button);
  await lastRunLine(page).waitFor({ timeout: 60_000 });
  return lastRunLine(page).innerText();
}

async function checkAgain(page: Page, ending: string): Promise<void> {
  await navigationButton(page, 'Saved Copies').click();
  await recheck(page).getByRole('button', { name: 'Check Reddit again' }).click();
  await recheck(page).getByRole('status').filter({ hasText: ending }).waitFor({ timeout: 30_000 });
}

/**
 * The last year's comments of one subreddit, none archived (Reddit refuses their edits), as near
 * `WANTED_EDITS` as any subreddit comes.
 */
async function subredditToEdit(page: Page, comments: ListedItem[]): Promise<{ location: string; ids: string[] }> {
  const choices: { location: string; ids: string[] }[] = [];
  for (const location of new Set(comments.map((item) => item.location))) {
    const ids = await matchingIds(page, comments.filter((item) => item.location === location), LAST_YEAR);
    const editable = ids.every((id) => !comments.find((item) => item.remoteId === id)!.raw?.archived);
    if (editable && ids.length >= 10) choices.push({ location, ids });
  }
  const nearest = choices.sort((a, b) => Math.abs(a.ids.length - WANTED_EDITS) - Math.abs(b.ids.length - WANTED_EDITS))[0];
  if (!nearest) throw new Error('The sample has no subreddit with ten editable comments from the last year.');
  return nearest;
}

/** Signed in, the last year's comments in view, previews off. */
async function commentsInView(app: App): Promise<{ page: Page; comments: ListedItem[] }> {
  const page = await app.open();
  await signInThroughWindow(app, page);
  const comments = (await liveListing(page)).filter((item) => item.type === 'comment');
  const card = cleanupCard(page);
  await card.getByRole('combobox', { name: 'Quick date range' }).selectOption({ label: 'Last year' });
  await card.getByRole('combobox', { name: 'What to include' }).selectOption({ label: 'Comments' });
  await card.getByRole('button', { name: 'More filters' }).click();
  await card.getByRole('switch', { name: 'Preview before changing anything' }).click();
  return { page, comments };
}

test('edits Reddit ignores stay unconfirmed; items brought back are found again and deleted again', { timeout: 240_000 }, async ({ app }) => {
  const { page, comments } = await commentsInView(app);
  const { location, ids } = await subredditToEdit(page, comments);
  const count = ids.length;
  await filterBy(page, 'Subreddit', location, count);
  const ignored = ids.slice(0, 2);
  await sampleControl(app, 'ignore-edits', ignored);

  const replaced = await runNow(page, /^Replace text/, 'Start replacing');
  expect(replaced).toMatch(new RegExp(`Reddit confirmed ${count - 2} of ${count} replacements\\.$`));
  const unconfirmed = cleanupCard(page).getByRole('list', { name: 'Current item activity' }).getByRole('listitem').filter({ hasText: OLD_TEXT });
  // Each is named as the queue names an item: its subreddit and the day it was written.
  const shownDays = await page.evaluate(
    (times) => times.map((time) => new Date(time).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' })),
    ignored.map((id) => comments.find((item) => item.remoteId === id)!.createdAt),
  );
  const entries = await unconfirmed.allInnerTexts();
  expect(entries).toHaveLength(2);
  for (const day of shownDays) expect(entries.some((entry) => entry.startsWith('Unconfirmed comment') && entry.includes(location) && entry.includes(day))).toBe(true);
  await app.screenshot('recheck-replaced', WINDOW_SIZES.slice(0, 1));
  const listing = await liveListing(page);
  const bodyOf = (id: string, items: ListedItem[]) => items.find((item) => item.remoteId === id)?.body;
  expect(ignored.map((id) => bodyOf(id, listing))).toEqual(ignored.map((id) => bodyOf(id, comments)));
  const replacedIds = ids.filter((id) => !ignored.includes(id));
  expect(replacedIds.map((id) => bodyOf(id, listing))).toEqual(replacedIds.map(() => PLACEHOLDER));

  // The sample holds comments that read as the placeholder already; those of the subreddit go too.
  const inSubreddit = listing.filter((item) => item.type === 'comment' && item.location === location);
  const placeholders = await expectedCount(page, inSubreddit, { ...LAST_YEAR, keyword: PLACEHOLDER });
  await filterBy(page, 'Keyword', PLACEHOLDER, placeholders);
  const deleted = await runNow(page, /^Delete/, 'Start deleting');
  expect(deleted).toMatch(new RegExp(`Reddit confirmed ${placeholders} of ${placeholders} deletions\\.$`));
  const broughtBack = replacedIds.slice(-2);
  await sampleControl(app, 'bring-back', broughtBack);

  await checkAgain(page, `Checked ${placeholders} items: 2 back on Reddit or showing their old text.`);
  const rows = recheck(page).getByRole('table', { name: 'Items back on Reddit' }).getByRole('row');
  await expect.poll(() => rows.count()).toBe(3);
  for (const row of [1, 2]) expect(await rows.nth(row).innerText()).toContain(PLACEHOLDER);
  await app.screenshot('recheck-found', WINDOW_SIZES);

  await recheck(page).getByRole('button', { name: 'Delete these again' }).click();
  const held = cleanupCard(page).getByText('Only the 2 items that "Check Reddit again" found.');
  await held.waitFor();
  await expect.poll(() => countShown(page)).toBe(2);
  const again = await runNow(page, /^Delete/, 'Start deleting');
  expect(again).toMatch(/Reddit confirmed 2 of 2 deletions\.$/);
  expect((await liveListing(page)).filter((item) => broughtBack.includes(item.remoteId))).toEqual([]);

  const archives = cleanupCard(page).getByText(/^Reddit no longer shows what you removed/);
  await archives.waitFor();
  await app.screenshot('last-run-archives', WINDOW_SIZES);
  const address = page.url();
  await archives.getByRole('link', { name: 'PullPush' }).click();
  await archives.getByRole('link', { name: 'Arctic Shift' }).focus();
  await page.keyboard.press('Enter');
  expect(page.url()).toBe(address);
  expect(app.bridge.calls.filter((call) => call.command === 'open_external_link').map((call) => call.args.url)).toEqual([
    'https://removals.pullpush.io',
    'https://docs.google.com/forms/d/e/1FAIpQLSfzkmE8Bg6K_xii7aRm66ljzvo2tR59lTsdJ99acW4WX786Vw/viewform',
  ]);

  await checkAgain(page, `Checked ${placeholders} items: all still gone or replaced.`);
  await navigationButton(page, 'Clean Up').click();
  await cleanupCard(page).getByRole('button', { name: 'Show all items' }).click();
  await expect.poll(() => countShown(page)).toBeGreaterThan(100);
});
