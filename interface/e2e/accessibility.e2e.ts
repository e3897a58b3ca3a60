// axe-core on the views a person passes through, in the light and the dark scheme, at the
// widest window, the narrowest the shell allows and a narrow browser: no serious or critical
// violation anywhere. The counts per view are printed for the record, and each view is saved
// as a screenshot in both schemes for review.
import type { Page } from 'playwright-core';
import { navigationButton, signInThroughWindow } from './actions';
import { axeViolations, describe, isGrave, type Violation } from './axe';
import { cleanupCard, countShown, runButton, startRun, serviceLines } from './cleanup';
import { expect, screenshot, test, WINDOW_SIZES } from './harness';

const SCHEMES = ['light', 'dark'] as const;
const SIZES = [WINDOW_SIZES[0]!, { width: 960, height: 700 }, WINDOW_SIZES[3]!];
// Slow enough answers that the run can be paused before it ends.
const SLOW_SAMPLE = ['--latency', '250'];

test('no view has a serious or critical axe violation in either scheme at 1280, 960 or 600 px', { timeout: 300_000 }, async ({ app }) => {
  const found = new Map<string, Violation[]>();
  const check = async (page: Page, view: string) => {
    for (const colorScheme of SCHEMES) {
      await page.emulateMedia({ colorScheme });
      for (const size of SIZES) {
        await page.setViewportSize(size);
        await screenshot(page, `a11y-${view.toLowerCase().replace(/\W+/g, '-')}-${colorScheme}`);
        found.set(`${view}, ${colorScheme}, at ${size.width} px`, await axeViolations(page));
      }
    }
    await page.emulateMedia({ colorScheme: 'light' });
    await page.setViewportSize(SIZES[0]!);
  };

  const page = await app.open('/', { sampleArgs: SLOW_SAMPLE });
  await signInThroughWindow(app, page);
  await expect.poll(() => serviceLines(app.services.output(), 'GET /api/reddit/items').length, { timeout: 20_000 }).toBeGreaterThan(0);
  await expect.poll(() => countShown(page), { timeout: 20_000 }).toBeGreaterThan(3);
  await check(page, 'Clean Up signed in');

  await cleanupCard(page).getByRole('button', { name: /^From / }).click();
  await page.getByRole('dialog').waitFor();
  await check(page, 'Open date picker');
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });

  await page.getByRole('group', { name: 'What should Veldane do?' }).getByRole('button', { name: /^Delete/ }).click();
  await runButton(page, 'Preview selected items').click();
  await runButton(page, 'Start deleting').waitFor({ timeout: 15_000 });
  await check(page, 'Preview ready');

  await startRun(page, 'Start deleting');
  await cleanupCard(page).getByRole('button', { name: 'Pause' }).click();
  await cleanupCard(page).getByRole('button', { name: 'Resume' }).waitFor({ timeout: 20_000 });
  await check(page, 'Paused');

  for (const [view, heading] of [['Home', /./], ['Accounts', 'Accounts'], ['Saved Copies', /./]] as const) {
    await navigationButton(page, view).click();
    await expect.poll(() => navigationButton(page, view).getAttribute('aria-current')).toBe('page');
    await page.getByRole('heading', { name: heading }).first().waitFor();
    await check(page, view);
  }

  const counts = [...found].map(([view, violations]) => {
    const by = (impact: string) => {
      const rules = violations.filter((violation) => violation.impact === impact);
      const elements = rules.reduce((sum, rule) => sum + rule.targets.length, 0);
      return `${rules.length} ${impact}${rules.length ? ` (${rules.map((rule) => rule.id).join(', ')}; ${elements} elements)` : ''}`;
    };
    return `${view}: ${['critical', 'serious', 'moderate', 'minor'].map(by).join(', ')}`;
  });
  console.log(`axe-core violations per view:\n${counts.join('\n')}`);
  const grave = [...found].flatMap(([view, violations]) => violations.filter(isGrave).map((violation) => ({ view, violation })));
  expect(grave.map(({ view, violation }) => `${view}: ${describe([violation])}`)).toEqual([]);
});
