// Closing the window while a real run works: the shell's held close reaches the page as a
// question; "Close" pauses after the item in hand, the window closes once the place is kept,
// and the next start shows the paused run's own job.
import { signInThroughWindow } from './actions';
import { cleanupCard, countShown, serviceLines, startRun } from './cleanup';
import { expect, test, WINDOW_SIZES } from './harness';

const QUESTION = 'A cleanup is running. Close Veldane? The run pauses after the item in hand, and you can resume it when Veldane opens again.';

test('closing during a run asks; "Close" pauses, closes once the place is kept, and the next start shows that run\'s job', { timeout: 120_000 }, async ({ app }) => {
  const page = await app.open('/', { sampleArgs: ['--latency', '600'] });
  await signInThroughWindow(app, page);
  await expect.poll(() => countShown(page), { timeout: 20_000 }).toBeGreaterThan(3);
  const card = cleanupCard(page);
  await card.getByRole('group', { name: 'What should Veldane do?' }).getByRole('button', { name: /^Delete/ }).click();
  await card.getByRole('switch', { name: 'Preview before changing anything' }).click();
  await startRun(page, 'Start deleting');
  await card.getByRole('button', { name: 'Pause' }).waitFor({ timeout: 20_000 });
  const commands = () => app.bridge.calls.map((call) => `${call.command} ${JSON.stringify(call.args)}`);
  await expect.poll(commands).toContain('hold_close {"held":true}');

  await page.evaluate(() => window.dispatchEvent(new Event('veldane://close-requested')));
  const question = page.getByRole('alertdialog', { name: QUESTION });
  await question.waitFor();
  expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('Keep running');
  await app.screenshot('close-while-running', [WINDOW_SIZES[0]!, { width: 960, height: 700 }]);
  await question.getByRole('button', { name: 'Close', exact: true }).click();
  await expect.poll(commands, { timeout: 20_000 }).toContain('close_window {}');
  // By then the run is paused and its place kept.
  await card.getByRole('button', { name: 'Resume' }).waitFor();
  const deletes = serviceLines(app.services.output(), 'POST /api/reddit/delete').length;

  await page.reload();
  const resume = cleanupCard(page).getByRole('button', { name: 'Resume' });
  await expect.poll(() => resume.isEnabled(), { timeout: 20_000 }).toBe(true);
  expect(await cleanupCard(page).getByRole('switch', { name: 'Preview before changing anything' }).getAttribute('aria-checked')).toBe('false');
  expect(await cleanupCard(page).getByRole('button', { name: /^Delete/ }).getAttribute('aria-pressed')).toBe('true');
  expect(serviceLines(app.services.output(), 'POST /api/reddit/delete')).toHaveLength(deletes);
  await cleanupCard(page).getByRole('button', { name: 'Stop' }).click();
});
