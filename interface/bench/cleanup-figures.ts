/**
 * Figures of the Clean Up view in Chromium, through the built page, the real local API service
 * and the sample Reddit (so inside tools/isolated, for the service's fixed port):
 *  - keystroke: with the newest 1,000 items loaded ("All time"), then with all 10,000 of a larger
 *    sample, from a keydown in "Keyword" and in "Keep items containing" to the count and list
 *    rendered, and to the next animation frame, median of 20 each;
 *  - delete run: about 200 items deleted for real with the sample's default allowance, then
 *    about 1,400 of the 10,000 with the sample answering at once: the run's wall time against
 *    the time the service spent on its requests (its log), per item; the page's main-thread
 *    time and Chromium's CPU time per item; and what the page wrote to its storage per item and
 *    how long each write took.
 * A listing stops at about 1,000 items, so the 10,000 come in as a user brings them: the plain
 * load, then the account's Reddit data export. `-- --only 1000` or `-- --only 10000` runs one half;
 * `-- --profile <file prefix>` writes each delete run's CPU profile, `-- --trace <file prefix>` its
 * Chromium trace (frames, style, layout, paint), both for Chromium's DevTools.
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import type { Locator, Page } from 'playwright-core';
import { ShellBridge } from '../e2e/bridge';
import { launchBrowser } from '../e2e/browser';
import { DIST_DIR, ensureBuilt } from '../e2e/build';
import { cleanupCard, countShown, expectedCount, liveListing, runButton, startRun, serviceLines } from '../e2e/cleanup';
import { startServices } from '../e2e/services';
import { serveStatic } from '../e2e/staticServer';
import { ROOT } from '../test/liveServices';
import { CONFIRM_ASK_INTERVAL_MS } from '../src/core/deleteConfirmation';
import { API_BASE_URL } from '../src/service/request';

const KEYSTROKES = 20;
const LARGE_HISTORY = 10_000;
const LARGE_SAMPLE = ['--items', String(LARGE_HISTORY), '--allowance', '1000000'];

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

/** The count once it has stopped growing for three seconds: the history has loaded as far as it reaches. */
async function settledCount(page: Page, atLeast: number): Promise<number> {
  let last = -1;
  let sameSince = Date.now();
  return until(
    async () => {
      const now = (await countShown(page)) ?? 0;
      if (now !== last) [last, sameSince] = [now, Date.now()];
      return now >= atLeast && Date.now() - sameSince > 3_000 ? now : undefined;
    },
    10 * 60_000,
    `${atLeast} items`,
  );
}

/** "All time" chosen, and the count once the plain load has reached as far as a listing goes. */
async function allTimeLoaded(page: Page, atLeast: number): Promise<number> {
  await cleanupCard(page).getByRole('combobox', { name: 'Quick date range' }).selectOption({ label: 'All time' });
  return settledCount(page, atLeast);
}

const olderItems = (page: Page) => cleanupCard(page).getByRole('region', { name: /^Older items (did not load|loaded)$/ });

