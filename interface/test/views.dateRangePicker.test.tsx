// @vitest-environment happy-dom
import { act, fireEvent, screen, within } from '@testing-library/preact';
import { beforeEach, describe, expect, it } from 'vitest';
import { makeHarness, settle, type Harness } from './storeHarness';
import { renderCleanUp, viewTestsOnFakeTime } from './viewSetup';

const track = viewTestsOnFakeTime();
let harness: Harness;
beforeEach(async () => {
  harness = await renderCleanUp(track(makeHarness()));
});

const range = () => {
  const { from, to } = harness.store.workspace.job.value.filters;
  return { from, to };
};
const fieldText = (end: 'From' | 'To') => screen.getByRole('button', { name: new RegExp(`^${end} `) }).textContent;
const quickRange = () => screen.getByRole('combobox', { name: 'Quick date range' }) as HTMLSelectElement;

async function press(element: HTMLElement): Promise<void> {
  fireEvent.click(element);
  await act(settle);
}

const field = (end: 'From' | 'To') => screen.getByRole('button', { name: new RegExp(`^${end} `) });

async function pick(end: 'From' | 'To', day: string, monthsAhead = 0): Promise<void> {
  await press(field(end));
  for (let step = 0; step < monthsAhead; step += 1) await press(screen.getByRole('button', { name: 'Next month' }));
  await press(within(screen.getByRole('dialog')).getByRole('button', { name: day }));
}

async function setRange(from: string, to: string): Promise<void> {
  await act(async () => {
    harness.store.workspace.updateFilters({ from, to });
    await settle();
  });
}

