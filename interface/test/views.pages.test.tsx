// @vitest-environment happy-dom
import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { App } from '../src/views/App';
import type { ArchiveRecord } from '../src/core/types';
import { item } from './fixtures';
import { SEARCH_DELAY_MS } from '../src/store/savedCopies';
import { makeHarness, savedCopiesRoute, settle, signedInRoutes, signedOutRoutes, type Route } from './storeHarness';
import { viewTestsOnFakeTime } from './viewSetup';

const track = viewTestsOnFakeTime();

function copy(id: string, overrides: Parameters<typeof item>[0], action: ArchiveRecord['action'] = 'delete'): ArchiveRecord {
  return { id, item: item(overrides), archivedAt: '2025-03-01T15:00:00.000Z', jobId: 'job-local-001', action };
}

/** The view over a service that keeps these copies; the list it answers from may change. */
async function showView(view: 'archive' | 'settings', copies: ArchiveRecord[] = []) {
  const kept = [...copies];
  const harness = track(makeHarness({ routes: { ...signedOutRoutes(), 'GET /api/archive': savedCopiesRoute(kept).route, ...forgetRoutes(kept) } }));
  render(<App store={harness.store} />);
  await settle();
  harness.store.navigation.changeView(view);
  await settle();
  return { ...harness, kept };
}

function forgetRoutes(kept: ArchiveRecord[]): Record<string, Route> {
  return Object.fromEntries(
    kept.map((record) => [
      `DELETE /api/archive/${record.id}`,
      () => {
        kept.splice(kept.indexOf(record), 1);
        return { body: { ok: true, forgotten: 1 } };
      },
    ]),
  );
}

const search = () => screen.getByRole('searchbox', { name: 'Search saved copies' });
const summary = () => screen.getByText(/shown from/).textContent;
const bodyRows = () => within(screen.getByRole('table')).getAllByRole('row').slice(1);
const typeQuery = async (text: string) => {
  fireEvent.input(search(), { target: { value: text } });
  await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS);
};