/** The whole history past the listing limit, from the account's Reddit data export (the sample's own, of the same size). */
async function importWholeHistory(page: Page, items: number): Promise<number> {
  await allTimeLoaded(page, 1000);
  const folder = mkdtempSync(join(tmpdir(), 'veldane-export-'));
  try {
    const file = join(folder, 'export_sample_user.zip');
    const script = join(ROOT, 'tools', 'sample-reddit', 'export.mjs');
    const written = spawnSync(process.execPath, [script, '--out', file, '--count', String(items)], { encoding: 'utf8' });
    if (written.status !== 0) throw new Error(`The sample's data export was not written: ${written.stderr}`);
    await olderItems(page).getByLabel('Reddit data export file').setInputFiles(file);
    const outcome = olderItems(page).getByRole('status');
    await until(async () => (/^The export lists/.test(await outcome.innerText()) ? true : undefined), 10 * 60_000, 'the export to be imported');
    console.log(`Imported the data export: ${await outcome.innerText()}`);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  return settledCount(page, items);
}

/** Keystrokes in "Keyword" and in the keep phrases, with the history loaded "All time". */
async function keystrokeFigures(page: Page, loaded: number): Promise<void> {
  const card = cleanupCard(page);
  await card.getByRole('button', { name: 'More filters' }).click();
  await installKeyMarks(page);
  await keystrokeFigure(page, 'Keyword', card.getByRole('textbox', { name: 'Keyword' }), loaded, 's');
  // A phrase keeps a few items, as people write them: "s" would keep nearly all and empty the list.
  const phrases = card.getByRole('group', { name: 'Keep' }).getByRole('textbox', { name: 'Keep items containing' });
  await keystrokeFigure(page, 'Keep items containing', phrases, loaded, 'q');
}

async function keystrokeFigure(page: Page, name: string, field: Locator, loaded: number, key: string): Promise<void> {
  await field.focus();
  const seen = () => page.evaluate(() => (window as unknown as { keyFigures: unknown[] }).keyFigures.length);
  const before = await seen();
  // The key then Backspace, ten times: every keystroke changes the count.
  for (let stroke = 0; stroke < KEYSTROKES; stroke += 1) {
    await page.keyboard.press(stroke % 2 ? 'Backspace' : key);
    await until(async () => ((await seen()) > before + stroke ? true : undefined), 5_000, 'the keystroke to render');
  }
  const figures = (await page.evaluate(() => (window as unknown as { keyFigures: { rendered: number; frame: number }[] }).keyFigures)).slice(before);
  console.log(`Keystroke "${key}" and Backspace in "${name}" with ${loaded} items loaded, ms, median of ${KEYSTROKES} (min - max; ${load()}):`);
  for (const key of ['rendered', 'frame'] as const) {
    const values = figures.map((figure) => figure[key]);
    console.log(
      `  ${key === 'rendered' ? 'keydown to count and list rendered' : 'keydown to the next frame after it'}: ${median(values).toFixed(1)} (${Math.min(...values).toFixed(1)} - ${Math.max(...values).toFixed(1)})`,
    );
  }
  await field.fill('');
}

/** Counts what the page hands its local storage and IndexedDB, as text, and times each write to its end. */
function installStorageSpy(page: Page): Promise<void> {
  return page.evaluate(() => {
    const written = { local: 0, indexedDb: 0, adds: 0, writeMs: [] as number[] };
    (window as unknown as { written: typeof written }).written = written;
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function (key: string, value: string) {
      written.local += key.length + value.length;
      const started = performance.now();
      setItem.call(this, key, value);
      written.writeMs.push(performance.now() - started);
    };
    const add = IDBObjectStore.prototype.add;
    IDBObjectStore.prototype.add = function (value: unknown, key?: IDBValidKey) {
      written.indexedDb += JSON.stringify(value).length;
      written.adds += 1;
      return add.call(this, value, key);
    };
    // An IndexedDB write lasts from its transaction's start until the database says it is complete.
    const transaction = IDBDatabase.prototype.transaction;
    IDBDatabase.prototype.transaction = function (this: IDBDatabase, ...args: Parameters<IDBDatabase['transaction']>) {
      const opened = transaction.apply(this, args);
      if (args[1] === 'readwrite') {
        const started = performance.now();
        opened.addEventListener('complete', () => written.writeMs.push(performance.now() - started));
      }
      return opened;
    } as IDBDatabase['transaction'];
  });
}

/**
 * The keyword whose matches come closest to the wanted run size, found on the service's listing;
 * when the page holds more than the listing, counts are scaled up to what it holds.
 */
async function keywordNear(page: Page, wanted: number, loaded: number): Promise<{ keyword: string; count: number | undefined }> {
  const items = await liveListing(page);
  const scale = loaded / items.length;
  const words = [...new Set(items.flatMap((item) => `${item.title ?? ''} ${item.body}`.toLowerCase().match(/[a-z]{3,}/g) ?? []))];
  const counts = await Promise.all(words.map(async (word) => [word, await expectedCount(page, items, { keyword: word })] as const));
  const [keyword, count] = counts.reduce((best, next) => (Math.abs(next[1] * scale - wanted) < Math.abs(best[1] * scale - wanted) ? next : best));
  return { keyword, count: scale === 1 ? count : undefined };
}

/** The count once the keyword's matches are shown: the oracle's when it has one, else the settled count. */
async function keywordCount(page: Page, expected: number | undefined, loaded: number, keyword: string): Promise<number> {
  if (expected !== undefined) {
    await until(async () => ((await countShown(page)) === expected ? true : undefined), 10_000, `the count for "${keyword}"`);
    return expected;
  }
  let last = -1;
  return until(
    async () => {
      const now = (await countShown(page)) ?? loaded;
      const settled = now < loaded && now === last;
      last = now;
      return settled ? now : undefined;
    },
    10_000,
    `the count for "${keyword}"`,
  );
}

async function deleteRunFigure(page: Page, output: () => string, wanted: number, loaded: number, allowance: string): Promise<void> {
  const card = cleanupCard(page);
  const chosen = await keywordNear(page, wanted, loaded);
  await card.getByRole('textbox', { name: 'Keyword' }).fill(chosen.keyword);
  const count = await keywordCount(page, chosen.count, loaded, chosen.keyword);
  await page.getByRole('group', { name: 'What should Veldane do?' }).getByRole('button', { name: /^Delete/ }).click();
  await runButton(page, 'Preview selected items').click();
  await runButton(page, 'Start deleting').waitFor({ timeout: 60_000 });

  await installStorageSpy(page);
  const deletesBefore = serviceLines(output(), 'POST /api/reddit/delete').length;
  const asksBefore = serviceLines(output(), 'POST /api/reddit/delete/confirmations').length;
  const recordsBefore = serviceLines(output(), 'POST /api/job-runs').length;
  const profiling = options.profile ? await startProfile(page) : null;
  if (options.trace) await page.context().browser()!.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'gpu', 'v8', 'toplevel'] });
  const mainThread = await mainThreadTimes(page);
  const cpu = await browserCpu(page);
  const started = performance.now();
  await startRun(page, 'Start deleting');
  await until(
    async () => (serviceLines(output(), 'POST /api/reddit/delete').length - deletesBefore >= count ? true : undefined),
    30 * 60_000,
    'the run to finish',
  );
  await runButton(page, /^(Preview selected items|Start deleting|Cleanup finished)$/).waitFor({ timeout: 60_000 });
  const wallMs = performance.now() - started;
  const busy = await mainThread();
  const cpuSeconds = await cpu();
  if (profiling) await profiling(`${options.profile}-${loaded}.cpuprofile`);
  if (options.trace) writeFileSync(`${options.trace}-${loaded}.json`, await page.context().browser()!.stopTracing());
  const deletes = serviceLines(output(), 'POST /api/reddit/delete').slice(deletesBefore);
  // The run ends only once the service has said its deletes are confirmed, and its history is recorded.
  const asks = serviceLines(output(), 'POST /api/reddit/delete/confirmations').slice(asksBefore);
  const records = serviceLines(output(), 'POST /api/job-runs').slice(recordsBefore);
  const serviceMs = [...deletes, ...asks, ...records].reduce((sum, line) => sum + line.ms, 0);
  // Between two asks the page waits as Reddit is paced: not work of its own.
  const waitedMs = Math.max(asks.length - 1, 0) * CONFIRM_ASK_INTERVAL_MS;
  const ownMs = wallMs - serviceMs - waitedMs;
  const written = await page.evaluate(() => (window as unknown as { written: { local: number; indexedDb: number; adds: number; writeMs: number[] } }).written);
  console.log(`Delete run of ${count} of ${loaded} items loaded ("${chosen.keyword}", ${allowance}; ${load()}):`);
  console.log(
    `  wall time ${(wallMs / 1000).toFixed(2)} s; service time on its ${deletes.length} delete requests, ${asks.length} confirmation requests and ${records.length} history records ${(serviceMs / 1000).toFixed(2)} s; ${(waitedMs / 1000).toFixed(2)} s waited between confirmation asks`,
  );
  console.log(`  the page's own share: ${((ownMs / wallMs) * 100).toFixed(1)} % (${(ownMs / 1000).toFixed(2)} s; target under 2 %)`);
  console.log(`  per item: ${(wallMs / count).toFixed(1)} ms end to end, ${(ownMs / count).toFixed(1)} ms the page's own`);
  const busyPerItem = (seconds: number) => `${((seconds * 1000) / count).toFixed(1)}`;
  console.log(
    `  the page's main thread busy per item, ms: ${busyPerItem(busy.TaskDuration)} (script ${busyPerItem(busy.ScriptDuration)}, style ${busyPerItem(busy.RecalcStyleDuration)}, layout ${busyPerItem(busy.LayoutDuration)})`,
  );
  console.log(
    `  Chromium's CPU time per item, ms: ${Object.entries(cpuSeconds).map(([type, seconds]) => `${type} ${busyPerItem(seconds)}`).join(', ')}`,
  );
  const perItem = (chars: number) => `${(chars / count / 1024).toFixed(2)} kB`;
  console.log(`  written to storage per item, as text: ${perItem(written.local + written.indexedDb)} (local storage ${perItem(written.local)}, IndexedDB ${perItem(written.indexedDb)} in ${written.adds} pieces)`);
  const times = written.writeMs;
  if (times.length > 0) {
    console.log(`  time per write, ms, over ${times.length} writes: median ${median(times).toFixed(2)}, mean ${(times.reduce((sum, ms) => sum + ms, 0) / times.length).toFixed(2)}, max ${Math.max(...times).toFixed(2)}`);
  }
  await floorFigure(page);
}

