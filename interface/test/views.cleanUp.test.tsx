// @vitest-environment happy-dom
import { act, fireEvent, screen, within } from '@testing-library/preact';
import { describe, expect, it, vi } from 'vitest';
import { PAUSED_RUN_KEY } from '../src/service/pausedRun';
import type { CleanupJob, ContentItem } from '../src/core/types';
import type { RunStatus } from '../src/words/runStatus';
import { item, job, localIso, pausedRun } from './fixtures';
import { LIVE_ID, makeHarness, settle, signedInRoutes, signedOutRoutes, type Harness, type Route } from './storeHarness';
import { renderCleanUp, viewTestsOnFakeTime } from './viewSetup';

const track = viewTestsOnFakeTime();

const recent = (overrides: Partial<ContentItem> = {}) =>
  item({ accountId: LIVE_ID, createdAt: localIso('2025-03-08'), ...overrides });

async function showCleanUp(routes: Record<string, Route>, storage: Record<string, string> = {}): Promise<Harness> {
  return renderCleanUp(track(makeHarness({ routes, storage })));
}

async function change(update: () => void): Promise<void> {
  await act(async () => {
    update();
    await settle();
  });
}

const setJob = (h: Harness, fields: Partial<CleanupJob>) => change(() => h.store.workspace.setJob({ ...h.store.workspace.job.value, ...fields }));
const runButton = () => screen.queryByRole('button', { name: /^(Preview selected items|Start |Loading Reddit history|Cleanup finished)/ });
// The plan's count, first of the counts beside the heading.
const countChip = () => screen.getByRole('heading', { name: 'Choose what to clean' }).nextElementSibling?.firstElementChild?.textContent;

