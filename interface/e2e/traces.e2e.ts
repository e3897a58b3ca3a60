// Votes, saved and hidden items end to end: chosen, previewed and cleared on the sample Reddit,
// the archived votes Reddit keeps named; and a sign-in made without their access sends nothing.
import type { Page } from 'playwright-core';
import { signInThroughWindow } from './actions';
import { API_BASE_URL } from '../src/service/request';
import { cleanupCard, countShown, runButton, serviceLines, startRun, type ListedItem } from './cleanup';
import { expect, test, WINDOW_SIZES, type App } from './harness';

type TraceItem = ListedItem & { trace: string; author: string };
const TRACES = ['upvoted', 'downvoted', 'saved', 'hidden'];
const KEPT_VOTE = 'Reddit kept this vote, so it is not counted as removed.';

/** The account's traces as the service lists them now. */
function liveTraces(page: Page): Promise<TraceItem[]> {
  return page.evaluate(async ({ url, traces }) => {
    const lists = await Promise.all(traces.map(async (trace) => {
      const answer = await fetch(`${url}/api/reddit/items?type=${trace}`);
      if (!answer.ok) throw new Error(`The ${trace} listing answered ${answer.status}.`);
      return ((await answer.json()) as { items: TraceItem[] }).items;
    }));
    return lists.flat();
  }, { url: API_BASE_URL, traces: TRACES });
}

async function chooseTraces(page: Page): Promise<void> {
  const card = cleanupCard(page);
  await card.getByRole('combobox', { name: 'What to include' }).selectOption({ label: 'Votes, saved and hidden' });
  await card.getByRole('combobox', { name: 'Quick date range' }).selectOption({ label: 'All time' });
}

const changesSent = (app: App) => ['unvote', 'unsave', 'unhide'].flatMap((change) => serviceLines(app.services.output(), `POST /api/reddit/${change}`));

test('"Votes, saved and hidden" loads when chosen, previews, and clears every trace but the archived votes Reddit keeps', { timeout: 120_000 }, async ({ app }) => {
  const page = await app.open('/', { sampleArgs: ['--traces'] });
  await signInThroughWindow(app, page);
  const before = await liveTraces(page);
  const keptVotes = before.filter((item) => (item.trace === 'upvoted' || item.trace === 'downvoted') && item.raw?.archived === true);
  expect(keptVotes.length).toBeGreaterThan(0);

  await chooseTraces(page);
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(before.length);
  const card = cleanupCard(page);
  await card.getByText('Votes, saved and hidden items are undone on Reddit; there is nothing to replace or delete.').waitFor();
  await card.getByText(/^For votes, saved and hidden items the dates are when the post or comment was written/).waitFor();
  await card.getByText('Remove upvote from this post').first().waitFor();
  await app.screenshot('cleanup-traces', WINDOW_SIZES);

  await runButton(page, 'Preview selected items').click();
  await runButton(page, 'Start clearing').waitFor({ timeout: 15_000 });
  expect(changesSent(app)).toEqual([]);
  await startRun(page, 'Start clearing');
  await expect.poll(() => changesSent(app).length, { timeout: 60_000 }).toBe(before.length);
  for (const vote of keptVotes) await page.getByText(`Could not remove the vote on ${vote.remoteId}: ${KEPT_VOTE}`).first().waitFor({ timeout: 30_000 });
  await app.screenshot('cleanup-traces-cleared', WINDOW_SIZES);

  const left = await liveTraces(page);
  expect(left.map((item) => item.id).sort()).toEqual(keptVotes.map((item) => item.id).sort());
  // What Reddit kept is shown again, and nothing else is left to clear.
  await expect.poll(() => countShown(page), { timeout: 15_000 }).toBe(keptVotes.length);
});

test('a sign-in made before Veldane asked for their access says so, offers to sign in again, and sends nothing', { timeout: 90_000 }, async ({ app }) => {
  const page = await app.open('/', { sampleArgs: ['--traces', '--grant-only', 'identity history read edit'] });
  await signInThroughWindow(app, page);
  await chooseTraces(page);
  const card = cleanupCard(page);
  await card.getByText('Veldane needs more access to clear votes, saved and hidden items. Sign in to Reddit again.', { exact: false }).waitFor({ timeout: 15_000 });
  await card.getByRole('button', { name: 'Sign in to Reddit' }).waitFor();
  expect(await runButton(page, 'Preview selected items').isDisabled()).toBe(true);
  await app.screenshot('cleanup-traces-need-access', WINDOW_SIZES);
  expect(changesSent(app)).toEqual([]);
});