const FLOOR_ROUNDS = 300;

/**
 * What any page pays per item on this machine and browser, whatever it does: one request to the
 * service answered at once, and one small IndexedDB write, each waited for before the next.
 */
async function floorFigure(page: Page): Promise<void> {
  const perRound = await page.evaluate(
    async ({ url, rounds }) => {
      const timed = async (step: () => Promise<unknown>) => {
        const started = performance.now();
        for (let round = 0; round < rounds; round += 1) await step();
        return (performance.now() - started) / rounds;
      };
      const request = await timed(async () => (await fetch(url)).json());
      const name = `veldane-bench-floor-${Date.now()}`;
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const opening = indexedDB.open(name, 1);
        opening.onupgradeneeded = () => opening.result.createObjectStore('pieces', { autoIncrement: true });
        opening.onsuccess = () => resolve(opening.result);
        opening.onerror = () => reject(opening.error);
      });
      const piece = { text: 'x'.repeat(3_000) };
      const write = await timed(
        () =>
          new Promise((resolve) => {
            const transaction = db.transaction(['pieces'], 'readwrite', { durability: 'relaxed' });
            transaction.objectStore('pieces').add(piece);
            transaction.oncomplete = resolve;
          }),
      );
      db.close();
      indexedDB.deleteDatabase(name);
      return { request, write };
    },
    { url: `${API_BASE_URL}/api/health`, rounds: FLOOR_ROUNDS },
  );
  console.log(
    `  the floor in this page, mean of ${FLOOR_ROUNDS}: ${perRound.request.toFixed(2)} ms for a request the service answers at once, ${perRound.write.toFixed(2)} ms for a 3 kB IndexedDB write`,
  );
}

