/**
 * Time from navigation to the page's first drawn frame in Chromium, with the local API
 * service answering: the built page from a loopback server, a fresh browser context per load,
 * median of 10 loads after one that warms up the browser and the servers. Binds the service's
 * fixed port, so it runs inside tools/isolated.
 */
import { launchBrowser } from '../e2e/browser';
import { ShellBridge } from '../e2e/bridge';
import { DIST_DIR, ensureBuilt } from '../e2e/build';
import { startServices } from '../e2e/services';
import { serveStatic } from '../e2e/staticServer';

const LOADS = 10;
const TARGET_MS = 300;

interface Load {
  firstPaint: number;
  firstContentfulPaint: number;
  /** The first animation frame callback, registered before any of the page's scripts. */
  firstFrame: number;
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length / 2;
  return sorted.length % 2 ? sorted[Math.floor(middle)]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
};

ensureBuilt();
const server = await serveStatic(DIST_DIR);
const services = await startServices(server.origin);
const browser = await launchBrowser();

async function load(): Promise<Load> {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await new ShellBridge(page).install();
    await page.addInitScript(() => {
      requestAnimationFrame(() => performance.mark('veldane-first-frame'));
    });
    await page.goto(server.origin + '/');
    return await page.evaluate(async () => {
      const paint = (name: string) =>
        new Promise<number>((found) => {
          const seen = performance.getEntriesByName(name, 'paint')[0];
          if (seen) return found(seen.startTime);
          new PerformanceObserver((list, observer) => {
            observer.disconnect();
            found(list.getEntries()[0]!.startTime);
          }).observe({ type: 'paint', buffered: true });
        });
      const firstPaint = await paint('first-paint');
      const firstContentfulPaint = await paint('first-contentful-paint');
      const frame = performance.getEntriesByName('veldane-first-frame')[0];
      return { firstPaint, firstContentfulPaint, firstFrame: frame ? frame.startTime : Number.NaN };
    });
  } finally {
    await context.close();
  }
}

try {
  await load();
  const loads: Load[] = [];
  for (let run = 0; run < LOADS; run += 1) loads.push(await load());
  const row = (label: string, values: number[]) =>
    console.log(`${label.padEnd(38)} ${median(values).toFixed(1).padStart(8)}   ${Math.min(...values).toFixed(1).padStart(6)}   ${Math.max(...values).toFixed(1).padStart(6)}`);
  console.log(`First drawn frame of the built page in Chromium, ms after navigation start, ${LOADS} loads (service answering)`);
  console.log(`${'measure'.padEnd(38)} ${'median'.padStart(8)}   ${'min'.padStart(6)}   ${'max'.padStart(6)}`);
  row('first animation frame (rAF mark)', loads.map((one) => one.firstFrame));
  row('first paint', loads.map((one) => one.firstPaint));
  row('first contentful paint', loads.map((one) => one.firstContentfulPaint));
  const figure = median(loads.map((one) => one.firstPaint));
  console.log(`first drawn frame: ${figure.toFixed(1)} ms median (target at most ${TARGET_MS} ms: ${figure <= TARGET_MS ? 'yes' : 'NO'})`);
} finally {
  await browser.close();
  await services.stop();
  await server.close();
}
