// The whole history of an account larger than Reddit's listing limit, end to end: the load stops
// at the limit and says so, the deeper search or the data export brings the rest, and a delete
// run over all time after the deeper search leaves nothing of the account on the sample Reddit.
// The account is deleted once: both routes reach the same 1,500 items.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { countText } from '../src/core/text';
import { ROOT } from '../test/liveServices';
import { signInThroughWindow } from './actions';
import { cleanupCard, countShown, liveListing, runButton, startRun, serviceLines } from './cleanup';
import { expect, test, WINDOW_SIZES, type App } from './harness';

/** Every item of the sample account. */
const ACCOUNT_ITEMS = 1_500;
// An allowance no run here uses up, so that Veldane never has to wait for Reddit.
const GENEROUS_SAMPLE = ['--allowance', '100000'];
// Slow enough answers that the search is seen at work.
const SLOW_SAMPLE = ['--latency', '150'];
const REVIEW_SIZES = [WINDOW_SIZES[0]!, WINDOW_SIZES[3]!];
// How long a whole-account delete run may take before the journey gives up.
const DELETE_RUN_MS = 900_000;

const limitNote = (page: Page) => cleanupCard(page).getByRole('region', { name: /^Older items (did not load|loaded)$/ });
const outcome = (page: Page) => limitNote(page).getByRole('status');
const deletesSent = (app: App) => serviceLines(app.services.output(), 'POST /api/reddit/delete');

/** Signed in, the history loaded up to the limit with the note saying so, and all time chosen. */
async function loadedToTheLimit(app: App, sampleArgs: string[]): Promise<{ page: Page; loaded: number }> {
  const page = await app.open('/', { sampleArgs });
  await signInThroughWindow(app, page);
  await limitNote(page).waitFor({ timeout: 30_000 });
  await cleanupCard(page).getByRole('combobox', { name: 'Quick date range' }).selectOption({ label: 'All time' });
  const loaded = (await liveListing(page)).length;
  expect(loaded).toBeLessThan(ACCOUNT_ITEMS);
  await expect.poll(() => countShown(page)).toBe(loaded);
  await limitNote(page).getByText(`Veldane has ${countText(loaded)} items of u/sample_user.`, { exact: false }).waitFor();
  return { page, loaded };
}

/** Deletes every item shown, straight away and without saved copies. */
async function deleteAll(app: App, page: Page): Promise<void> {
  await page.getByRole('group', { name: 'What should Veldane do?' }).getByRole('button', { name: /^Delete/ }).click();
  await cleanupCard(page).getByRole('switch', { name: 'Preview before changing anything' }).click();
  await cleanupCard(page).getByRole('switch', { name: 'Save a copy first' }).click();
  const started = Date.now();
  await startRun(page, 'Start deleting');
  await expect.poll(() => deletesSent(app).length, { timeout: DELETE_RUN_MS, interval: 1_000 }).toBe(ACCOUNT_ITEMS);
  // Deleted items leave the plan, so the finished run gives way to the Run button at once.
  await runButton(page, /^(Start deleting|Cleanup finished)$/).waitFor({ timeout: 60_000 });
  console.log(`Deleting ${ACCOUNT_ITEMS} items took ${((Date.now() - started) / 1000).toFixed(1)} s in the browser.`);
  expect(deletesSent(app).filter((line) => line.status !== 200)).toEqual([]);
  // The listing shows the newest of what is left, so an empty one means nothing is left.
  expect(await liveListing(page)).toEqual([]);
}

test('"Search deeper" brings every item of the account, and a delete run over all time leaves none', { timeout: 1_200_000 }, async ({ app }) => {
  const { page } = await loadedToTheLimit(app, GENEROUS_SAMPLE);
  await app.screenshot('older-items-note', REVIEW_SIZES);
  await limitNote(page).getByRole('button', { name: 'Search deeper' }).click();
  await expect.poll(() => outcome(page).innerText(), { timeout: 120_000 }).toMatch(/^Search deeper found \d+ older items\./);
  await expect.poll(() => countShown(page)).toBe(ACCOUNT_ITEMS);
  await limitNote(page).getByText(`Veldane has ${countText(ACCOUNT_ITEMS)} items of u/sample_user, older ones included.`, { exact: false }).waitFor();
  await deleteAll(app, page);
});

test('the data export brings every item of the account', { timeout: 300_000 }, async ({ app }) => {
  const { page } = await loadedToTheLimit(app, GENEROUS_SAMPLE);
  const folder = mkdtempSync(join(tmpdir(), 'veldane-export-'));
  try {
    const file = join(folder, 'export_sample_user.zip');
    const written = spawnSync(process.execPath, [join(ROOT, 'tools', 'sample-reddit', 'export.mjs'), '--out', file], { encoding: 'utf8' });
    expect(written.status, written.stderr).toBe(0);
    await limitNote(page).getByLabel('Reddit data export file').setInputFiles(file);
    await expect.poll(() => outcome(page).innerText(), { timeout: 60_000 }).toMatch(new RegExp(`^The export lists ${countText(ACCOUNT_ITEMS)} items: \\d+ added`));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  await expect.poll(() => countShown(page)).toBe(ACCOUNT_ITEMS);
  await limitNote(page).getByText(`Veldane has ${countText(ACCOUNT_ITEMS)} items of u/sample_user, older ones included.`, { exact: false }).waitFor();
  await app.screenshot('older-items-imported', REVIEW_SIZES);
});

test('a deeper search shows its progress, and Cancel keeps what it found so far', { timeout: 180_000 }, async ({ app }) => {
  const { page, loaded } = await loadedToTheLimit(app, SLOW_SAMPLE);
  await limitNote(page).getByRole('button', { name: 'Search deeper' }).click();
  const progress = limitNote(page).getByRole('progressbar', { name: 'Search deeper progress' });
  await expect.poll(async () => Number(await progress.getAttribute('aria-valuenow')), { timeout: 60_000 }).toBeGreaterThan(0);
  await limitNote(page).getByText(/^Found [\d,]+ items · \d+ of 42 listings searched/).waitFor();
  await app.screenshot('older-items-searching', REVIEW_SIZES);
  await limitNote(page).getByRole('button', { name: 'Cancel' }).click();
  await expect.poll(() => outcome(page).innerText(), { timeout: 30_000 }).toMatch(/^Search deeper was cancelled after \d+ of 42 listings\./);
  expect(await progress.count()).toBe(0);
  expect(await countShown(page)).toBeGreaterThanOrEqual(loaded);
  expect(await limitNote(page).getByRole('button', { name: 'Search deeper' }).isEnabled()).toBe(true);
});

test('the deeper search reaches the oldest comments Reddit shows only in the overview listing', { timeout: 300_000 }, async ({ app }) => {
  // The sample's oldest 40 comments are in no comments listing, so all 1,500 items come only with overview.
  const { page } = await loadedToTheLimit(app, [...GENEROUS_SAMPLE, '--oldest-comments-in-overview-only']);
  await limitNote(page).getByRole('button', { name: 'Search deeper' }).click();
  await expect.poll(() => outcome(page).innerText(), { timeout: 120_000 }).toMatch(/^Search deeper found \d+ older items\./);
  await expect.poll(() => countShown(page)).toBe(ACCOUNT_ITEMS);
  await limitNote(page).getByText(`Veldane has ${countText(ACCOUNT_ITEMS)} items of u/sample_user, older ones included.`, { exact: false }).waitFor();
});
