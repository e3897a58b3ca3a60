/**
 * The desktop shell's command bridge, played for a page in Chromium: `window.__VELDANE__.invoke`
 * answers `api_health` as the shell's probe does and records `open_embedded_authenticator`,
 * `open_external_link`, `hold_close` and `close_window`, and `completeSignIn` then walks the
 * authorize address the way the shell's sign-in window does. `save_download` downloads the
 * address as WebKit does, without the caller token, into a file of its own, as if the person
 * had chosen it in the Save dialog.
 */
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { BridgeValues } from '../src/service/desktop';
import { API_BASE_URL } from '../src/service/request';
import { eventually, STEP_LIMIT_MS, withinLimit } from './waiting';

/** What the page asked the shell to open, as the service's sign-in start gave it. */
export interface SignInRequest {
  provider: string;
  url: string;
  title: string;
  completionPrefixes: string[];
}

export interface BridgeCall {
  command: string;
  args: Record<string, unknown>;
}

const BINDING = '__veldaneShell';
const AUTH_COMPLETE_EVENT = 'veldane://auth-complete';

export class ShellBridge {
  readonly calls: BridgeCall[] = [];

  /** `values` are the members the shell sets beside invoke, such as the Reddit addresses it started the service with. */
  constructor(
    private readonly page: Page,
    private readonly values: BridgeValues = {},
  ) {}

  /** Installs the bridge before any of the page's own scripts run. */
  async install(): Promise<void> {
    await this.page.exposeBinding(BINDING, (_source, command: string, args: Record<string, unknown>) =>
      this.answer(command, args ?? {}),
    );
    await this.page.addInitScript(
      ({ binding, values }) => {
        const call = (window as unknown as Record<string, (command: string, args: unknown) => Promise<unknown>>)[binding]!;
        window.__VELDANE__ = Object.freeze({ ...values, invoke: (command: string, args: unknown) => call(command, args) });
      },
      { binding: BINDING, values: this.values },
    );
  }

  private async answer(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    if (command === 'api_health') return this.health();
    if (['open_embedded_authenticator', 'open_external_link', 'hold_close', 'close_window'].includes(command)) return null;
    if (command === 'save_download') return this.saveDownload(String(args.url));
    throw new Error(`Unknown command: ${command}`);
  }

  /** The file the download was saved to, named as the service's answer suggests. */
  private async saveDownload(url: string): Promise<{ path: string }> {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`Veldane could not save the file: the download answered ${response.status}.`);
    const name = /filename="([^"]+)"/.exec(response.headers.get('content-disposition') ?? '')?.[1] ?? 'download';
    const path = join(mkdtempSync(join(tmpdir(), 'veldane-e2e-download-')), name);
    writeFileSync(path, Buffer.from(await response.arrayBuffer()));
    return { path };
  }

  /** "ready" when the service answers its health address, else the reason, like the shell's probe. */
  private async health(): Promise<string> {
    const url = `${API_BASE_URL}/api/health`;
    let response: Response;
    try {
      response = await fetch(url, { signal: AbortSignal.timeout(900) });
    } catch (failure) {
      throw new Error(`Could not connect to ${url}: ${failure instanceof Error ? failure.message : String(failure)}`);
    }
    if (!response.ok) throw new Error(`Unexpected ${url} response: ${response.status}`);
    return 'ready';
  }

  /** The latest sign-in the page asked the shell to open, waiting for one if none came yet. */
  signInRequest(): Promise<SignInRequest> {
    return eventually(
      () => this.calls.filter((call) => call.command === 'open_embedded_authenticator').at(-1)?.args as SignInRequest | undefined,
      () => 'The page never asked the shell to open a sign-in window.',
    );
  }

  /**
   * Plays the sign-in window: loads the authorize address in a page of its own, presses
   * `choice` on the sample Reddit's page, and once the window heads for a completion address
   * tells the app's page the outcome and closes the window, as the shell does. Returns that
   * outcome. Each step has a limit of its own, so a hung one is named.
   */
  async completeSignIn(choice: 'Allow' | 'Decline' = 'Allow'): Promise<'connected' | 'error'> {
    const request = await this.signInRequest();
    const signInWindow = await this.page.context().newPage();
    try {
      // Redirects never reach a route handler, so watch the window's requests instead: the
      // shell decides on each address the window is about to load, redirect or not.
      let completedAt: string | undefined;
      signInWindow.on('request', (loading) => {
        const address = loading.url();
        if (loading.isNavigationRequest() && request.completionPrefixes.some((prefix) => address.startsWith(prefix))) {
          completedAt = address;
        }
      });
      await answerAuthorizePage(signInWindow, request.url, choice);
      const address = await eventually(
        () => completedAt,
        () => `The sign-in window never reached the completion address; it shows ${signInWindow.url()}.`,
      );
      // The shell stops the window there; Chromium loads the page. Closed while that page
      // commits, a busy Chromium may never answer the close, so it closes once loaded.
      await signInWindow.waitForURL(address, { timeout: STEP_LIMIT_MS });
      const outcome = address.includes('result=connected') ? 'connected' : 'error';
      await this.page.evaluate(
        ([event, detail]) => window.dispatchEvent(new CustomEvent(event, { detail })),
        [AUTH_COMPLETE_EVENT, `${request.provider}:${outcome}`] as const,
      );
      return outcome;
    } finally {
      await withinLimit(signInWindow.close(), 'Closing the sign-in window');
    }
  }
}

/** Plays the person on the sample Reddit's authorize page at `url`: presses Allow or Decline. */
export async function answerAuthorizePage(page: Page, url: string, choice: 'Allow' | 'Decline'): Promise<void> {
  await page.goto(url, { timeout: STEP_LIMIT_MS });
  await page.getByRole('button', { name: choice }).click({ timeout: STEP_LIMIT_MS });
}
