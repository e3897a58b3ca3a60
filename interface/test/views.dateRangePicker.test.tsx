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

async function pick(end: 'From' | 'To', day: string, monthsAhead = 0): Promise<void> {
  await press(screen.getByRole('button', { name: new RegExp(`^${end} `) }));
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
    { end: 'From', day: '25', expected: { from: '2025-03-25', to: '2025-03-25' } },
    { end: 'To', day: '5', expected: { from: '2025-03-05', to: '2025-03-05' } },
    { end: 'From', day: '12', expected: { from: '2025-03-12', to: '2025-03-20' } },
  ] as const)('keeps from before to when $day is picked in the $end calendar', async ({ end, day, expected }) => {
    await setRange('2025-03-10', '2025-03-20');
    await pick(end, day);
    expect(range()).toEqual(expected);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: new RegExp(`^${end} `) }));
  });

  it('turns one end of all time into a single custom day', async () => {
    fireEvent.change(quickRange(), { target: { value: 'all' } });
    await act(settle);
    expect(range()).toEqual({ from: '', to: '' });
    expect([fieldText('From'), fieldText('To')]).toEqual(['Any time', 'Any time']);
    await pick('To', '3', 1);
    expect(range()).toEqual({ from: '2025-04-03', to: '2025-04-03' });
    expect(quickRange().value).toBe('custom');
    expect(within(quickRange()).getAllByRole('option').map((option) => option.textContent)).toEqual([
      'Custom range',
      'Last week',
      'Last month',
      'Last year',
      'All time',
    ]);
  });

  it('closes without a change when the backdrop is pressed', async () => {
    await press(screen.getByRole('button', { name: /^To / }));
    await press(screen.getByRole('button', { name: 'Close calendar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(range()).toEqual({ from: '2025-03-03', to: '2025-03-10' });
  });
});
