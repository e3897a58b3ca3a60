/**
 * Two figures of the Clean Up view in Chromium, through the built page, the real local API
 * service and the sample Reddit (so inside tools/isolated, for the service's fixed port):
 *  - keystroke: with the newest 1,000 items loaded ("All time"), from a keydown in "Keyword"
 *    and in "Keep items containing" to the count and list rendered, and to the next animation
 *    frame, median of 20 each;
 *  - delete run: about 200 items deleted for real with the sample's default allowance, the
 *    run's wall time against the time the service spent on its delete requests (its log).
 */
import type { Locator, Page } from 'playwright-core';
import { ShellBridge } from '../e2e/bridge';
import { launchBrowser } from '../e2e/browser';
import { DIST_DIR, ensureBuilt } from '../e2e/build';
import { cleanupCard, countShown, expectedCount, liveListing, runButton, serviceLines } from '../e2e/cleanup';
import { startServices } from '../e2e/services';
import { serveStatic } from '../e2e/staticServer';

const KEYSTROKES = 20;
const RUN_ITEMS = 200;

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length / 2;
  return sorted.length % 2 ? sorted[Math.floor(middle)]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};

async function until<T>(read: () => Promise<T | undefined>, limitMs: number, what: string): Promise<T> {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await read();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`Gave up waiting for ${what}.`);
    await new Promise((wake) => setTimeout(wake, 100));
  }
}

/** A keydown mark, then marks when the page's DOM next changes and at the next frame after it. */
function installKeyMarks(page: Page): Promise<void> {
  return page.evaluate(() => {
    const figures: { rendered: number; frame: number }[] = [];
    (window as unknown as { keyFigures: typeof figures }).keyFigures = figures;
    document.addEventListener(
      'keydown',
      () => {
        const down = performance.mark('keydown').startTime;
        const observer = new MutationObserver(() => {
          observer.disconnect();
          const rendered = performance.mark('rendered').startTime;
          requestAnimationFrame(() => {
            const frame = performance.mark('frame').startTime;
            figures.push({ rendered: rendered - down, frame: frame - down });
          });
        });
        observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      },
      true,
    );
  });
}

/** "All time" with the newest 1,000 items counted, and More filters open; returns the count. */
async function showAllTime(page: Page): Promise<number> {
  const card = cleanupCard(page);
  await card.getByRole('combobox', { name: 'Quick date range' }).selectOption({ label: 'All time' });
  const loaded = await until(async () => ((await countShown(page)) ?? 0) >= 1000 ? countShown(page) : undefined, 30_000, '1,000 items');
  await card.getByRole('button', { name: 'More filters' }).click();
  await installKeyMarks(page);
  return loaded;
}

async function keystrokeFigure(page: Page, name: string, field: Locator, loaded: number): Promise<void> {
  await field.focus();
  const seen = () => page.evaluate(() => (window as unknown as { keyFigures: unknown[] }).keyFigures.length);
  const before = await seen();
  // "s" then Backspace, ten times: every keystroke changes the count (1,000 and back).
  for (let stroke = 0; stroke < KEYSTROKES; stroke += 1) {
    await page.keyboard.press(stroke % 2 ? 'Backspace' : 's');
    await until(async () => ((await seen()) > before + stroke ? true : undefined), 5_000, 'the keystroke to render');
  }
  const figures = (await page.evaluate(() => (window as unknown as { keyFigures: { rendered: number; frame: number }[] }).keyFigures)).slice(before);
  console.log(`Keystroke in "${name}" with ${loaded} items loaded, ms, median of ${KEYSTROKES} (min - max):`);
  for (const key of ['rendered', 'frame'] as const) {
    const values = figures.map((figure) => figure[key]);
    console.log(
      `  ${key === 'rendered' ? 'keydown to count and list rendered' : 'keydown to the next frame after it'}: ${median(values).toFixed(1)} (${Math.min(...values).toFixed(1)} - ${Math.max(...values).toFixed(1)})`,
    );
  }
  await field.fill('');
}

