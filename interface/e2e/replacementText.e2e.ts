// The replacement text end to end: typed in the window, shown in the preview's rows, written to
// the sample Reddit by a real run, and kept for the account across a reload.
import { signInThroughWindow } from './actions';
import { cleanupCard, countShown, liveListing, matchingIds, runButton, startRun } from './cleanup';
import { expect, test, WINDOW_SIZES } from './harness';

const TEXT = 'Nothing to see here any more.';

test('the replacement text typed in the window is what the sample Reddit shows after a real run, and it stays after a reload', { timeout: 120_000 }, async ({ app }) => {
  const page = await app.open();
  await signInThroughWindow(app, page);
  const card = cleanupCard(page);
  await card.getByRole('combobox', { name: 'What to include' }).selectOption({ label: 'Comments' });
  const comments = (await liveListing(page)).filter((item) => item.type === 'comment');
  const week = await matchingIds(page, comments, { days: 7 });
  expect(week.length).toBeGreaterThan(2);
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(week.length);

  const field = card.getByRole('textbox', { name: 'Replacement text' });
  expect(await field.inputValue()).toBe('removed with the veldane app');
  await field.fill('');
  await card.getByText('Write the replacement text first.').waitFor();
  expect(await runButton(page, 'Preview selected items').isDisabled()).toBe(true);
  await field.fill(TEXT);
  await expect.poll(() => card.getByText(`Will read: ${TEXT}`, { exact: true }).count()).toBe(week.length);
  await app.screenshot('replacement-text', WINDOW_SIZES.slice(0, 1));

  await runButton(page, 'Preview selected items').click();
  await runButton(page, 'Start replacing').waitFor({ timeout: 15_000 });
  await startRun(page, 'Start replacing');
  await runButton(page, /^(Preview selected items|Cleanup finished)$/).waitFor({ timeout: 60_000 });
  const after = (await liveListing(page)).filter((item) => week.includes(item.remoteId));
  expect(after.map((item) => item.body)).toEqual(week.map(() => TEXT));

  await page.reload();
  await expect.poll(() => cleanupCard(page).getByRole('textbox', { name: 'Replacement text' }).inputValue(), { timeout: 20_000 }).toBe(TEXT);
});