const BUSY_METRICS = ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'] as const;
type Busy = Record<(typeof BUSY_METRICS)[number], number>;

/** The page's main-thread time from now until the returned call, in seconds, as Chromium counts it. */
async function mainThreadTimes(page: Page): Promise<() => Promise<Busy>> {
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable');
  const read = async (): Promise<Busy> => {
    const { metrics } = await session.send('Performance.getMetrics');
    return Object.fromEntries(BUSY_METRICS.map((name) => [name, metrics.find((metric) => metric.name === name)?.value ?? 0])) as Busy;
  };
  const before = await read();
  return async () => {
    const after = await read();
    await session.detach();
    return Object.fromEntries(BUSY_METRICS.map((name) => [name, after[name] - before[name]])) as Busy;
  };
}

/**
 * The CPU time Chromium's processes spend from now until the returned call, in seconds, summed by
 * process type: unlike wall time, it hardly grows when other work shares the machine.
 */
async function browserCpu(page: Page): Promise<() => Promise<Record<string, number>>> {
  const session = await page.context().browser()!.newBrowserCDPSession();
  const read = async () => {
    const { processInfo } = await session.send('SystemInfo.getProcessInfo');
    const byType: Record<string, number> = {};
    for (const { type, cpuTime } of processInfo) byType[type] = (byType[type] ?? 0) + cpuTime;
    return byType;
  };
  const before = await read();
  return async () => {
    const after = await read();
    await session.detach();
    return Object.fromEntries(Object.entries(after).map(([type, seconds]) => [type, seconds - (before[type] ?? 0)]));
  };
}

/** Starts Chromium's sampling profiler on the page; the returned call writes its profile to a file. */
async function startProfile(page: Page): Promise<(file: string) => Promise<void>> {
  const session = await page.context().newCDPSession(page);
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: 200 });
  await session.send('Profiler.start');
  return async (file) => {
    const { profile } = await session.send('Profiler.stop');
    writeFileSync(file, JSON.stringify(profile));
    console.log(`  CPU profile of the run written to ${file}`);
    await session.detach();
  };
}

/** The machine's load average, for figures taken while other work shares it. */
const load = () => `load average ${loadavg().map((value) => value.toFixed(2)).join(', ')}`;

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

/** A signed-in page over a fresh sample Reddit started with these arguments. */
async function withSignedInPage(sampleArgs: string[], figures: (page: Page, output: () => string) => Promise<void>): Promise<void> {
  const server = await serveStatic(DIST_DIR);
  const services = await startServices(server.origin, { sampleArgs });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    const bridge = new ShellBridge(page);
    await bridge.install();
    await page.goto(server.origin + '/');
    await signIn(page, bridge, services.output);
    await figures(page, services.output);
  } finally {
    await browser.close();
    await services.stop();
    await server.close();
  }
}

const { values: options } = parseArgs({ options: { only: { type: 'string' }, profile: { type: 'string' }, trace: { type: 'string' } } });
if (options.only !== undefined && !['1000', '10000'].includes(options.only)) throw new Error(`--only takes 1000 or 10000, not "${options.only}".`);

ensureBuilt();
if (options.only !== '10000') {
  await withSignedInPage([], async (page, output) => {
    const loaded = await allTimeLoaded(page, 1000);
    await keystrokeFigures(page, loaded);
    await deleteRunFigure(page, output, 200, loaded, "sample's default allowance");
  });
}
if (options.only !== '1000') {
  await withSignedInPage(LARGE_SAMPLE, async (page, output) => {
    const loaded = await importWholeHistory(page, LARGE_HISTORY);
    await keystrokeFigures(page, loaded);
    await deleteRunFigure(page, output, 1429, loaded, 'sample answering at once');
  });
}
