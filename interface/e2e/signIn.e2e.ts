// The sign-in ways from the page's own origin, through the real service and the sample Reddit,
// before any view drives them: the CORS answers, the bridge double and the played windows.
import type { Page } from 'playwright-core';
import { expect, test } from './harness';

/** A request as the page's script makes it: JSON, so with a preflight, from the page's origin. */
function pageRequest(page: Page, path: string, body?: object): Promise<Record<string, unknown>> {
  return page.evaluate(
    async ([path, body]) => {
      const response = await fetch(`http://127.0.0.1:8787${path}`, {
        method: body ? 'POST' : 'GET',
        headers: { 'Content-Type': 'application/json' },
        ...(body && { body: JSON.stringify(body) }),
      });
      return (await response.json()) as Record<string, unknown>;
    },
    [path, body] as const,
  );
}

/** The next sign-in outcome the shell tells the page about. */
const authComplete = (page: Page) =>
  page.evaluate(
    () =>
      new Promise<string>((heard) =>
        window.addEventListener('veldane://auth-complete', (event) => heard(String((event as CustomEvent).detail)), {
          once: true,
        }),
      ),
  );

test.for([
  { choice: 'Allow', outcome: 'connected', connected: true },
  { choice: 'Decline', outcome: 'error', connected: false },
] as const)('the sign-in window: $choice ends as $outcome', async ({ choice, outcome, connected }, { app }) => {
  const page = await app.open();
  const start = await pageRequest(page, '/api/auth/reddit/start', {});
  const heard = authComplete(page);
  await page.evaluate((answer) => window.__VELDANE__!.invoke('open_embedded_authenticator', answer), start);

  expect(await app.bridge.completeSignIn(choice)).toBe(outcome);
  expect(await heard).toBe(`reddit:${outcome}`);
  expect(await pageRequest(page, '/api/reddit/status')).toMatchObject({ connected });
  expect(await page.evaluate(() => window.__VELDANE__!.invoke('api_health', {}))).toBe('ready');
});

test('the local browser: allowing on the sample Reddit signs the service in', async ({ app }) => {
  const page = await app.open('/', { signIn: 'browser' });
  await pageRequest(page, '/api/local-browser/reddit/open-login', { accountKey: 'default' });

  const landed = await app.signInInBrowser('Allow');
  expect(landed.searchParams.get('result')).toBe('connected');
  expect(await pageRequest(page, '/api/local-browser/reddit/session-status', { accountKey: 'default' })).toMatchObject({
    connected: true,
    username: 'sample_user',
  });
});
