/** Screenshots for review: PNG files under e2e/screenshots/ (git-ignored), one per window size. */
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import { INTERFACE_DIR } from '../test/liveServices';

export const SCREENSHOT_DIR = join(INTERFACE_DIR, 'e2e', 'screenshots');

export interface Size {
  width: number;
  height: number;
}

/** The window sizes the design is checked at, widest first. */
export const WINDOW_SIZES: readonly Size[] = [
  { width: 1280, height: 860 },
  { width: 1000, height: 800 },
  { width: 900, height: 800 },
  { width: 600, height: 900 },
];

/**
 * Saves `<name>-<width>x<height>.png` for each size (the current one when none are given),
 * after fonts have loaded and the layout at that size has drawn; then restores the size.
 * Returns the files written.
 */
export async function screenshot(page: Page, name: string, sizes?: readonly Size[]): Promise<string[]> {
  if (!/^[\w-]+$/.test(name)) throw new Error(`A screenshot name is letters, digits, - and _ only, not "${name}".`);
  const original = page.viewportSize();
  const wanted = sizes ?? (original ? [original] : WINDOW_SIZES.slice(0, 1));
  mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const files: string[] = [];
  for (const size of wanted) {
    await page.setViewportSize(size);
    await settled(page);
    const path = join(SCREENSHOT_DIR, `${name}-${size.width}x${size.height}.png`);
    await page.screenshot({ path });
    files.push(path);
  }
  if (original) await page.setViewportSize(original);
  return files;
}

/** Fonts loaded, two frames drawn and what glides at an end, so a resize's new layout or a new scheme is on screen. */
async function settled(page: Page): Promise<void> {
  await page.evaluate(async () => {
    await document.fonts.ready;
    await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
  });
  await finiteAnimationsDone(page);
}

/** Every transition and animation that ends has ended; the endless ones (spinners) go on. */
export async function finiteAnimationsDone(page: Page): Promise<void> {
  await page.evaluate(() =>
    Promise.all(document.getAnimations().filter((animation) => animation.effect?.getTiming().iterations !== Infinity).map((animation) => animation.finished.catch(() => undefined))),
  );
}