describe('the date range picker', () => {
  it('starts on the last week, and shows the month of the field it opens', async () => {
    expect(quickRange().value).toBe('week');
    expect([fieldText('From'), fieldText('To')]).toEqual(['Mar 3, 2025', 'Mar 10, 2025']);
    await press(screen.getByRole('button', { name: /^From / }));
    const calendar = screen.getByRole('dialog', { name: 'March 2025' });
    expect(within(calendar).getAllByRole('button', { pressed: true }).map((day) => day.textContent)).toEqual(['3', '10']);
    await press(within(calendar).getByRole('button', { name: 'Previous month' }));
    expect(screen.getByRole('dialog', { name: 'February 2025' })).toBeTruthy();
    expect(range()).toEqual({ from: '2025-03-03', to: '2025-03-10' });
  });

  it.each([
    { end: 'From', day: 'Tuesday, March 25, 2025', expected: { from: '2025-03-25', to: '2025-03-25' } },
    { end: 'To', day: 'Wednesday, March 5, 2025', expected: { from: '2025-03-05', to: '2025-03-05' } },
    { end: 'From', day: 'Wednesday, March 12, 2025', expected: { from: '2025-03-12', to: '2025-03-20' } },
  ] as const)('keeps from before to when $day is picked in the $end calendar', async ({ end, day, expected }) => {
    await setRange('2025-03-10', '2025-03-20');
    await pick(end, day);
    expect(range()).toEqual(expected);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(field(end));
  });

  it('turns one end of all time into a single custom day', async () => {
    fireEvent.change(quickRange(), { target: { value: 'all' } });
    await act(settle);
    expect(range()).toEqual({ from: '', to: '' });
    expect([fieldText('From'), fieldText('To')]).toEqual(['Any time', 'Any time']);
    await pick('To', 'Thursday, April 3, 2025', 1);
    expect(range()).toEqual({ from: '2025-04-03', to: '2025-04-03' });
    expect(quickRange().value).toBe('custom');
    expect(within(quickRange()).getAllByRole('option').map((option) => option.textContent)).toEqual([
      'Custom range',
      'Last week',
      'Last month',
      'Last year',
      'All time',
      'Older than 30 days',
      'Older than 90 days',
      'Older than a year',
    ]);
  });

  it.each([
    { end: 'From', expected: { from: '', to: '2025-03-10' }, shown: ['Any time', 'Mar 10, 2025'], quick: 'custom' },
    { end: 'To', expected: { from: '2025-03-03', to: '' }, shown: ['Mar 3, 2025', 'Any time'], quick: 'custom' },
  ] as const)('"Any time" in the $end calendar opens that end alone and gives the focus back', async ({ end, expected, shown, quick }) => {
    await press(field(end));
    await press(within(screen.getByRole('dialog')).getByRole('button', { name: 'Any time' }));
    expect(range()).toEqual(expected);
    expect([fieldText('From'), fieldText('To')]).toEqual(shown);
    expect(quickRange().value).toBe(quick);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(field(end));
  });

  it('"Older than 30 days" leaves From open and ends where the command\'s --older-than 30 does', async () => {
    fireEvent.change(quickRange(), { target: { value: 'older-30' } });
    await act(settle);
    expect(range()).toEqual({ from: '', to: '2025-02-07' });
    expect(quickRange().value).toBe('older-30');
    expect([fieldText('From'), fieldText('To')]).toEqual(['Any time', 'Feb 7, 2025']);
  });

  it('closes without a change when the backdrop is pressed', async () => {
    await press(screen.getByRole('button', { name: /^To / }));
    await press(screen.getByRole('button', { name: 'Close calendar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(range()).toEqual({ from: '2025-03-03', to: '2025-03-10' });
  });
});

describe('the calendar by keyboard', () => {
  const focusedName = () => document.activeElement?.getAttribute('aria-label');
  const grid = () => within(screen.getByRole('dialog')).getByRole('grid');
  const tabbableDays = () => within(grid()).getAllByRole('button').filter((day) => day.tabIndex === 0);

  async function key(key: string, shiftKey = false): Promise<void> {
    fireEvent.keyDown(document.activeElement!, { key, shiftKey });
    await act(settle);
  }

  /** As a browser does: Enter clicks a button unless a handler took the key. */
  async function enter(): Promise<void> {
    const button = document.activeElement as HTMLElement;
    if (fireEvent.keyDown(button, { key: 'Enter' })) fireEvent.click(button);
    await act(settle);
  }

  it.each([
    { range: ['2025-03-03', '2025-03-10'], end: 'From', focused: 'Monday, March 3, 2025', month: 'March 2025' },
    { range: ['2025-03-03', '2025-03-10'], end: 'To', focused: 'Monday, March 10, 2025', month: 'March 2025' },
    { range: ['2024-02-29', ''], end: 'From', focused: 'Thursday, February 29, 2024', month: 'February 2024' },
    { range: ['2024-02-29', ''], end: 'To', focused: 'Monday, March 10, 2025', month: 'March 2025' },
  ] as const)('opening $end on $range focuses $focused, the one tabbable day', async ({ range: [from, to], end, focused, month }) => {
    await setRange(from, to);
    await press(field(end));
    const dialog = screen.getByRole('dialog', { name: month });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(within(grid()).getAllByRole('columnheader').map((header) => header.getAttribute('abbr'))).toEqual([
      'Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday',
    ]);
    expect(focusedName()).toBe(focused);
    expect(tabbableDays()).toEqual([document.activeElement]);
  });

  it('moves by day, week, week end and month, turning the month when the day leaves it, and Enter picks', async () => {
    await press(field('From'));
    const moves = [
      { key: 'ArrowRight', focused: 'Tuesday, March 4, 2025' },
      { key: 'ArrowDown', focused: 'Tuesday, March 11, 2025' },
      { key: 'End', focused: 'Saturday, March 15, 2025' },
      { key: 'Home', focused: 'Sunday, March 9, 2025' },
      { key: 'ArrowUp', focused: 'Sunday, March 2, 2025' },
      { key: 'ArrowLeft', focused: 'Saturday, March 1, 2025' },
      { key: 'ArrowLeft', focused: 'Friday, February 28, 2025', month: 'February 2025' },
      { key: 'PageDown', focused: 'Friday, March 28, 2025', month: 'March 2025' },
      { key: 'PageUp', shiftKey: true, focused: 'Thursday, March 28, 2024', month: 'March 2024' },
      { key: 'PageDown', shiftKey: true, focused: 'Friday, March 28, 2025', month: 'March 2025' },
      { key: 'PageUp', focused: 'Friday, February 28, 2025', month: 'February 2025' },
    ];
    for (const { key: pressed, shiftKey, focused, month } of moves) {
      await key(pressed, shiftKey);
      expect({ pressed, focused: focusedName() }).toEqual({ pressed, focused });
      expect(tabbableDays()).toEqual([document.activeElement]);
      if (month) expect(screen.getByRole('dialog', { name: month })).toBeTruthy();
    }
    expect(range()).toEqual({ from: '2025-03-03', to: '2025-03-10' });

    await enter();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(range()).toEqual({ from: '2025-02-28', to: '2025-03-10' });
    expect(document.activeElement).toBe(field('From'));
  });

  it('turns the month with its buttons while the focus stays on them, and the day moves along', async () => {
    await press(field('From'));
    const next = screen.getByRole('button', { name: 'Next month' });
    next.focus();
    await press(next);
    expect(screen.getByRole('dialog', { name: 'April 2025' })).toBeTruthy();
    expect(document.activeElement).toBe(next);
    expect(tabbableDays().map((day) => day.getAttribute('aria-label'))).toEqual(['Thursday, April 3, 2025']);
  });

  it('Escape closes without a change and gives the focus back to the field', async () => {
    await press(field('To'));
    await key('ArrowLeft');
    await key('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(range()).toEqual({ from: '2025-03-03', to: '2025-03-10' });
    expect(document.activeElement).toBe(field('To'));
  });

  it('closes on an Escape that comes the moment it shows, before the page has settled', async () => {
    field('From').dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await Promise.resolve();
    expect(screen.getByRole('dialog')).toBeTruthy();
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await Promise.resolve();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('stays open while the focus moves inside it, and closes when Tab takes the focus out', async () => {
    await press(field('From'));
    screen.getByRole('button', { name: 'Previous month' }).focus();
    await act(settle);
    expect(screen.getByRole('dialog')).toBeTruthy();
    quickRange().focus();
    await act(settle);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(quickRange());
    expect(range()).toEqual({ from: '2025-03-03', to: '2025-03-10' });
  });
});
