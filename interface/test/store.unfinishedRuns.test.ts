import { describe, expect, it } from 'vitest';
import { PAUSED_RUN_KEY } from '../src/service/pausedRun';
import { item, job, pausedRun } from './fixtures';
import { LIVE_ID, settle, signedOutRoutes, storeHarnessPerTest, type SeenCall } from './storeHarness';

const newHarness = storeHarnessPerTest();

/** The service records these runs when the window asks at start. */
function recording(runs: { clientRunId: string; origin: string; changed: number }[]) {
  const asked: unknown[] = [];
  const route = (call: SeenCall) => {
    asked.push(call.body);
    return { body: { runs: runs.map((run) => ({ ...run, startedAt: '2025-03-09T10:00:00.000Z' })) } };
  };
  return { asked, route };
}

describe('runs that ended without recording themselves', () => {
  it('are recorded at start, one notice on Home each but none for a scheduled run, and the history is read again', async () => {
    const service = recording([
      { clientRunId: 'killed', origin: 'command', changed: 31 },
      { clientRunId: 'one', origin: 'window', changed: 1 },
      { clientRunId: 'scheduled', origin: 'scheduled', changed: 4 },
    ]);
    const h = newHarness({ routes: { ...signedOutRoutes(), 'POST /api/job-runs/unfinished': service.route } });
    await settle();
    expect(h.store.unfinishedRuns.notices.value.map((notice) => notice.text)).toEqual([
      'A cleanup did not finish: 31 items were changed before it ended.',
      'A cleanup did not finish: 1 item was changed before it ended.',
    ]);
    expect(h.service.count('GET', '/api/job-logs')).toBe(2);
    h.store.unfinishedRuns.dismiss('killed');
    expect(h.store.unfinishedRuns.notices.value.map((notice) => notice.id)).toEqual(['one']);
  });

  it("name the window's paused run as its own, so that it stays the window's", async () => {
    const record = { ...pausedRun(job({ dryRun: false, action: 'delete', filters: { accountId: LIVE_ID } }), [], [item({ accountId: LIVE_ID })]), clientRunId: 'paused-here' };
    const service = recording([]);
    const h = newHarness({ routes: { ...signedOutRoutes(), 'POST /api/job-runs/unfinished': service.route }, storage: { [PAUSED_RUN_KEY]: JSON.stringify(record) } });
    await settle();
    expect(service.asked).toEqual([{ from: 'window', held: ['paused-here'] }]);
    expect(h.store.unfinishedRuns.notices.value).toEqual([]);
    expect(h.service.count('GET', '/api/job-logs')).toBe(1);
  });
});
