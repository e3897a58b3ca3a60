// @vitest-environment happy-dom
import { fireEvent, render, screen } from '@testing-library/preact';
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
});