describe('the Run button', () => {
  const status = (h: Harness, fields: Partial<RunStatus>): RunStatus => ({
    phase: 'idle',
    mode: 'preview',
    message: '',
    completed: 0,
    total: 3,
    planKey: h.store.workspace.planKey.value,
    ...fields,
  });

  it.each([
    { name: 'a preview to start', label: 'Preview selected items', disabled: false },
    { name: 'preview switched off', job: { dryRun: false, action: 'delete' }, label: 'Start deleting', disabled: false },
    {
      name: 'a finished preview of this plan',
      status: { phase: 'done', message: 'Preview ready.', completed: 3 },
      preview: true,
      label: 'Start replacing',
      disabled: false,
    },
    {
      name: 'a finished preview, replace and delete',
      job: { action: 'editDelete' },
      status: { phase: 'done', message: 'Preview ready.', completed: 3 },
      preview: true,
      label: 'Start replacing + deleting',
      disabled: false,
    },
    { name: 'a finished real run', status: { phase: 'done', mode: 'apply', message: 'Cleanup finished.', completed: 3 }, label: 'Cleanup finished', disabled: true },
    { name: 'a failed run', status: { phase: 'error', mode: 'apply', message: 'Reddit refused.' }, label: 'Preview selected items', disabled: false },
    { name: 'a run at work', status: { phase: 'running', mode: 'apply', message: 'Deleting comment...', completed: 1 }, label: null },
    { name: 'a paused run', status: { phase: 'paused', mode: 'apply', message: 'Paused with 2 items left.', completed: 1 }, label: null },
  ] as const)('with $name', async ({ job: jobFields, status: fields, preview, label, disabled }) => {
    const h = await showCleanUp(signedInRoutes([recent(), recent(), recent()]));
    if (jobFields) await setJob(h, jobFields);
    await change(() => {
      if (fields) h.store.runControl.runStatus.value = status(h, fields);
      if (preview) {
        const { planKey, job: current } = h.store.workspace;
        h.store.runControl.previewRun.value = { planKey: planKey.value, count: 3, breakdown: '3 comments', action: current.value.action, createdAt: '' };
      }
    });
    const button = runButton();
    if (label === null) {
      expect(button).toBeNull();
      return;
    }
    expect(button?.textContent).toBe(label);
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('is disabled without an account, and the list says why it is empty', async () => {
    await showCleanUp(signedOutRoutes());
    expect((runButton() as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Choose an account before previewing.')).toBeTruthy();
    expect(screen.getByText('Matching items will appear here after the account is ready.')).toBeTruthy();
  });

  it('waits for the history while it loads', async () => {
    const routes = signedInRoutes([]);
    routes['GET /api/reddit/items'] = () => new Promise(() => {});
    await showCleanUp(routes);
    const button = runButton() as HTMLButtonElement;
    expect(button.textContent).toBe('Loading Reddit history');
    expect(button.disabled).toBe(true);
    expect(countChip()).toBe('Loading...');
    expect(screen.getByText('Loading Reddit history for this account.')).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('Loading Reddit history for this account.');
    expect(screen.getByRole('region', { name: 'Matching items' }).getAttribute('aria-busy')).toBe('true');
  });

  it('says why a load failed, in an alert over the items it kept, and takes the alert away once a load succeeds', async () => {
    const routes = signedInRoutes([recent(), recent()]);
    const h = await showCleanUp(routes);
    const list = () => screen.getByRole('region', { name: 'Matching items' });
    routes['GET /api/reddit/items'] = { status: 429, body: { error: 'Wait.', code: 'rate_limited', retryAfterSeconds: 300 } };
    await change(() => void h.store.signedInHistory.loadConnectedHistory());
    expect(within(list()).getByRole('alert').textContent).toBe('Reddit asked Veldane to wait before loading more. Veldane tries again in 5 min.');
    expect(within(list()).getAllByRole('listitem')).toHaveLength(2);
    expect(list().getAttribute('aria-busy')).toBeNull();

    h.store.workspace.updateFilters({ keyword: 'nothing has this' });
    await change(() => {});
    expect(within(list()).getByRole('alert')).toBeTruthy();
    expect(within(list()).queryByRole('status')).toBeNull();

    routes['GET /api/reddit/items'] = signedInRoutes([recent()])['GET /api/reddit/items']!;
    await change(() => void h.store.signedInHistory.loadConnectedHistory());
    expect(within(list()).queryByRole('alert')).toBeNull();
    expect(within(list()).getByRole('status').textContent).toBe('No items match the keyword \u201cnothing has this\u201d.');
  });

  it('previews, then applies what was previewed with the same button once the question is answered', async () => {
    const h = await showCleanUp(signedInRoutes([recent(), recent()]));
    await press(runButton()!);
    expect(runButton()?.textContent).toBe('Start replacing');
    await press(runButton()!);
    await press(within(screen.getByRole('alertdialog')).getByRole('button', { name: 'Replace' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(h.service.count('POST', '/api/reddit/edit')).toBe(2);
    expect(runButton()?.textContent).toBe('Cleanup finished');
  });
});

async function press(button: HTMLElement): Promise<void> {
  button.focus();
  await act(async () => {
    fireEvent.click(button);
    await settle();
  });
}

describe('the first step', () => {
  const firstStep = () => screen.queryByRole('region', { name: 'Connect your Reddit account' });

  it.each([
    { name: 'signed out', routes: signedOutRoutes(), shows: 'Sign in to Reddit' },
    {
      name: 'with no Reddit app',
      routes: { ...signedOutRoutes(), 'GET /api/reddit/config': { body: { configured: false, loginReady: false, redirectUri: 'http://127.0.0.1:8787/api/auth/reddit/callback' } } },
      shows: 'Save',
    },
    { name: 'signed in', routes: signedInRoutes([recent()]), shows: null },
  ])('$name, offers $shows above the form', async ({ routes, shows }) => {
    await showCleanUp(routes);
    const step = firstStep();
    expect(step && within(step).getAllByRole('button').find((button) => button.textContent === shows)?.textContent).toBe(shows ?? null);
    expect(screen.getByRole('region', { name: 'Choose what to clean' })).toBeTruthy();
  });

  it.each([
    { name: 'a new user', routes: signedOutRoutes(), step: true },
    { name: 'a connected user', routes: signedInRoutes([recent()]), step: false },
    { name: 'a service that fails the question', routes: { ...signedOutRoutes(), 'GET /api/reddit/status': { status: 500, body: { error: 'Broken.' } } }, step: false },
    { name: 'a service that gives no answer', routes: { ...signedOutRoutes(), 'GET /api/reddit/status': () => Promise.reject(new TypeError('Failed to fetch')) }, step: false },
  ])('for $name, neither it nor the form shows until the service says how Reddit stands', async ({ routes, step }) => {
    let answer = () => {};
    const held = new Promise<void>((release) => (answer = release));
    const status = routes['GET /api/reddit/status']!;
    await showCleanUp({ ...routes, 'GET /api/reddit/status': (call) => held.then(() => (typeof status === 'function' ? status(call) : status)) });
    const form = () => screen.queryByRole('region', { name: 'Choose what to clean' });
    expect([firstStep(), form()]).toEqual([null, null]);

    await change(answer);
    expect(form()).toBeTruthy();
    expect(firstStep() !== null, 'the first step').toBe(step);
    if (step) expect(firstStep()!.compareDocumentPosition(form()!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});

describe('the question before a real run', () => {
  it.each([
    { action: 'delete', question: 'Delete 3 items from Reddit? This cannot be undone.', confirm: 'Delete', path: '/api/reddit/delete' },
    { action: 'edit', question: 'Replace the text of 3 items on Reddit?', confirm: 'Replace', path: '/api/reddit/edit' },
    { action: 'editDelete', question: 'Replace and then delete 3 items on Reddit?', confirm: 'Replace and delete', path: '/api/reddit/edit' },
  ] as const)('$action asks "$question", with the focus on Cancel; Cancel and Escape change nothing', async ({ action, question, confirm, path }) => {
    const h = await showCleanUp(signedInRoutes([recent(), recent(), recent()]));
    await setJob(h, { action, dryRun: false });
    for (const answer of ['Cancel', 'Escape'] as const) {
      await press(runButton()!);
      const dialog = screen.getByRole('alertdialog', { name: question });
      expect(within(dialog).getAllByRole('button').map((button) => button.textContent)).toEqual(['Cancel', confirm]);
      expect(document.activeElement?.textContent).toBe('Cancel');
      if (answer === 'Cancel') await press(within(dialog).getByRole('button', { name: 'Cancel' }));
      else await change(() => fireEvent.keyDown(document.activeElement!, { key: 'Escape' }));
      expect(screen.queryByRole('alertdialog')).toBeNull();
      expect(document.activeElement).toBe(runButton());
      expect(h.service.count('POST', path)).toBe(0);
    }
  });

  it('is not asked before a preview or a run that only saves copies', async () => {
    const h = await showCleanUp(signedInRoutes([recent()]));
    await setJob(h, { action: 'delete' });
    await press(runButton()!);
    expect(runButton()?.textContent).toBe('Start deleting');
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await setJob(h, { action: 'archive', dryRun: false });
    await press(runButton()!);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(runButton()?.textContent).toBe('Cleanup finished');
  });
});

describe('the switches', () => {
  it('flip with a click and with Space, never with Enter', async () => {
    const h = await showCleanUp(signedInRoutes([recent()]));
    const copy = screen.getByRole('switch', { name: 'Save a copy first' });
    // As a browser does: Enter clicks a button unless a handler took the key; Space clicks on release.
    if (fireEvent.keyDown(copy, { key: 'Enter' })) fireEvent.click(copy);
    await act(settle);
    expect(h.store.workspace.job.value.archiveFirst).toBe(true);
    if (fireEvent.keyDown(copy, { key: ' ' }) && fireEvent.keyUp(copy, { key: ' ' })) fireEvent.click(copy);
    await act(settle);
    expect(h.store.workspace.job.value.archiveFirst).toBe(false);
    await press(copy);
    expect(h.store.workspace.job.value.archiveFirst).toBe(true);
  });
});

describe('focus when the pressed control gives way', () => {
  it('goes from Preview to the start button, from Start to Pause, from Pause to Resume and back', async () => {
    const answers: (() => void)[] = [];
    const routes = signedInRoutes([recent(), recent(), recent()]);
    routes['POST /api/reddit/edit'] = () => new Promise((answer) => answers.push(() => answer({ body: { ok: true } })));
    await showCleanUp(routes);
    const focused = () => document.activeElement?.textContent;

    await press(runButton()!);
    expect(focused()).toBe('Start replacing');
    await press(runButton()!);
    await press(screen.getByRole('button', { name: 'Replace' }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(5_000)));
    expect(focused()).toBe('Pause');
    await press(screen.getByRole('button', { name: 'Pause' }));
    await act(async () => {
      answers.shift()?.();
      await vi.advanceTimersByTimeAsync(5_000);
    });
    expect(focused()).toBe('Resume');
    await press(screen.getByRole('button', { name: 'Resume' }));
    await act(async () => void (await vi.advanceTimersByTimeAsync(5_000)));
    expect(focused()).toBe('Pause');
  });
});

describe('the run status', () => {
  it('offers Pause and Stop while a real run works, and shows the queue without reading out each item', async () => {
    const h = await showCleanUp(signedInRoutes([recent()]));
    await change(() => {
      h.store.runControl.runStatus.value = { phase: 'running', mode: 'apply', message: 'Deleting comment...', completed: 1, total: 4, changed: 1 };
      h.store.runControl.queueItems.value = [{ id: 'q1', itemRemoteId: 't1_1', label: 'Deleting comment...', meta: [], content: 'hello there', status: 'active' }];
    });
    const block = screen.getByRole('region', { name: 'Run status' });
    expect(within(block).getAllByRole('button').map((button) => button.textContent)).toEqual(['Pause', 'Stop', '']);
    expect(within(block).getByRole('list', { name: 'Cleanup run statistics' }).textContent).toContain('3 left');
    expect(within(block).getByRole('progressbar').getAttribute('aria-valuenow')).toBe('25');
    const queue = within(block).getByRole('list', { name: 'Current item activity' });
    expect(queue.getAttribute('aria-live')).toBeNull();
    expect(queue.getAttribute('tabindex')).toBe('0');
    expect(within(block).getAllByRole('status').map((line) => line.textContent)).toEqual(['Cleanup running.']);
    expect(within(queue).getByText('hello there')).toBeTruthy();
    expect(within(block).getByRole('button', { name: 'Back to top of activity' })).toBeTruthy();
    const rail = screen.getByRole('complementary');
    expect(within(rail).getByRole('img', { name: 'Veldane at work' })).toBeTruthy();
    expect(within(rail).getByText('Applying changes to alice.')).toBeTruthy();
    expect(within(rail).getByText('1 / 4 done \u00b7 1 changed')).toBeTruthy();
  });

  it('changes the figures of a working run in place, so an item costs no new entries', async () => {
    const h = await showCleanUp(signedInRoutes([recent()]));
    const progress = (completed: number) =>
      change(() => {
        h.store.runControl.runStatus.value = { phase: 'running', mode: 'apply', message: 'Deleting comment...', completed, total: 4, changed: completed };
      });
    const entries = () => [...screen.getByRole('list', { name: 'Cleanup run statistics' }).children];
    await progress(1);
    const before = entries();
    await progress(2);
    const after = entries();
    expect(after.map((entry) => entry.textContent)).toEqual(expect.arrayContaining(['2 done', '2 left']));
    expect(after).toHaveLength(before.length);
    after.forEach((entry, place) => expect(entry).toBe(before[place]));
  });

  it("shows the store's notice beside the run", async () => {
    const h = await showCleanUp(signedInRoutes([recent()]));
    await change(() => {
      h.store.runControl.runStatus.value = { phase: 'done', mode: 'apply', message: 'Cleanup finished.', completed: 1, total: 1, planKey: h.store.workspace.planKey.value };
      h.store.runControl.notice.value = 'Local history was not saved.';
    });
    expect(screen.getByRole('alert').textContent).toBe('Local history was not saved.');
  });
});

describe('the immediate-change notice', () => {
  it.each([
    { count: 1, text: 'Preview is off: Start deletes 1 item at once. Saved copies are on.' },
    { count: 3, text: 'Preview is off: Start deletes 3 items at once. Saved copies are on.' },
  ])('names $count matching item(s)', async ({ count, text }) => {
    const h = await showCleanUp(signedInRoutes(Array.from({ length: count }, () => recent())));
    expect(screen.queryByText(/^Preview is off/)).toBeNull();
    await setJob(h, { dryRun: false, action: 'delete', archiveFirst: true });
    expect(screen.getByText(/^Preview is off/).textContent).toBe(text);
  });
});

describe('the controls', () => {
  it('flip the switches and choose an action card', async () => {
    const h = await showCleanUp(signedInRoutes([recent()]));
    const preview = screen.getByRole('switch', { name: 'Preview before changing anything' });
    expect(preview.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(preview);
    await act(settle);
    expect(h.store.workspace.job.value.dryRun).toBe(false);
    expect(preview.getAttribute('aria-checked')).toBe('false');
    const actions = screen.getByRole('group', { name: 'What should Veldane do?' });
    fireEvent.click(within(actions).getByRole('button', { name: /^Delete/ }));
    await act(settle);
    expect(h.store.workspace.job.value.action).toBe('delete');
    expect(within(actions).getByRole('button', { name: /^Delete/ }).getAttribute('aria-pressed')).toBe('true');
    expect(within(actions).getByRole('button', { name: /^Delete/, description: 'Delete the content without replacing first.' })).toBeTruthy();
  });

  it('are all disabled while a run is paused', async () => {
    const h = await showCleanUp(signedInRoutes([recent()]));
    await change(() => {
      h.store.runControl.runStatus.value = { phase: 'paused', mode: 'apply', message: 'Paused with 1 items left.', completed: 0, total: 1 };
    });
    const editing = [
      ...screen.getAllByRole('combobox'),
      ...screen.getAllByRole('switch'),
      screen.getByRole('button', { name: /^From/ }),
      screen.getByRole('button', { name: 'More filters' }),
      ...within(screen.getByRole('group', { name: 'What should Veldane do?' })).getAllByRole('button'),
    ];
    expect(editing.every((control) => (control as HTMLButtonElement).disabled)).toBe(true);
  });

  it('"More filters" reveals Subreddit and Keyword, and every keystroke filters the count', async () => {
    const h = await showCleanUp(
      signedInRoutes([
        recent({ body: 'my phone number', location: 'r/privacy' }),
        recent({ body: 'a phone case', location: 'r/gadgets' }),
        recent({ body: 'nothing here', location: 'r/privacy' }),
      ]),
    );
    const more = screen.getByRole('button', { name: 'More filters' });
    expect(more.getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByRole('textbox', { name: 'Keyword' })).toBeNull();
    fireEvent.click(more);
    await act(settle);
    expect(more.getAttribute('aria-expanded')).toBe('true');
    const keyword = screen.getByRole('textbox', { name: 'Keyword' }) as HTMLInputElement;
    expect(keyword.placeholder).toBe('personal, client, phone...');
    expect(countChip()).toBe('3 items · about 4 Reddit calls');
    for (const [typed, count] of [['ph', '2 items · about 3 Reddit calls'], ['phone n', '1 item · about 2 Reddit calls'], ['phonex', '0 items']] as const) {
      fireEvent.input(keyword, { target: { value: typed } });
      await act(settle);
      expect(countChip(), typed).toBe(count);
    }
    expect(h.store.workspace.job.value.filters.keyword).toBe('phonex');
    expect(screen.getByText('No items match the keyword \u201cphonex\u201d.')).toBeTruthy();
    expect(more.getAttribute('aria-label')).toBe('More filters (1)');
    fireEvent.input(keyword, { target: { value: '' } });
    fireEvent.input(screen.getByRole('textbox', { name: 'Subreddit' }), { target: { value: 'r/priv' } });
    await act(settle);
    expect(countChip()).toBe('2 items · about 3 Reddit calls');
  });

  it('says what the closed panel still filters by, and "Clear filters" empties it alone', async () => {
    const h = await showCleanUp(
      signedInRoutes([recent({ body: 'funny thing', location: 'r/boardgames', score: 12 }), recent({ body: 'plain', location: 'r/privacy' })]),
    );
    const rangeBefore = { ...h.store.workspace.job.value.filters };
    fireEvent.click(screen.getByRole('button', { name: 'More filters' }));
    await act(settle);
    fireEvent.input(screen.getByRole('textbox', { name: 'Keyword' }), { target: { value: 'funny' } });
    fireEvent.input(screen.getByRole('textbox', { name: 'Subreddit' }), { target: { value: 'boardgames' } });
    fireEvent.input(screen.getByRole('spinbutton', { name: 'Keep items with a score of at least' }), { target: { value: '10' } });
    await act(settle);
    const more = screen.getByRole('button', { name: 'More filters (3)' });
    fireEvent.click(more);
    await act(settle);
    expect(screen.queryByRole('textbox', { name: 'Keyword' })).toBeNull();
    expect(countChip()).toBe('0 items');
    expect(screen.getByRole('status').textContent).toBe('No items match the keyword \u201cfunny\u201d, r/boardgames and a score of at least 10.');

    fireEvent.click(screen.getByRole('button', { name: 'Clear filters' }));
    await act(settle);
    expect(countChip()).toBe('2 items · about 3 Reddit calls');
    expect(screen.getByRole('button', { name: 'More filters' })).toBe(more);
    expect(screen.queryByRole('button', { name: 'Clear filters' })).toBeNull();
    const { filters, keep } = h.store.workspace.job.value;
    expect(filters).toEqual({ ...rangeBefore, keyword: '', locationIncludes: '' });
    expect(keep?.minScore).toBe('');
  });
});

describe('the matching items', () => {
  it('come 25 to a page, and a new keyword returns to the first', async () => {
    const items = Array.from({ length: 26 }, (_, index) => recent({ body: `alpha number ${index}`, createdAt: localIso('2025-03-08', `10:${String(59 - index).padStart(2, '0')}:00`) }));
    const h = await showCleanUp(signedInRoutes(items));
    const pager = screen.getByRole('navigation', { name: 'Matching items pagination' });
    const previous = within(pager).getByRole('button', { name: 'Previous' }) as HTMLButtonElement;
    const next = within(pager).getByRole('button', { name: 'Next' }) as HTMLButtonElement;
    expect(within(pager).getByText('1-25 of 26')).toBeTruthy();
    expect([previous.disabled, next.disabled]).toEqual([true, false]);
    expect(screen.getAllByText(/^Replace text in this comment/)).toHaveLength(25);
    fireEvent.click(next);
    await act(settle);
    expect(within(pager).getByText('26-26 of 26')).toBeTruthy();
    expect([previous.disabled, next.disabled]).toEqual([false, true]);
    expect(screen.getByText('\u201calpha number 25\u201d')).toBeTruthy();
    await change(() => h.store.workspace.updateFilters({ keyword: 'alpha' }));
    expect(within(pager).getByText('1-25 of 26')).toBeTruthy();
  });

  it('show what is left of a paused run, and the head counts it', async () => {
    const done = [recent({ body: 'already handled' })];
    const left = [recent({ body: 'still to do' }), recent({ body: 'also to do' })];
    const paused = pausedRun(job({ dryRun: false, action: 'delete', filters: { accountId: LIVE_ID } }), done, left);
    await showCleanUp(signedInRoutes([...done, ...left]), { [PAUSED_RUN_KEY]: JSON.stringify(paused) });
    expect(countChip()).toBe('2 items · about 2 Reddit calls');
    expect(screen.getAllByText(/^Delete this comment/)).toHaveLength(2);
    expect(screen.getByText('\u201cstill to do\u201d')).toBeTruthy();
    expect(screen.queryByText('\u201calready handled\u201d')).toBeNull();
    expect(screen.getByRole('button', { name: 'Resume' })).toBeTruthy();
  });
});

describe('votes, saved and hidden items', () => {
  const trace = (kind: 'upvoted' | 'saved' | 'hidden', overrides: Partial<ContentItem>): ContentItem => {
    const base = recent(overrides);
    return { ...base, id: `reddit-live:${kind}:${base.remoteId}`, trace: kind, author: 'quiet_fern' };
  };
  const upvote = trace('upvoted', { type: 'post', remoteId: 't3_up', title: 'Spoke tension', createdAt: localIso('2025-03-08', '10:00:00') });
  const saved = trace('saved', { remoteId: 't1_sv', createdAt: localIso('2025-03-08', '09:00:00') });
  const hidden = trace('hidden', { type: 'post', remoteId: 't3_hd', title: 'Night trains', createdAt: localIso('2025-03-08', '08:00:00') });
  const byTrace: Record<string, ContentItem[]> = { upvoted: [upvote], downvoted: [], saved: [saved], hidden: [hidden] };

  function tracedRoutes(canClearTraces: boolean): Record<string, Route> {
    const routes = signedInRoutes([recent({ body: 'my own words' })]);
    const status = routes['GET /api/reddit/status'] as { body: Record<string, unknown> };
    const own = routes['GET /api/reddit/items'] as { body: Record<string, unknown> };
    return {
      ...routes,
      'GET /api/reddit/status': { body: { ...status.body, canClearTraces } },
      'GET /api/reddit/items': (call) => {
        const type = new URL(call.path, 'http://x').searchParams.get('type') ?? 'all';
        return { body: type in byTrace ? { ...own.body, items: byTrace[type] } : own.body };
      },
    };
  }

  const include = () => screen.getByRole('combobox', { name: 'What to include' }) as HTMLSelectElement;
  const choose = (value: string) => change(() => fireEvent.change(include(), { target: { value } }));

  it('are offered after the account\'s own, loaded when chosen, and listed with what clearing does to each', async () => {
    const h = await showCleanUp(tracedRoutes(true));
    expect([...include().options].map((option) => option.text)).toEqual([
      'All content', 'Posts', 'Comments', 'Upvotes', 'Downvotes', 'Saved items', 'Hidden posts', 'Votes, saved and hidden', 'Everything',
    ]);
    const traceLoads = () => h.service.calls.filter((call) => /type=(upvoted|downvoted|saved|hidden)/.test(call.path)).length;
    expect(traceLoads()).toBe(0);
    await choose('traces');
    expect(traceLoads()).toBe(4);
    const labels = screen.getAllByText(/^(Remove upvote from|Unsave|Unhide) this (post|comment)$/).map((label) => label.textContent);
    expect(labels).toEqual(['Remove upvote from this post', 'Unsave this comment', 'Unhide this post']);
    expect(screen.getAllByText('u/quiet_fern')).toHaveLength(3);
    expect(screen.queryByText('my own words', { exact: false })).toBeNull();
    expect(screen.getByText(/Reddit does not say when you voted, saved or hid it\.$/)).toBeTruthy();
    const cards = within(screen.getByRole('group', { name: 'What should Veldane do?' })).getAllByRole('button');
    expect(cards.every((card) => (card as HTMLButtonElement).disabled)).toBe(true);
    expect(screen.getByText('Votes, saved and hidden items are undone on Reddit; there is nothing to replace or delete.')).toBeTruthy();
    expect(runButton()?.textContent).toBe('Preview selected items');
    await setJob(h, { dryRun: false });
    expect(runButton()?.textContent).toBe('Start clearing');
    expect(screen.getByText('Preview is off: Start clears 3 items at once.')).toBeTruthy();
    await press(runButton()!);
    const dialog = screen.getByRole('alertdialog', { name: 'Clear 3 items on Reddit?' });
    await press(within(dialog).getByRole('button', { name: 'Cancel' }));
    // Choosing another trace again loads nothing more.
    await choose('saved');
    expect(traceLoads()).toBe(4);
  });

  it('say that a sign-in without their access must be made again, offer it, and let nothing run', async () => {
    const h = await showCleanUp(tracedRoutes(false));
    await choose('upvoted');
    expect(screen.getByText(/^Veldane needs more access to clear votes, saved and hidden items\. Sign in to Reddit again\./)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Sign in to Reddit' })).toBeTruthy();
    expect((runButton() as HTMLButtonElement).disabled).toBe(true);
    await choose('all');
    expect(screen.queryByRole('button', { name: 'Sign in to Reddit' })).toBeNull();
    expect(h.service.count('POST', '/api/reddit/unvote')).toBe(0);
  });
});
