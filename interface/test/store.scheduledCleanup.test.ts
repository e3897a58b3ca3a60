import { describe, expect, it } from 'vitest';
import { signedOutRoutes, settle, storeHarnessPerTest, type Route } from './storeHarness';

const newHarness = storeHarnessPerTest();

// Local noon on Mar 9, so the day is the same in every time zone the tests run in.
const AT = new Date(2025, 2, 9, 12, 0, 0).toISOString();

const withOutcome = (route: Route, dismiss: Route = { body: { outcome: null } }) =>
  newHarness({ routes: { ...signedOutRoutes(), 'GET /api/scheduled-cleanup': route, 'DELETE /api/scheduled-cleanup': dismiss } });

describe('the scheduled cleanup notice', () => {
  it.each([
    [{ at: AT, sentence: 'Veldane is not signed in to Reddit. Open Veldane and connect the account first.' }, 'The scheduled cleanup of Mar 9, 2025 did not run: Veldane is not signed in to Reddit. Open Veldane and connect the account first.'],
    [{ at: AT, sentence: 'Reddit could not be reached: timeout' }, 'The scheduled cleanup of Mar 9, 2025 did not run: Reddit could not be reached: timeout.'],
    [{ at: AT, unfinished: 'It was stopped after 12 of 40 items.' }, 'The scheduled cleanup of Mar 9, 2025 did not finish: It was stopped after 12 of 40 items.'],
    [{ at: AT, unfinished: "Veldane's cleanup program crashed (Segmentation fault)" }, "The scheduled cleanup of Mar 9, 2025 did not finish: Veldane's cleanup program crashed (Segmentation fault)."],
    [{ at: AT, failures: 3 }, 'The scheduled cleanup of Mar 9, 2025 ended with 3 failures.'],
    [{ at: AT, failures: 1 }, 'The scheduled cleanup of Mar 9, 2025 ended with 1 failure.'],
    [null, null],
  ])('reads %j at start and says %j', async (outcome, notice) => {
    const { store } = withOutcome({ body: { outcome } });
    await settle();
    expect(store.scheduledCleanup.notice.value).toBe(notice);
  });

  it('shows nothing, and breaks nothing, when the service cannot say', async () => {
    const { store } = withOutcome({ status: 500, body: { error: 'disk on fire' } });
    await settle();
    expect(store.scheduledCleanup.notice.value).toBeNull();
  });

  it('is gone once dismissed, the service told which one the person saw', async () => {
    const { store, service } = withOutcome({ body: { outcome: { at: AT, failures: 2 } } });
    await settle();
    await store.scheduledCleanup.dismiss();
    expect(service.calls.filter((call) => call.method === 'DELETE').map((call) => call.path)).toEqual([
      `/api/scheduled-cleanup?at=${encodeURIComponent(AT)}`,
    ]);
    expect(store.scheduledCleanup.notice.value).toBeNull();
  });

  it('stays, with a word in the log, when the service could not forget it', async () => {
    const { store } = withOutcome({ body: { outcome: { at: AT, failures: 2 } } }, { status: 500, body: { error: 'Veldane could not forget the scheduled cleanup (EACCES).' } });
    await settle();
    await store.scheduledCleanup.dismiss();
    expect(store.scheduledCleanup.notice.value).toBe('The scheduled cleanup of Mar 9, 2025 ended with 2 failures.');
    expect(store.log.logs.value.map((entry) => `${entry.level}: ${entry.message}`)).toContain(
      'error: The notice of the scheduled cleanup could not be dismissed: Veldane could not forget the scheduled cleanup (EACCES).',
    );
  });
});
