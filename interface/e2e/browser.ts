/**
 * Debian's Chromium driven by playwright-core. Playwright starts it on a fresh, empty profile
 * folder of its own (it refuses a --user-data-dir argument) and removes it on close.
 */
import { chromium, type BrowserContext } from 'playwright-core';

export const CHROMIUM_PATH = process.env.VELDANE_CHROMIUM ?? '/usr/bin/chromium';

// The machines it runs on have no network outside loopback and often run as root:
// Chromium's own connections and its sandbox must both stay off.
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Browser {
  /** A context with its own storage, so that one journey never sees another's. */
  newContext(viewport?: { width: number; height: number }): Promise<BrowserContext>;
  close(): Promise<void>;
}

export async function launchBrowser(): Promise<Browser> {
  let browser;
  try {
    browser = await chromium.launch({ executablePath: CHROMIUM_PATH, args: CHROMIUM_ARGS });
  } catch (failure) {
    throw new Error(
      `Chromium did not start from ${CHROMIUM_PATH} (./dev setup installs it): ` +
        (failure instanceof Error ? failure.message : String(failure)),
    );
  }
  return {
    newContext: (viewport = { width: 1280, height: 860 }) => browser.newContext({ viewport }),
    close: () => browser.close(),
  };
}
