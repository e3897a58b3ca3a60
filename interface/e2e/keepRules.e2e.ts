// Keep rules end to end: a score threshold, a phrase and one pin keep their items through a
// real delete run on the sample Reddit, and the rules are still set after a reload.
import type { Page } from 'playwright-core';
import { signInThroughWindow } from './actions';
import { cleanupCard, countShown, expectedCount, liveListing, runButton, startRun, serviceLines, type ListedItem } from './cleanup';
import { expect, test, WINDOW_SIZES } from './harness';

type Item = ListedItem & { score?: number; location: string };

const keptChip = (page: Page) => cleanupCard(page).getByText(/^\d+ kept by your rules$/);
const keptReasons = (page: Page) => cleanupCard(page).locator('.preview-rows--kept > li .preview-action > strong:first-child').allInnerTexts();
const keepGroup = (page: Page) => cleanupCard(page).getByRole('group', { name: 'Keep' });
const scoreField = (page: Page) => keepGroup(page).getByRole('spinbutton', { name: 'Keep items with a score of at least' });
const phraseField = (page: Page) => keepGroup(page).getByRole('textbox', { name: 'Keep items containing' });

/** The items of the last week, newest first, as the page plans them. */
async function lastWeek(page: Page, items: Item[]): Promise<Item[]> {
  const inWeek: Item[] = [];
  for (const item of items) if ((await expectedCount(page, [item], { days: 7 })) === 1) inWeek.push(item);
  return inWeek.sort((a, b) => Date.parse(b.createdAt) - Date.parse(a.createdAt));
}

/**
 * A threshold that keeps the best two or so of the week, and a phrase taken from the text of
 * an item it does not keep, typed in other letters than the item's.
 */
function chooseRules(week: Item[]): { threshold: number; phrase: string } {
  const scores = week.map((item) => item.score ?? -Infinity).sort((a, b) => b - a);
  const threshold = scores[1]!;
  const source = week.find((item) => (item.score ?? -Infinity) < threshold && item.body.split(' ').length > 4 && !item.body.includes('veldane'))!;
  // The end of a sentence names its topic, which a few other items share.
  const phrase = source.body.replace(/\.$/, '').split(' ').slice(-3).join(' ').toUpperCase();
  return { threshold, phrase };
}

function reasonOf(item: Item, rules: { threshold: number; phrase: string; pinned: string }): string | null {
  if (item.id === rules.pinned) return 'Kept: pinned';
  if ((item.score ?? -Infinity) >= rules.threshold) return `Kept: score ${item.score} is at least ${rules.threshold}`;
  const text = `${item.title ?? ''}\n${item.body}\n${item.displayTitle ?? ''}\n${item.displayBody ?? ''}`.toLowerCase();
  return text.includes(rules.phrase.toLowerCase()) ? `Kept: contains \u201c${rules.phrase}\u201d` : null;
}

test('a score threshold, a phrase and a pin keep their items through a real delete run, and stay set after a reload', { timeout: 120_000 }, async ({ app }) => {
  const page = await app.open();
  await signInThroughWindow(app, page);
  const before = (await liveListing(page)) as Item[];
  const week = await lastWeek(page, before);
  expect(week.length).toBeGreaterThan(5);
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(week.length);

  const card = cleanupCard(page);
  const { threshold, phrase } = chooseRules(week);
  await card.getByRole('button', { name: 'More filters' }).click();
  await scoreField(page).fill(String(threshold));
  await phraseField(page).fill(phrase);
  // The newest item neither rule keeps is the one pinned by hand, from the first row.
  const pinned = week.find((item) => reasonOf(item, { threshold, phrase, pinned: '' }) === null)!;
  const byTyping = week.filter((item) => reasonOf(item, { threshold, phrase, pinned: '' }) !== null);
  await expect.poll(() => countShown(page)).toBe(week.length - byTyping.length);
  await card.getByRole('region', { name: 'Matching items' }).getByRole('button', { name: 'Keep this item' }).first().click();

  const rules = { threshold, phrase, pinned: pinned.id };
  const kept = week.filter((item) => reasonOf(item, rules) !== null);
  const touched = week.filter((item) => reasonOf(item, rules) === null);
  expect(kept.length).toBeGreaterThanOrEqual(3);
  expect(touched.length).toBeGreaterThan(0);
  await expect.poll(() => keptChip(page).innerText()).toBe(`${kept.length} kept by your rules`);
  await expect.poll(() => countShown(page)).toBe(touched.length);

  await card.getByRole('button', { name: 'Show kept items' }).click();
  expect(await keptReasons(page)).toEqual(kept.map((item) => reasonOf(item, rules)));
  await keepGroup(page).scrollIntoViewIfNeeded();
  await app.screenshot('keep-rules-group', WINDOW_SIZES.slice(0, 1));
  for (const size of [WINDOW_SIZES[3]!, WINDOW_SIZES[0]!]) {
    await page.setViewportSize(size);
    await card.locator('.preview-rows--kept').scrollIntoViewIfNeeded();
    await app.screenshot(`keep-rules-kept-rows-${size.width}`);
  }

  await card.getByRole('group', { name: 'What should Veldane do?' }).getByRole('button', { name: /^Delete/ }).click();
  await runButton(page, 'Preview selected items').click();
  await runButton(page, 'Start deleting').waitFor({ timeout: 15_000 });
  await startRun(page, 'Start deleting');
  const deletes = () => serviceLines(app.services.output(), 'POST /api/reddit/delete').length;
  await expect.poll(deletes, { timeout: 40_000 }).toBe(touched.length);
  // The finished status gives way at once: the deleted items leave the plan.
  await runButton(page, /^(Preview selected items|Cleanup finished)$/).waitFor({ timeout: 20_000 });

  const after = new Set(((await liveListing(page)) as Item[]).map((item) => item.id));
  expect(kept.filter((item) => !after.has(item.id))).toEqual([]);
  expect(touched.filter((item) => after.has(item.id))).toEqual([]);
  expect(deletes()).toBe(touched.length);

  await page.reload();
  await expect.poll(() => keptChip(page).innerText(), { timeout: 20_000 }).toBe(`${kept.length} kept by your rules`);
  await cleanupCard(page).getByRole('button', { name: 'More filters' }).click();
  expect(await scoreField(page).inputValue()).toBe(String(threshold));
  expect(await phraseField(page).inputValue()).toBe(phrase);
  await cleanupCard(page).getByRole('button', { name: 'Show kept items' }).click();
  expect(await keptReasons(page)).toEqual(kept.map((item) => reasonOf(item, rules)));
  const pinnedRow = cleanupCard(page).locator('.preview-rows--kept > li').filter({ hasText: 'Kept: pinned' });
  expect(await pinnedRow.getByRole('button', { name: 'Keep this item' }).getAttribute('aria-pressed')).toBe('true');
});
