/**
 * Browser journeys: the built page in Chromium against the real local API service and the
 * sample Reddit. Each journey gets its own services (fresh working folder, fresh sample
 * Reddit) and its own browser context; the browser and the page's static server last the run.
 *
 *   import { expect, test, WINDOW_SIZES } from './harness';
 *   test('signing in shows the account', async ({ app }) => {
 *     const page = await app.open('/', { signIn: 'window' });  // or '/?reddit=error', { signIn: 'browser' }
 *     await page.getByRole('button', { name: 'Connect Reddit' }).click();
 *     expect(await app.bridge.completeSignIn('Allow')).toBe('connected');  // plays the sign-in window
 *     await page.getByText('u/sample_user').waitFor();  // playwright-core locators wait by themselves
 *     await expect.poll(() => page.getByRole('menuitem').count()).toBe(2);
 *     await app.screenshot('accounts-connected', WINDOW_SIZES);
 *   });
 *
 * Run them with `npm run e2e` (inside tools/isolated, since the page calls the fixed port
 * 8787); one file or one journey: `npm run e2e -- e2e/smoke.e2e.ts -t "title"`.
 */
import { join, normalize } from 'node:path';
import type { Page, Request } from 'playwright-core';
import { test as base, expect } from 'vitest';
import { API_BASE_URL } from '../src/service/request';
import { answerAuthorizePage, ShellBridge } from './bridge';
import { launchBrowser } from './browser';
import { screenshot, type Size } from './screenshot';
import { startServices, type ServiceOptions, type Services } from './services';
import { serveStatic } from './staticServer';
import { DIST_DIR, SCREENSHOT_PAGES_DIR } from './build';
import { eventually } from './waiting';

export { expect };
export { screenshot, WINDOW_SIZES } from './screenshot';

export interface OpenOptions extends ServiceOptions {
  /** The window size, 1280 × 860 unless given. */
  size?: Size;
}

export interface App {
  /** Starts this journey's services, then loads the built page at `path` with the shell's bridge in place. */
  open(path?: string, options?: OpenOptions): Promise<Page>;
  /** The page `open` loaded. */
  readonly page: Page;
  readonly services: Services;
  readonly bridge: ShellBridge;
  /** The page's origin, http://127.0.0.1:<port>. */
  readonly origin: string;
  /** Every address the page requested outside its own origin and the API service. */
  outsideRequests(): string[];
  /**
   * Plays the person in their own browser: opens the address the service last gave the page to
   * sign in with (the service itself opens nothing here), answers the sample Reddit's authorize
   * page, and returns where that leads.
   */
  signInInBrowser(choice?: 'Allow' | 'Decline'): Promise<URL>;
  /** Saves PNGs of the page for review (see screenshot.ts). */
  screenshot(name: string, sizes?: readonly Size[]): Promise<string[]>;
}

const API_ORIGIN = new URL(API_BASE_URL).origin;
const OPEN_LOGIN_PATH = '/api/local-browser/reddit/open-login';
/** Where the screenshot-only pages are served: `app.open(SETTINGS_PAGE)` shows Settings. */
const SCREENSHOT_PAGES_PATH = '/e2e-pages/';
export const SETTINGS_PAGE = `${SCREENSHOT_PAGES_PATH}e2e/pages/settings.html`;

function leavesOrigins(request: Request, origins: string[]): boolean {
  const url = new URL(request.url());
  // data:, blob: and the like never reach a network.
  return ['http:', 'https:', 'ws:', 'wss:'].includes(url.protocol) && !origins.includes(url.origin);
}

function startedOnly<T>(value: T | undefined, what: string): T {
  if (value === undefined) throw new Error(`${what} exists once app.open() has run.`);
  return value;
}

export const test = base
  .extend('browser', { scope: 'worker' }, async ({}, { onCleanup }) => {
    const browser = await launchBrowser();
    onCleanup(() => browser.close());
    return browser;
  })
  .extend('pageOrigin', { scope: 'worker' }, async ({}, { onCleanup }) => {
    const server = await serveStatic(DIST_DIR);
    onCleanup(() => server.close());
    return server.origin;
  })
  .extend('app', async ({ browser, pageOrigin, task }, { onCleanup }): Promise<App> => {
    let services: Services | undefined;
    let page: Page | undefined;
    let bridge: ShellBridge | undefined;
    const requests: Request[] = [];
    const browserSignIns: string[] = [];

    onCleanup(async () => {
      if (task.result?.state === 'fail') {
        // What the page and the services looked like when it went wrong.
        if (page) await screenshot(page, `failed-${task.name.replace(/[^\w-]+/g, '-').slice(0, 60)}`).catch(() => []);
        if (services) console.error(`Services' output in "${task.name}":\n${services.output()}`);
      }
      await page?.context().close();
      await services?.stop();
    });

    return {
      async open(path = '/', options = {}) {
        if (page) throw new Error('app.open() runs once per journey; reload the page to start it again.');
        services = await startServices(pageOrigin, options);
        const opened = await (await browser.newContext(options.size)).newPage();
        opened.on('request', (request) => requests.push(request));
        opened.on('response', async (response) => {
          const url = new URL(response.url());
          if (url.origin !== API_ORIGIN || url.pathname !== OPEN_LOGIN_PATH || !response.ok()) return;
          const answer = (await response.json().catch(() => ({}))) as { url?: unknown };
          if (typeof answer.url === 'string') browserSignIns.push(answer.url);
        });
        // The screenshot-only pages, on the page's own origin so the service answers them too.
        await opened.route(`${pageOrigin}${SCREENSHOT_PAGES_PATH}**`, (route) =>
          route.fulfill({ path: join(SCREENSHOT_PAGES_DIR, normalize(new URL(route.request().url()).pathname.slice(SCREENSHOT_PAGES_PATH.length))) }),
        );
        // As the shell tells its page the Reddit it started the service for.
        bridge = new ShellBridge(opened, { redditAddresses: { auth: services.sampleUrl, api: services.sampleUrl } });
        await bridge.install();
        page = opened;
        await opened.goto(new URL(path, pageOrigin).href);
        return opened;
      },
      get page() {
        return startedOnly(page, 'app.page');
      },
      get services() {
        return startedOnly(services, 'app.services');
      },
      get bridge() {
        return startedOnly(bridge, 'app.bridge');
      },
      origin: pageOrigin,
      outsideRequests: () =>
        requests.filter((request) => leavesOrigins(request, [pageOrigin, API_ORIGIN])).map((request) => request.url()),
      async signInInBrowser(choice = 'Allow') {
        const url = await eventually(
          () => browserSignIns.at(-1),
          () => `The page never started a sign-in in the browser (${OPEN_LOGIN_PATH}).`,
        );
        const tab = await startedOnly(page, 'app.page').context().newPage();
        try {
          await answerAuthorizePage(tab, url, choice);
          await tab.waitForLoadState();
          return new URL(tab.url());
        } finally {
          await tab.close();
        }
      },
      screenshot: (name, sizes) => screenshot(startedOnly(page, 'app.page'), name, sizes),
    };
  });
