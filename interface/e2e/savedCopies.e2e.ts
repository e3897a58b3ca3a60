// Saved Copies end to end: a replace run leaves copies; one opens whole and gives focus back,
// the action filter narrows the count, a CSV export's rows are the copies, the web page export
// shows offline, and a replaced text goes back on the sample Reddit.
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { parse as parseCsv } from 'csv-parse/sync';
import type { Page } from 'playwright-core';
import { navigationButton, signInThroughWindow } from './actions';
import { cleanupCard, countShown, expectedCount, keywordFor, liveListing, matchingIds, startRun, type ListedItem } from './cleanup';
import { expect, screenshot, test, type App } from './harness';

const LAST_WEEK = { days: 7 };
const REVIEW_SIZES = [
  { width: 1280, height: 860 },
  { width: 960, height: 760 },
];

/** Signed in, the last week's comments matching a keyword that few share in view, previews off. */
async function fewCommentsInView(app: App): Promise<{ page: Page; chosen: ListedItem[] }> {
  const page = await app.open();
  await signInThroughWindow(app, page);
  const recent = (await liveListing(page)).filter((item) => item.type === 'comment' && !item.raw?.archived);
  const card = cleanupCard(page);
  await card.getByRole('combobox', { name: 'Quick date range' }).selectOption({ label: 'Last week' });
  await card.getByRole('combobox', { name: 'What to include' }).selectOption({ label: 'Comments' });
  const inWeek = new Set(await matchingIds(page, recent, LAST_WEEK));
  const candidates = recent.filter((item) => inWeek.has(item.remoteId));
  const { keyword } = await keywordFor(page, candidates, 3);
  const ids = new Set(await matchingIds(page, candidates, { ...LAST_WEEK, keyword }));
  await card.getByRole('button', { name: 'More filters' }).click();
  await card.getByRole('textbox', { name: 'Keyword', exact: true }).fill(keyword);
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(await expectedCount(page, candidates, { ...LAST_WEEK, keyword }));
  await card.getByRole('switch', { name: 'Preview before changing anything' }).click();
  return { page, chosen: candidates.filter((item) => ids.has(item.remoteId)) };
}

const summary = (page: Page, shown: number, all: number) =>
  page.getByText(`${shown} ${shown === 1 ? 'copy' : 'copies'} shown from ${all} ${all === 1 ? 'saved copy' : 'saved copies'}.`);

/** Chooses a format under Export copies and returns the file the shell wrote, as the page names it. */
async function exportAs(page: Page, format: string, count: number): Promise<string> {
  await page.getByRole('button', { name: 'Export copies' }).click();
  await page.getByRole('list', { name: 'Export format' }).getByRole('button', { name: format }).click();
  const said = page.getByText(new RegExp(`^Saved ${count} cop(y|ies) to (.+)\\.$`));
  await said.waitFor({ timeout: 15_000 });
  return /to (.+)\.$/.exec(await said.innerText())![1]!;
}

test('a replace run\'s copies: opened, filtered, exported as CSV and a web page, and one put back on Reddit', { timeout: 180_000 }, async ({ app }) => {
  const { page, chosen } = await fewCommentsInView(app);
  const count = chosen.length;
  expect(count).toBeGreaterThan(0);
  await page.getByRole('group', { name: 'What should Veldane do?' }).getByRole('button', { name: /^Replace text/ }).click();
  await startRun(page, 'Start replacing');
  await cleanupCard(page).getByText(/^Last run: /).waitFor({ timeout: 60_000 });

  await navigationButton(page, 'Saved Copies').click();
  await summary(page, count, count).waitFor({ timeout: 15_000 });
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await screenshot(page, `saved-copies-${scheme}`, REVIEW_SIZES);
  }
  await page.emulateMedia({ colorScheme: 'light' });

  // Open one whole; Escape gives focus back to its row.
  const target = chosen[0]!;
  const shownText = target.displayBody ?? target.body;
  const opener = page.getByRole('button', { name: /^Open copy: / }).filter({ hasText: shownText.replace(/\s+/g, ' ').slice(0, 30) }).first();
  await opener.click();
  const dialog = page.getByRole('dialog');
  await dialog.waitFor();
  await expect.poll(() => dialog.locator('.copy-panel-text').innerText()).toBe(shownText);
  expect(await dialog.getByText('Replace text', { exact: true }).count()).toBe(1);
  for (const scheme of ['light', 'dark'] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    await screenshot(page, `saved-copy-open-${scheme}`, REVIEW_SIZES);
  }
  await page.emulateMedia({ colorScheme: 'light' });
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  expect(await opener.evaluate((button) => button === document.activeElement)).toBe(true);

  // The action filter counts in the service.
  const action = page.getByRole('combobox', { name: 'Action' });
  await action.selectOption({ label: 'Delete' });
  await summary(page, 0, count).waitFor();
  await page.getByText('No saved copies match the current search and filters.').waitFor();
  await action.selectOption({ label: 'Replace text' });
  await summary(page, count, count).waitFor();

  // The CSV the shell saved holds the copies shown, each text as written.
  const csvPath = await exportAs(page, 'CSV (spreadsheet)', count);
  const rows = parseCsv(readFileSync(csvPath, 'utf8'), { columns: true }) as Record<string, string>[];
  expect(rows.map((row) => row.item_id).sort()).toEqual(chosen.map((item) => item.remoteId).sort());
  const row = rows.find((entry) => entry.item_id === target.remoteId)!;
  expect(row.text?.replace(/^'/, '')).toBe(shownText);
  expect(row.action).toBe('Replace text');
  expect(row.permalink).toMatch(/^https:\/\/www\.reddit\.com\/r\//);

  // The web page opens offline in the browser and asks for nothing.
  const htmlPath = await exportAs(page, 'Web page', count);
  const offline = await page.context().newPage();
  const asked: string[] = [];
  offline.on('request', (request) => asked.push(request.url()));
  await offline.goto(pathToFileURL(htmlPath).href);
  await offline.getByRole('heading', { name: 'Veldane saved copies' }).waitFor();
  expect(await offline.locator('article').count()).toBe(count);
  await screenshot(offline, 'exported-web-page', REVIEW_SIZES.slice(0, 1));
  expect(asked).toEqual([pathToFileURL(htmlPath).href]);
  await offline.close();

  // The replaced text goes back on Reddit.
  await opener.click();
  await dialog.getByRole('button', { name: 'Put the original text back' }).click();
  await dialog.getByRole('group', { name: 'Put the original text back' }).getByRole('button', { name: 'Put it back' }).click();
  await dialog.getByText('The original text is back on Reddit.').waitFor({ timeout: 30_000 });
  const after = (await liveListing(page)).find((item) => item.remoteId === target.remoteId)!;
  expect(after.body).toBe(target.body);
});
