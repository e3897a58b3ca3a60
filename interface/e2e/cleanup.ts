/** The Clean Up card as the journeys and the figures read it, and the oracles they check it against. */
import type { Page } from 'playwright-core';
import { API_BASE_URL } from '../src/service/request';
import type { App } from './harness';

export interface ListedItem {
  id: string;
  remoteId: string;
  type: 'post' | 'comment';
  location: string;
  /** Reddit refuses edits of archived items. */
  raw?: { archived?: boolean };
  createdAt: string;
  title?: string;
  body: string;
  displayTitle?: string;
  displayBody?: string;
}

/** Filters the expected counts use: the last `days` days (all time without), and a keyword. */
export interface Filters {
  days?: number;
  keyword?: string;
}

export const cleanupCard = (page: Page) => page.getByRole('region', { name: 'Choose what to clean' });

export const runButton = (page: Page, name: string | RegExp) => cleanupCard(page).getByRole('button', { name, exact: true });

const CONFIRMS: Record<string, string> = {
  'Start deleting': 'Delete',
  'Start replacing': 'Replace',
  'Start replacing + deleting': 'Replace and delete',
  'Start clearing': 'Clear',
};

/** Presses the start button of a real run and answers its question with yes, as a person would. */
export async function startRun(page: Page, start: string): Promise<void> {
  await runButton(page, start).click();
  const confirm = CONFIRMS[start];
  if (confirm) await page.getByRole('alertdialog').getByRole('button', { name: confirm, exact: true }).click();
}

export async function chooseDelete(page: Page): Promise<void> {
  await page.getByRole('group', { name: 'What should Veldane do?' }).getByRole('button', { name: /^Delete/ }).click();
}

/** Previews the matching items, then presses the same button to delete them for real. */
export async function previewThenDelete(page: Page): Promise<number> {
  await chooseDelete(page);
  await runButton(page, 'Preview selected items').click();
  await runButton(page, 'Start deleting').waitFor({ timeout: 15_000 });
  const previewed = (await countShown(page)) ?? 0;
  await startRun(page, 'Start deleting');
  return previewed;
}

/** The card's item count as shown ("12 items" or "12 items · about 13 Reddit calls"); undefined while loading. */
export async function countShown(page: Page): Promise<number | undefined> {
  const chip = cleanupCard(page).getByText(/^[\d,]+ items?( · about [\d,]+ Reddit calls?)?$/);
  if ((await chip.count()) === 0) return undefined;
  return Number((await chip.innerText()).split(' ')[0]!.replace(/,/g, ''));
}

/** What the service lists for the signed-in account now, asked from the page's origin. */
export function liveListing(page: Page): Promise<ListedItem[]> {
  return page.evaluate(async (url) => {
    const answer = await fetch(url);
    if (!answer.ok) throw new Error(`The listing answered ${answer.status}.`);
    return ((await answer.json()) as { items: ListedItem[] }).items;
  }, `${API_BASE_URL}/api/reddit/items?type=all`);
}

/**
 * The ids of `items` the filters match, found in the page so that calendar days are the page's
 * own: created on one of the last `days` days up to today, text holding the keyword.
 */
export function matchingIds(page: Page, items: ListedItem[], { days, keyword = '' }: Filters): Promise<string[]> {
  return page.evaluate(
    ([items, days, keyword]) => {
      const dayKey = (date: Date) => date.getFullYear() * 10_000 + (date.getMonth() + 1) * 100 + date.getDate();
      const first = new Date();
      first.setDate(first.getDate() - (days ?? 0));
      const lowest = days === null ? -Infinity : dayKey(first);
      const highest = days === null ? Infinity : dayKey(new Date());
      const sought = keyword.toLowerCase();
      return items
        .filter((item) => {
          const day = dayKey(new Date(item.createdAt));
          const texts = [`${item.title ?? ''} ${item.body}`, `${item.displayTitle ?? item.title ?? ''} ${item.displayBody ?? item.body}`];
          return day >= lowest && day <= highest && texts.some((text) => text.toLowerCase().includes(sought));
        })
        .map((item) => item.remoteId);
    },
    [items, days ?? null, keyword] as const,
  );
}

/** How many of `items` the filters match, by the page's own calendar days. */
export async function expectedCount(page: Page, items: ListedItem[], filters: Filters): Promise<number> {
  return (await matchingIds(page, items, filters)).length;
}

/**
 * A keyword whose "All time" matches come to `wanted` items, or as close below it as any: picked
 * on the raw texts here, then counted by the page's own rules.
 */
export async function keywordFor(page: Page, items: ListedItem[], wanted: number): Promise<{ keyword: string; count: number }> {
  const texts = items.map((item) => `${item.title ?? ''} ${item.body}`.toLowerCase());
  const words = [...new Set(texts.flatMap((text) => text.match(/[a-z]{4,}/g) ?? []))];
  const counted = words.map((word) => ({ word, count: texts.filter((text) => text.includes(word)).length }));
  const { word } = counted.filter(({ count }) => count <= wanted).reduce((best, next) => (next.count > best.count ? next : best));
  return { keyword: word, count: await expectedCount(page, items, { keyword: word }) };
}

/** The service's request log lines for one route ("POST /api/reddit/delete"), with their times. */
export function serviceLines(output: string, route: string): { status: number; ms: number }[] {
  const pattern = new RegExp(`^${route.replace(/[/.]/g, '\\$&')} (\\d{3}) ([\\d.]+)ms$`, 'gm');
  return [...output.matchAll(pattern)].map(([, status, ms]) => ({ status: Number(status), ms: Number(ms) }));
}

/**
 * The Reddit calls the sample has counted in its current window (its X-Ratelimit-Used), as the
 * service last heard it; the service's status asks nothing of Reddit itself.
 */
export function redditCallsCounted(page: Page): Promise<number> {
  return page.evaluate(async (url) => {
    const answer = await fetch(url);
    if (!answer.ok) throw new Error(`The status answered ${answer.status}.`);
    const used = ((await answer.json()) as { rateLimit?: { used?: unknown } | null }).rateLimit?.used;
    if (typeof used !== 'number') throw new Error('The status carries no count of Reddit calls.');
    return used;
  }, `${API_BASE_URL}/api/reddit/status`);
}

/** Switches one of the sample Reddit's controls on for these items (see tools/sample-reddit/quirks.mjs). */
export async function sampleControl(app: App, control: 'ignore-edits' | 'bring-back', ids: readonly string[]): Promise<void> {
  const answer = await fetch(new URL(`/_sample/${control}`, app.services.sampleUrl), {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    body: new URLSearchParams({ ids: ids.join(',') }),
  });
  if (!answer.ok) throw new Error(`The sample's ${control} answered ${answer.status}.`);
}
