// @vitest-environment happy-dom
import { fireEvent, render, screen, within } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from '../src/views/App';
import type { ArchiveRecord } from '../src/core/types';
import { item } from './fixtures';
import { makeHarness, settle } from './storeHarness';
import { viewTestsOnFakeTime } from './viewSetup';

const track = viewTestsOnFakeTime();

function copy(id: string, overrides: Parameters<typeof item>[0], action: ArchiveRecord['action'] = 'delete'): ArchiveRecord {
  return { id, item: item(overrides), archivedAt: '2025-03-01T15:00:00.000Z', jobId: 'job-local-001', action };
}

async function showView(view: 'archive' | 'settings', copies: ArchiveRecord[] = []) {
  const harness = track(makeHarness({ start: false }));
  render(<App store={harness.store} />);
  await settle();
  harness.store.history.savedCopies.value = copies;
  harness.store.navigation.changeView(view);
  await settle();
  return harness;
}

const search = () => screen.getByRole('searchbox', { name: 'Search saved copies' });
const summary = () => screen.getByText(/shown from/).textContent;
const bodyRows = () => within(screen.getByRole('table')).getAllByRole('row').slice(1);
const typeQuery = async (text: string) => {
  fireEvent.input(search(), { target: { value: text } });
  await settle();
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
      'Selling my biker/bikes - Selling my bike: Barely used',
      'Delete',
      'Mar 1, 2025',
    ]);
    expect(within(comment!).getByText('A comment on pizza')).toBeTruthy();

    await typeQuery('bike barely');
    expect(bodyRows().map((row) => within(row).getAllByRole('cell')[1]?.textContent)).toEqual(['Selling my biker/bikes - Selling my bike: Barely used']);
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
    const { store } = await showView('archive');
    store.history.savedCopies.value = [copy('copy-9', { body: 'fresh copy' })];
    await settle();
    expect(summary()).toBe('1 copy shown from 1 saved copy.');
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
