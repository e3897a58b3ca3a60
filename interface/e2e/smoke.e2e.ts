import { expect, test, WINDOW_SIZES } from './harness';

test('the built page loads with its title and reaches only its own origin and the API', async ({ app }) => {
  const page = await app.open();
  await page.waitForLoadState('networkidle');
  expect(await page.title()).toBe('Veldane');
  expect(app.outsideRequests()).toEqual([]);
  const files = await app.screenshot('smoke', WINDOW_SIZES);
  expect(files).toHaveLength(WINDOW_SIZES.length);
});
