// @vitest-environment happy-dom
import { act, fireEvent, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { noKeepRules } from '../src/core/keepRules';
import type { ContentItem, KeepRules } from '../src/core/types';
import { KEEP_RULES_FAILED, KEEP_RULES_LOADING } from '../src/store/keepRules';
import { MANY_CHANGES_TEXT } from '../src/words/pace';
import { item, localIso } from './fixtures';
import { LIVE_ID, makeHarness, settle, signedInRoutes, type Harness, type Route } from './storeHarness';
import { renderCleanUp, viewTestsOnFakeTime } from './viewSetup';

const track = viewTestsOnFakeTime();

const recent = (overrides: Partial<ContentItem>) => item({ accountId: LIVE_ID, createdAt: localIso('2025-03-08'), ...overrides });
const loaded = [
  recent({ id: 'a', remoteId: 't1_a', body: 'first, plain', score: 2, createdAt: localIso('2025-03-08', '12:00:00') }),
  recent({ id: 'b', remoteId: 't1_b', body: 'second, RemindMe! soon', score: 1, createdAt: localIso('2025-03-08', '11:00:00') }),
  recent({ id: 'c', remoteId: 't1_c', body: 'third, a classic', score: 90, createdAt: localIso('2025-03-08', '10:00:00') }),
  recent({ id: 'd', remoteId: 't1_d', body: 'fourth, plain', score: 3, location: 'r/AskHistorians', createdAt: localIso('2025-03-08', '09:00:00') }),
];

async function showCleanUp(routes: Record<string, Route>): Promise<Harness> {
  return renderCleanUp(track(makeHarness({ routes })));
}

const withRules = (rules: Partial<KeepRules>): Record<string, Route> => ({
  ...signedInRoutes(loaded),
  'GET /api/keep-rules': { body: { rules: { ...noKeepRules(), ...rules } } },
});

const countChips = () => [...screen.getByRole('heading', { name: 'Choose what to clean' }).parentElement!.querySelectorAll('.count-chip')].map((chip) => chip.textContent);
const planRows = () => [...document.querySelectorAll('.preview-rows:not(.preview-rows--kept) > li')].map((row) => row.querySelector('.preview-text')!.textContent);
const keptList = () => screen.queryByRole('list', { name: 'Kept items' });
const keptRows = () =>
  [...keptList()!.querySelectorAll(':scope > li')].map((row) => `${row.querySelector('.preview-action strong')!.textContent} | ${row.querySelector('.preview-text')!.textContent}`);
const pinsIn = (container: HTMLElement) => within(container).getAllByRole('button', { name: 'Keep this item' });
const savedBodies = (h: Harness) => h.service.calls.filter((call) => call.method === 'PUT' && call.path.startsWith('/api/keep-rules')).map((call) => call.body as KeepRules);

/** Longer than any save waits after the last change. */
async function waitASecond(): Promise<void> {
  await vi.advanceTimersByTimeAsync(1_000);
}

async function press(element: HTMLElement): Promise<void> {
  fireEvent.click(element);
  await act(settle);
}

describe('keep rules on the Clean Up view', () => {
  it('loads the account rules, counts what they keep and lists each with its reason', async () => {
    const h = await showCleanUp(withRules({ minScore: '50', phrases: 'remindme!\n', subreddits: 'askhistorians' }));
    expect(h.service.calls.find((call) => call.path.startsWith('/api/keep-rules'))?.path).toBe(`/api/keep-rules?accountId=${encodeURIComponent(LIVE_ID)}`);
    expect(countChips()).toEqual(['1 item · about 2 Reddit calls', '3 kept by your rules']);
    expect(screen.getByText('1 comment match the current filters.')).toBeTruthy();
    expect(planRows()).toEqual(['Current text \u201cfirst, plain\u201d']);
    expect(keptList()).toBeNull();

    await press(screen.getByRole('button', { name: 'Show kept items' }));
    expect(keptRows()).toEqual([
      'Kept: contains \u201cremindme!\u201d | Current text \u201csecond, RemindMe! soon\u201d',
      'Kept: score 90 is at least 50 | Current text \u201cthird, a classic\u201d',
      'Kept: in r/AskHistorians | Current text \u201cfourth, plain\u201d',
    ]);
    await press(screen.getByRole('button', { name: 'Hide kept items' }));
    expect(keptList()).toBeNull();
  });

  it('moves a pinned row to the kept list with focus on the row that takes its place, saves it, and releases it there', async () => {
    const h = await showCleanUp(withRules({}));
    expect(countChips()).toEqual(['4 items · about 5 Reddit calls']);
    const list = screen.getByRole('region', { name: 'Matching items' });

    const [firstPin] = pinsIn(list);
    expect(firstPin!.getAttribute('aria-pressed')).toBe('false');
    await press(firstPin!);
    expect(countChips()).toEqual(['3 items · about 4 Reddit calls', '1 kept by your rules']);
    expect(planRows()[0]).toBe('Current text \u201csecond, RemindMe! soon\u201d');
    expect(document.activeElement).toBe(pinsIn(list)[0]);

    // The last row on the page has none after it: focus goes to the list's heading.
    const plan = list.querySelector<HTMLElement>('.preview-rows')!;
    await press(pinsIn(plan).at(-1)!);
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: 'Matching items' }));
    expect(countChips()).toEqual(['2 items · about 3 Reddit calls', '2 kept by your rules']);

    expect(savedBodies(h)).toEqual([]);
    await act(waitASecond);
    expect(savedBodies(h)).toEqual([{ ...noKeepRules(), pinned: ['a', 'd'] }]);

    await press(screen.getByRole('button', { name: 'Show kept items' }));
    expect(keptRows()).toEqual(['Kept: pinned | Current text \u201cfirst, plain\u201d', 'Kept: pinned | Current text \u201cfourth, plain\u201d']);
    const [release] = pinsIn(keptList()!);
    expect(release!.getAttribute('aria-pressed')).toBe('true');
    await press(release!);
    expect(countChips()).toEqual(['3 items · about 4 Reddit calls', '1 kept by your rules']);
    expect(planRows()[0]).toBe('Current text \u201cfirst, plain\u201d');
    await act(waitASecond);
    expect(savedBodies(h).at(-1)?.pinned).toEqual(['d']);
  });

  it('edits the rules in the Keep group, each keystroke replanning and one save after typing stops', async () => {
    const h = await showCleanUp(withRules({}));
    await press(screen.getByRole('button', { name: 'More filters' }));
    const keep = screen.getByRole('group', { name: 'Keep' });
    const phrases = within(keep).getByRole('textbox', { name: 'Keep items containing' });
    for (const [typed, chips] of [
      ['c', ['2 items · about 3 Reddit calls', '2 kept by your rules']],
      ['cl', ['3 items · about 4 Reddit calls', '1 kept by your rules']],
      ['cl\n\nplain', ['1 item · about 2 Reddit calls', '3 kept by your rules']],
    ] as const) {
      fireEvent.input(phrases, { target: { value: typed } });
      await act(settle);
      expect(countChips(), typed).toEqual(chips);
    }
    fireEvent.input(within(keep).getByRole('spinbutton', { name: 'Keep items with a score of at least' }), { target: { value: '2' } });
    await press(within(keep).getByRole('switch', { name: 'Keep items with awards' }));
    await press(within(keep).getByRole('switch', { name: 'Keep distinguished and stickied items' }));
    expect(within(keep).getByRole('textbox', { name: 'Keep items in these subreddits' })).toBeTruthy();
    expect(countChips()).toEqual(['1 item · about 2 Reddit calls', '3 kept by your rules']);
    await act(waitASecond);
    expect(savedBodies(h)).toEqual([{ ...noKeepRules(), phrases: 'cl\n\nplain', minScore: '2', awards: true, distinguished: true }]);
  });

  it('shows the replacement text the account keeps, in the field and in each row, and saves an edit with the rules', async () => {
    const h = await showCleanUp(withRules({ replacementText: 'nothing to see' }));
    const field = () => screen.queryByRole('textbox', { name: 'Replacement text' }) as HTMLInputElement | null;
    expect(field()?.value).toBe('nothing to see');
    expect(field()?.getAttribute('aria-describedby')).toBeTruthy();
    expect(document.getElementById(field()!.getAttribute('aria-describedby')!)?.textContent).toBe(
      'Plain words work best: a text that names a tool marks the account, and some communities remove it.',
    );
    expect(screen.getAllByText('Will read: nothing to see')).toHaveLength(4);

    fireEvent.input(field()!, { target: { value: 'old words' } });
    await act(settle);
    expect(screen.getAllByText('Will read: old words')).toHaveLength(4);
    await act(waitASecond);
    expect(savedBodies(h)).toEqual([{ ...noKeepRules(), replacementText: 'old words' }]);

    fireEvent.input(field()!, { target: { value: '  ' } });
    await act(settle);
    expect(screen.getByText('Write the replacement text first.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Preview selected items' }) as HTMLButtonElement).disabled).toBe(true);

    await press(within(screen.getByRole('group', { name: 'What should Veldane do?' })).getByRole('button', { name: /^Delete/ }));
    expect(field()).toBeNull();
    expect(screen.queryByText(/^Will read:/)).toBeNull();
    expect((screen.getByRole('button', { name: 'Preview selected items' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('says "Kept" with an Undo for a few seconds after a pin; Undo puts the row back', async () => {
    const h = await showCleanUp(withRules({}));
    const list = () => screen.getByRole('region', { name: 'Matching items' });
    await press(pinsIn(list())[0]!);
    expect(h.store.workspace.job.value.keep?.pinned).toEqual(['a']);
    const undo = within(list()).getByRole('status');
    expect(undo.textContent).toBe('Kept \u00b7Undo');
    await press(within(undo).getByRole('button', { name: 'Undo' }));
    expect(h.store.workspace.job.value.keep?.pinned).toEqual([]);
    expect(within(list()).queryByRole('status')).toBeNull();

    await press(pinsIn(list())[1]!);
    expect(within(list()).getByRole('status')).toBeTruthy();
    await act(async () => void (await vi.advanceTimersByTimeAsync(6_000)));
    expect(within(list()).queryByRole('status')).toBeNull();
    expect(h.store.workspace.job.value.keep?.pinned).toEqual(['b']);
  });

  it('shows the kept list on every page of a plan longer than one page', async () => {
    const many = Array.from({ length: 30 }, (_, index) =>
      recent({ id: `m${index}`, remoteId: `t1_m${index}`, body: `item ${index}`, score: index === 0 ? 90 : 1, createdAt: localIso('2025-03-08', `10:${String(59 - index).padStart(2, '0')}:00`) }),
    );
    await showCleanUp({ ...signedInRoutes(many), 'GET /api/keep-rules': { body: { rules: { ...noKeepRules(), minScore: '50' } } } });
    await press(screen.getByRole('button', { name: 'Show kept items' }));
    expect(keptRows()).toEqual(['Kept: score 90 is at least 50 | Current text \u201citem 0\u201d']);
    await press(screen.getByRole('button', { name: 'Next' }));
    expect(keptList()).toBeTruthy();
  });

  it('shows the pace the account keeps, saves a change with the rules, and says when a fast run sends many changes', async () => {
    const many = Array.from({ length: 501 }, (_, index) => recent({ id: `m${index}`, remoteId: `t1_m${index}`, body: `plain ${index}` }));
    const h = await showCleanUp({ ...signedInRoutes(many), 'GET /api/keep-rules': { body: { rules: { ...noKeepRules(), pace: 'gentle' } } } });
    const pace = () => screen.getByRole('combobox', { name: 'Pace' }) as HTMLSelectElement;
    expect([...pace().options].map((option) => option.text)).toEqual(['As fast as Reddit allows', 'Gentle (about 10 changes a minute)']);
    expect(pace().value).toBe('gentle');
    expect(h.store.workspace.job.value.pace).toBe('gentle');
    await press(within(screen.getByRole('group', { name: 'What should Veldane do?' })).getByRole('button', { name: /^Delete/ }));
    const note = () => screen.queryByText(MANY_CHANGES_TEXT);
    expect(note()).toBeNull();

    fireEvent.change(pace(), { target: { value: 'full' } });
    await act(settle);
    expect(h.store.workspace.job.value.pace).toBeUndefined();
    expect(note()).toBeTruthy();
    await act(waitASecond);
    expect(savedBodies(h).at(-1)).toEqual(noKeepRules());

    fireEvent.change(pace(), { target: { value: 'gentle' } });
    await act(waitASecond);
    expect(savedBodies(h).at(-1)).toEqual({ ...noKeepRules(), pace: 'gentle' });
    expect(note()).toBeNull();
  });

  it('blocks a run while the rules load and when they fail, and loads them again on the next refresh', async () => {
    let answer: Route = () => new Promise(() => {});
    const h = await showCleanUp({ ...signedInRoutes(loaded), 'GET /api/keep-rules': (call) => (typeof answer === 'function' ? answer(call) : answer) });
    expect(screen.getByText(KEEP_RULES_LOADING)).toBeTruthy();
    expect(KEEP_RULES_LOADING).toBe('Loading your keep rules.');
    expect((screen.getByRole('button', { name: 'Preview selected items' }) as HTMLButtonElement).disabled).toBe(true);
    expect(pinsIn(screen.getByRole('region', { name: 'Matching items' })).every((pin) => (pin as HTMLButtonElement).disabled)).toBe(true);

    h.store.dispose();
    answer = { status: 500, body: { error: 'Veldane API ran into an unexpected problem.', code: 'internal' } };
    const failing = track(makeHarness({ routes: { ...signedInRoutes(loaded), 'GET /api/keep-rules': (call) => (typeof answer === 'function' ? answer(call) : answer) } }));
    await act(settle);
    expect(failing.store.cleanup.blockedReason.value).toBe(KEEP_RULES_FAILED);
    expect(KEEP_RULES_FAILED).toBe('Veldane could not load your keep rules, so nothing can run until they load.');

    answer = { body: { rules: { ...noKeepRules(), phrases: 'plain' } } };
    await act(async () => {
      await failing.store.connection.refreshReddit(true);
      await settle();
    });
    expect(failing.store.cleanup.blockedReason.value).toBeNull();
    expect(failing.store.cleanup.kept.value.map((kept) => kept.item.id)).toEqual(['a', 'd']);
  });

  it('keeps the rules in the page and warns when a save fails', async () => {
    const h = await showCleanUp({
      ...withRules({}),
      'PUT /api/keep-rules': { status: 507, body: { error: 'The disk is full.', code: 'disk_full' } },
    });
    await press(pinsIn(screen.getByRole('region', { name: 'Matching items' }))[0]!);
    await act(waitASecond);
    expect(screen.getByText('Your keep rules were not saved: The disk is full.')).toBeTruthy();
    expect(h.store.workspace.job.value.keep?.pinned).toEqual(['a']);
    expect(countChips()).toEqual(['3 items · about 4 Reddit calls', '1 kept by your rules']);
  });

  it('takes no edits while a run holds the job', async () => {
    const h = await showCleanUp(withRules({}));
    await press(screen.getByRole('button', { name: 'More filters' }));
    await act(async () => {
      h.store.runControl.runStatus.value = { phase: 'running', mode: 'apply', message: '', completed: 0, total: 4 };
      await settle();
    });
    const keep = screen.queryByRole('group', { name: 'Keep' });
    const controls = keep ? [...keep.querySelectorAll('input, textarea, button')] : [];
    expect([...controls, ...pinsIn(screen.getByRole('region', { name: 'Matching items' }))].every((control) => (control as HTMLButtonElement).disabled)).toBe(true);
  });
});