async function deleteRunFigure(page: Page, output: () => string): Promise<void> {
  const card = cleanupCard(page);
  const items = await liveListing(page);
  // The keyword whose matches come closest to the wanted run size.
  const words = [...new Set(items.flatMap((item) => `${item.title ?? ''} ${item.body}`.toLowerCase().match(/[a-z]{3,}/g) ?? []))];
  const counts = await Promise.all(words.map(async (word) => [word, await expectedCount(page, items, { keyword: word })] as const));
  const [keyword, count] = counts.reduce((best, next) => (Math.abs(next[1] - RUN_ITEMS) < Math.abs(best[1] - RUN_ITEMS) ? next : best));
  await card.getByRole('textbox', { name: 'Keyword' }).fill(keyword);
  await until(async () => ((await countShown(page)) === count ? true : undefined), 10_000, `the count for "${keyword}"`);
  await page.getByRole('group', { name: 'What should Veldane do?' }).getByRole('button', { name: /^Delete/ }).click();
  await runButton(page, 'Preview selected items').click();
  await runButton(page, 'Start deleting').waitFor({ timeout: 60_000 });

  const deletesBefore = serviceLines(output(), 'POST /api/reddit/delete').length;
  const asksBefore = serviceLines(output(), 'POST /api/reddit/delete/confirmations').length;
  const started = performance.now();
  await runButton(page, 'Start deleting').click();
  await until(
    async () => (serviceLines(output(), 'POST /api/reddit/delete').length - deletesBefore >= count ? true : undefined),
    30 * 60_000,
    'the run to finish',
  );
  await runButton(page, /^(Preview selected items|Start deleting|Cleanup finished)$/).waitFor({ timeout: 60_000 });
  const wallMs = performance.now() - started;
  const deletes = serviceLines(output(), 'POST /api/reddit/delete').slice(deletesBefore);
  // The run ends only once the service has said its deletes are confirmed.
  const asks = serviceLines(output(), 'POST /api/reddit/delete/confirmations').slice(asksBefore);
  const serviceMs = [...deletes, ...asks].reduce((sum, line) => sum + line.ms, 0);
  console.log(`Delete run of ${count} items ("${keyword}", sample's default allowance):`);
  console.log(
    `  wall time ${(wallMs / 1000).toFixed(2)} s; service time on its ${deletes.length} delete requests and ${asks.length} confirmation requests ${(serviceMs / 1000).toFixed(2)} s`,
  );
  console.log(`  the page's own share: ${(((wallMs - serviceMs) / wallMs) * 100).toFixed(1)} % (${((wallMs - serviceMs) / 1000).toFixed(2)} s; target under 2 %)`);
}

/** Through the account menu to Accounts, then the sign-in window, allowing on the sample Reddit. */
async function signIn(page: Page, bridge: ShellBridge, output: () => string): Promise<void> {
  await page.getByRole('button', { name: 'No account' }).click();
  await page.getByRole('menuitem', { name: 'Manage accounts' }).click();
  // Until the service has said how it signs in, the page would start the browser's sign-in.
  await until(async () => (serviceLines(output(), 'GET /api/local-browser/status').length ? true : undefined), 10_000, 'the service');
  await page.waitForTimeout(100);
  await page.getByRole('region', { name: 'Reddit' }).getByRole('button', { name: 'Sign in to Reddit' }).click();
  if ((await bridge.completeSignIn('Allow')) !== 'connected') throw new Error('The sample Reddit did not sign in.');
  await page.getByRole('button', { name: 'u/sample_user' }).waitFor({ timeout: 15_000 });
}

ensureBuilt();
const server = await serveStatic(DIST_DIR);
const services = await startServices(server.origin);
const browser = await launchBrowser();
try {
  const context = await browser.newContext();
  const page = await context.newPage();
  const bridge = new ShellBridge(page);
  await bridge.install();
  await page.goto(server.origin + '/');
  await signIn(page, bridge, services.output);
  const loaded = await showAllTime(page);
  const card = cleanupCard(page);
  await keystrokeFigure(page, 'Keyword', card.getByRole('textbox', { name: 'Keyword' }), loaded);
  await keystrokeFigure(page, 'Keep items containing', card.getByRole('group', { name: 'Keep' }).getByRole('textbox', { name: 'Keep items containing' }), loaded);
  await deleteRunFigure(page, services.output);
} finally {
  await browser.close();
  await services.stop();
  await server.close();
}
