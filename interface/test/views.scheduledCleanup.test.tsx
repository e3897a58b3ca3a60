// @vitest-environment happy-dom
import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from '../src/views/App';
import { makeHarness, settle, signedOutRoutes } from './storeHarness';
import { viewTestsOnFakeTime } from './viewSetup';

const track = viewTestsOnFakeTime();

describe('Home', () => {
  it('shows the scheduled cleanup that did not run until it is dismissed', async () => {
    const at = new Date(2025, 2, 9, 3, 30).toISOString();
    const harness = track(
      makeHarness({
        routes: {
          ...signedOutRoutes(),
          'GET /api/scheduled-cleanup': { body: { outcome: { at, sentence: 'Veldane was open for the whole hour, so the scheduled cleanup did not run.' } } },
          'DELETE /api/scheduled-cleanup': { body: { outcome: null } },
        },
      }),
    );
    render(<App store={harness.store} />);
    harness.store.navigation.changeView('overview');
    await settle();
    const notice = screen.getByRole('alert', { name: 'Scheduled cleanup' });
    expect(notice.textContent).toContain(
      'The scheduled cleanup of Mar 9, 2025 did not run: Veldane was open for the whole hour, so the scheduled cleanup did not run.',
    );
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    await settle();
    expect(screen.queryByRole('alert', { name: 'Scheduled cleanup' })).toBeNull();
  });

  it('shows each cleanup that ended without recording itself, recorded at this start, until it is dismissed', async () => {
    const runs = [
      { clientRunId: 'a', origin: 'command', startedAt: '2025-03-09T10:00:00.000Z', changed: 33 },
      { clientRunId: 'b', origin: 'window', startedAt: '2025-03-09T11:00:00.000Z', changed: 1 },
    ];
    const harness = track(makeHarness({ routes: { ...signedOutRoutes(), 'POST /api/job-runs/unfinished': { body: { runs } } } }));
    render(<App store={harness.store} />);
    harness.store.navigation.changeView('overview');
    await settle();
    const notices = () => screen.queryAllByRole('alert', { name: 'Unfinished cleanup' }).map((notice) => notice.textContent);
    expect(notices()).toEqual([
      'A cleanup did not finish: 33 items were changed before it ended.Dismiss',
      'A cleanup did not finish: 1 item was changed before it ended.Dismiss',
    ]);
    fireEvent.click(within(screen.getAllByRole('alert', { name: 'Unfinished cleanup' })[0]!).getByRole('button', { name: 'Dismiss' }));
    await settle();
    expect(notices()).toEqual(['A cleanup did not finish: 1 item was changed before it ended.Dismiss']);
  });
});