describe('Saved Copies', () => {
  it('says so when nothing was saved yet', async () => {
    await showView('archive');
    expect(summary()).toBe('0 copies shown from 0 saved copies.');
    expect(bodyRows().map((row) => row.textContent)).toEqual(['No saved copies yet.']);
    expect(search().getAttribute('placeholder')).toBe('Search text, subreddit, or action');
  });

  it('searches title, body, location and labels, and says when nothing matches', async () => {
    await showView('archive', [
      copy('copy-1', { type: 'post', title: 'Selling my bike', body: 'Barely used', location: 'r/bikes' }),
      copy('copy-2', { body: 'A comment on  pizza', location: 'r/food' }, 'editDelete'),
    ]);
    expect(summary()).toBe('2 copies shown from 2 saved copies.');
    const [post, comment] = bodyRows();
    expect(within(post!).getAllByRole('cell').map((cell) => cell.textContent)).toEqual([
      'Reddit',
      'Selling my biker/bikes - Barely used',
      'Delete',
      'Mar 1, 2025',
    ]);
    expect(within(comment!).getByText('A comment on pizza')).toBeTruthy();

    await typeQuery('bike barely');
    expect(bodyRows().map((row) => within(row).getAllByRole('cell')[1]?.textContent)).toEqual(['Selling my biker/bikes - Barely used']);
    await typeQuery('  REPLACE + delete ');
    expect(summary()).toBe('1 copy shown from 2 saved copies.');
    expect(within(bodyRows()[0]!).getByText('Replace + delete')).toBeTruthy();
    await typeQuery('bikebarely');
    expect(summary()).toBe('0 copies shown from 2 saved copies.');
    expect(bodyRows().map((row) => row.textContent)).toEqual(['No saved copies match the current search.']);
  });

  it('starts with an empty search each time the page is shown', async () => {
    const { store } = await showView('archive', [copy('copy-1', { body: 'kept' })]);
    await typeQuery('nothing like it');
    store.navigation.changeView('overview');
    await settle();
    store.navigation.changeView('archive');
    await settle();
    expect((search() as HTMLInputElement).value).toBe('');
    expect(summary()).toBe('1 copy shown from 1 saved copy.');
  });

  it('adds copies that arrive while it is shown', async () => {
    const { store, kept } = await showView('archive');
    const fresh = copy('copy-9', { body: 'fresh copy' });
    kept.push(fresh);
    store.history.addRunCopies([fresh]);
    await settle();
    expect(summary()).toBe('1 copy shown from 1 saved copy.');
  });

  it('counts what the filters leave, and says when they leave nothing', async () => {
    await showView('archive', [copy('copy-1', { body: 'first' }), copy('copy-2', { body: 'second' }, 'edit')]);
    fireEvent.change(screen.getByRole('combobox', { name: 'Action' }), { target: { value: 'edit' } });
    await settle();
    expect(summary()).toBe('1 copy shown from 2 saved copies.');
    fireEvent.change(screen.getByRole('combobox', { name: 'Action' }), { target: { value: 'editDelete' } });
    await settle();
    expect(bodyRows().map((row) => row.textContent)).toEqual(['No saved copies match the current search and filters.']);
    expect(screen.queryByRole('navigation', { name: 'Pages of saved copies' })).toBeNull();
  });

  it('opens a copy whole, and gives focus back to its row on Escape and on Close', async () => {
    await showView('archive', [
      copy('copy-1', { type: 'post', title: 'Selling my bike', body: 'Barely used.\nAsk me anything.', location: 'r/bikes', raw: { permalink: '/r/bikes/comments/abc/selling_my_bike/' } }),
      copy('copy-2', { body: 'A comment without a title that goes on for a while' }),
    ]);
    const opener = screen.getByRole('button', { name: 'Open copy: Selling my bike' });
    expect(screen.getByRole('button', { name: 'Open copy: A comment without a title that goes on for a while' })).toBeTruthy();
    for (const close of [() => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' }), () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))]) {
      opener.focus();
      fireEvent.click(opener);
      await settle();
      const dialog = screen.getByRole('dialog', { name: 'Selling my bike' });
      expect(within(dialog).getByText('Barely used.\nAsk me anything.', { normalizer: (text) => text })).toBeTruthy();
      expect(within(dialog).getByText('r/bikes')).toBeTruthy();
      expect(within(dialog).getByText('Delete')).toBeTruthy();
      expect(within(dialog).getByRole('link', { name: 'Open on Reddit' }).getAttribute('href')).toBe('https://www.reddit.com/r/bikes/comments/abc/selling_my_bike/');
      expect(document.activeElement?.textContent).toBe('Selling my bike');
      close();
      await settle();
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(document.activeElement).toBe(opener);
    }
  });

  it('offers the three formats under Export copies, and says where the file went', async () => {
    const harness = track(
      makeHarness({
        routes: {
          ...signedOutRoutes(),
          'GET /api/archive': savedCopiesRoute([copy('copy-1', { body: 'kept' })]).route,
          'POST /api/archive/exports': { body: { ok: true, path: '/api/archive/exports/abc', fileName: 'veldane-saved-copies-2025-03-10.json', count: 1 } },
        },
        bridgeAnswers: { save_download: () => ({ path: '/home/me/veldane-saved-copies-2025-03-10.json' }) },
      }),
    );
    render(<App store={harness.store} />);
    await settle();
    harness.store.navigation.changeView('archive');
    await settle();
    const toggle = screen.getByRole('button', { name: 'Export copies' });
    expect(toggle.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(toggle);
    const choices = screen.getByRole('list', { name: 'Export format' });
    expect(within(choices).getAllByRole('button').map((button) => button.textContent)).toEqual(['JSON', 'CSV (spreadsheet)', 'Web page']);
    fireEvent.keyDown(choices, { key: 'Escape' });
    expect(screen.queryByRole('list', { name: 'Export format' })).toBeNull();
    expect(document.activeElement).toBe(toggle);
    fireEvent.click(toggle);
    fireEvent.click(screen.getByRole('button', { name: 'JSON' }));
    await settle();
    expect(screen.getByText('Saved 1 copy to /home/me/veldane-saved-copies-2025-03-10.json.')).toBeTruthy();
  });

  it('offers to put the text back only for a replaced item left in place, after a confirmation', async () => {
    const { service } = await showView('archive', [copy('copy-1', { body: 'replaced only' }, 'edit'), copy('copy-2', { body: 'deleted too' }, 'editDelete')]);
    service.routes['POST /api/reddit/restore'] = { body: { ok: true, verified: true, message: 'The original text is back on Reddit.' } };
    fireEvent.click(screen.getByRole('button', { name: 'Open copy: deleted too' }));
    await settle();
    expect(screen.queryByRole('button', { name: 'Put the original text back' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    fireEvent.click(screen.getByRole('button', { name: 'Open copy: replaced only' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Put the original text back' }));
    const confirm = screen.getByRole('group', { name: 'Put the original text back' });
    expect(within(confirm).getByText('Put the original text back on Reddit? Veldane writes the saved text over the replacement.')).toBeTruthy();
    expect(service.count('POST', '/api/reddit/restore')).toBe(0);
    fireEvent.click(within(confirm).getByRole('button', { name: 'Put it back' }));
    await settle();
    expect(service.count('POST', '/api/reddit/restore')).toBe(1);
    expect(within(screen.getByRole('dialog')).getByText('The original text is back on Reddit.')).toBeTruthy();
  });

  it('forgets a copy only once confirmed', async () => {
    await showView('archive', [copy('copy-1', { body: 'to forget' }), copy('copy-2', { body: 'to keep' })]);
    fireEvent.click(screen.getByRole('button', { name: 'Open copy: to forget' }));
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Forget this copy' }));
    fireEvent.click(screen.getByRole('button', { name: 'Keep it' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Forget this copy' }));
    fireEvent.click(screen.getByRole('button', { name: 'Forget' }));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('The saved copy is forgotten.').getAttribute('role')).toBe('status');
    expect(summary()).toBe('1 copy shown from 1 saved copy.');
    expect(document.activeElement).toBe(search());
  });
});

describe('Settings', () => {
  it('states the four principles in order, with nothing to change', async () => {
    await showView('settings');
    const panel = screen.getByRole('region', { name: 'Settings' });
    expect(within(panel).getByText('Early settings focus on safety and portability rather than lock-in.')).toBeTruthy();
    expect(within(panel).getAllByRole('listitem').map((row) => row.textContent)).toEqual([
      'Account tokensConnected account tokens should stay server-side or in an encrypted local vault.',
      'Request limitsVeldane tracks service limits and slows down when needed.',
      'Activity historyRuns add to the log instead of overwriting what happened before.',
      'Connection policyOfficial APIs first. Risky account automation stays out of the default path.',
    ]);
    expect(within(panel).queryAllByRole('button')).toEqual([]);
    expect(within(panel).queryAllByRole('textbox')).toEqual([]);
  });
});

describe('Home and Accounts before and after an account is connected', () => {
  it.each([
    { name: 'none connected', routes: signedOutRoutes(), empty: 'No account connected yet.', title: 'Add account' },
    { name: 'one connected', routes: signedInRoutes([]), empty: null, title: 'Accounts' },
  ])('with $name, Home\'s table says $empty and Accounts is titled "$title"', async ({ routes, empty, title }) => {
    const harness = track(makeHarness({ routes }));
    render(<App store={harness.store} />);
    await settle();
    harness.store.navigation.changeView('overview');
    await settle();
    const table = screen.getByRole('table');
    expect(within(table).queryByText('No account connected yet.')?.textContent ?? null).toBe(empty);
    harness.store.navigation.changeView('accounts');
    await settle();
    expect(screen.getByRole('heading', { level: 1, name: title })).toBeTruthy();
  });
});
