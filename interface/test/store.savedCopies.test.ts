import { describe, expect, it, vi } from 'vitest';
import type { ArchiveRecord } from '../src/core/types';
import { SERVICE_PROBE_MS } from '../src/store/appStore';
import { COPIES_PER_PAGE, SEARCH_DELAY_MS } from '../src/store/savedCopies';
import { item } from './fixtures';
import { savedCopiesRoute, settle, signedOutRoutes, storeHarnessPerTest, type Answer, type Route } from './storeHarness';

const newHarness = storeHarnessPerTest();

function copy(id: string, body = 'kept words'): ArchiveRecord {
  return { id, item: item({ body, raw: { permalink: `/r/typescript/comments/${id}/kept/` } }), archivedAt: '2025-03-01T15:00:00.000Z', jobId: 'job-local-001', action: 'edit' };
}

async function onSavedCopies(routes: Record<string, Route>) {
  const harness = newHarness({ routes: { ...signedOutRoutes(), ...routes } });
  await settle();
  harness.store.navigation.changeView('archive');
  await settle();
  return harness;
}

const lastQuery = (asked: URLSearchParams[]) => Object.fromEntries(asked[asked.length - 1]!);

describe('the Saved Copies page and the service', () => {
  it('asks for the newest page when shown, and not before', async () => {
    const { route, asked } = savedCopiesRoute([copy('c1'), copy('c2'), { ...copy('c3'), action: 'delete' }]);
    const harness = newHarness({ routes: { ...signedOutRoutes(), 'GET /api/archive': route } });
    await settle();
    expect(asked).toHaveLength(0);
    harness.store.navigation.changeView('archive');
    await settle();
    expect(asked).toHaveLength(1);
    expect(lastQuery(asked)).toEqual({ sort: 'newest', offset: '0', limit: String(COPIES_PER_PAGE) });
    expect(harness.store.savedCopies.shown.value).toMatchObject({ total: 3, saved: 3 });
    harness.store.savedCopies.setFilters({ action: 'edit' });
    await settle();
    expect(harness.store.savedCopies.shown.value).toMatchObject({ total: 2, saved: 3 });
  });

  it.each([
    ['an action', { action: 'editDelete' as const }, { action: 'editDelete' }],
    ['all actions', { action: 'all' as const }, {}],
    ['the oldest first', { sort: 'oldest' as const }, { sort: 'oldest' }],
    [
      'the saved days, as the instants they start and end at here',
      { from: '2025-03-01', to: '2025-03-02' },
      { savedFrom: new Date(2025, 2, 1).toISOString(), savedBefore: new Date(2025, 2, 3).toISOString() },
    ],
    ['an open end', { from: '', to: '2025-03-02' }, { savedBefore: new Date(2025, 2, 3).toISOString() }],
  ])('sends %s to the service', async (_name, change, sent) => {
    const { route, asked } = savedCopiesRoute([copy('c1')]);
    const { store } = await onSavedCopies({ 'GET /api/archive': route });
    store.savedCopies.setFilters(change);
    await settle();
    expect(lastQuery(asked)).toEqual({ sort: 'newest', offset: '0', limit: String(COPIES_PER_PAGE), ...sent });
  });

  it('asks once typing pauses, with the search as typed', async () => {
    const { route, asked } = savedCopiesRoute([copy('c1')]);
    const { store } = await onSavedCopies({ 'GET /api/archive': route });
    const before = asked.length;
    for (const text of ['R', 'Re', 'Replace + ']) {
      store.savedCopies.search(text);
      await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 50);
    }
    expect(asked.length).toBe(before);
    await vi.advanceTimersByTimeAsync(50);
    expect(asked.length).toBe(before + 1);
    expect(lastQuery(asked).q).toBe('Replace + ');
  });

  it('pages forward and back, and a new filter starts at the first page', async () => {
    const records = Array.from({ length: COPIES_PER_PAGE + 5 }, (_, i) => copy(`c${i}`));
    const { route, asked } = savedCopiesRoute(records);
    const { store } = await onSavedCopies({ 'GET /api/archive': route });
    store.savedCopies.nextPage();
    await settle();
    expect(lastQuery(asked).offset).toBe(String(COPIES_PER_PAGE));
    expect(store.savedCopies.shown.value?.records).toHaveLength(5);
    const asks = asked.length;
    store.savedCopies.nextPage();
    await settle();
    expect(asked.length).toBe(asks);
    store.savedCopies.setFilters({ action: 'delete' });
    await settle();
    expect(lastQuery(asked).offset).toBe('0');
    store.savedCopies.previousPage();
    expect(store.savedCopies.offset.value).toBe(0);
  });

  it('shows the answer to the last ask, whichever comes first', async () => {
    let release: (answer: Answer) => void = () => {};
    const slow = new Promise<Answer>((resolve) => (release = resolve));
    const fast: Answer = { body: { records: [copy('deletes')], total: 1, saved: 2 } };
    const { store } = await onSavedCopies({
      'GET /api/archive': (call) => (call.path.includes('action=edit') ? slow : call.path.includes('action=delete') ? fast : { body: { records: [], total: 0, saved: 2 } }),
    });
    store.savedCopies.setFilters({ action: 'edit' });
    await settle();
    store.savedCopies.setFilters({ action: 'delete' });
    await settle();
    release({ body: { records: [copy('edits')], total: 1, saved: 2 } });
    await settle();
    expect(store.savedCopies.shown.value?.records.map((record) => record.id)).toEqual(['deletes']);
  });

  it('keeps what it showed, marked as not updated, when the service fails', async () => {
    let fail = false;
    const { store } = await onSavedCopies({
      'GET /api/archive': () => (fail ? { status: 500, body: { error: 'disk on fire' } } : { body: { records: [copy('c1')], total: 1, saved: 1 } }),
    });
    fail = true;
    store.savedCopies.setFilters({ sort: 'oldest' });
    await settle();
    expect(store.savedCopies.outOfDate.value).toBe(true);
    expect(store.savedCopies.shown.value?.records.map((record) => record.id)).toEqual(['c1']);
  });

  it('loads again once the service answers after giving none', async () => {
    let answering = true;
    const { store } = await onSavedCopies({
      'GET /api/archive': () => (answering ? { body: { records: [copy('c1')], total: 1, saved: 1 } } : Promise.reject(new TypeError('Failed to fetch'))),
    });
    answering = false;
    store.savedCopies.setFilters({ sort: 'oldest' });
    await settle();
    expect(store.savedCopies.outOfDate.value).toBe(true);
    answering = true;
    // The page's probe of the service gets an answer.
    await vi.advanceTimersByTimeAsync(SERVICE_PROBE_MS);
    expect(store.savedCopies.outOfDate.value).toBe(false);
  });

  it('asks again when a run adds copies or the history loads again while the page is shown, and only then', async () => {
    const { route, asked } = savedCopiesRoute([copy('c1')]);
    const { store } = await onSavedCopies({ 'GET /api/archive': route });
    const shownAsks = asked.length;
    store.history.addRunCopies([]);
    await settle();
    expect(asked.length).toBe(shownAsks);
    store.history.addRunCopies([copy('fresh')]);
    await settle();
    expect(asked.length).toBe(shownAsks + 1);
    await store.history.load();
    await settle();
    expect(asked.length).toBe(shownAsks + 2);
    store.navigation.changeView('cleanup');
    store.history.addRunCopies([copy('later')]);
    await store.history.load();
    await settle();
    expect(asked.length).toBe(shownAsks + 2);
  });

  it('starts with an empty search each time it is shown, and keeps the other filters', async () => {
    const { route, asked } = savedCopiesRoute([copy('c1')]);
    const { store } = await onSavedCopies({ 'GET /api/archive': route });
    store.savedCopies.setFilters({ action: 'delete', q: 'words' });
    store.savedCopies.typed.value = 'words';
    await settle();
    store.navigation.changeView('overview');
    store.navigation.changeView('archive');
    await settle();
    expect(store.savedCopies.typed.value).toBe('');
    expect(lastQuery(asked)).toMatchObject({ action: 'delete' });
    expect(lastQuery(asked).q).toBeUndefined();
  });
});

describe('an opened copy', () => {
  it('is forgotten in the service, the panel closed and the page asked again', async () => {
    const { route, asked } = savedCopiesRoute([copy('archive-job/1 x')]);
    const forgotten: string[] = [];
    const { store } = await onSavedCopies({
      'GET /api/archive': route,
      'DELETE /api/archive/archive-job%2F1%20x': (call) => {
        forgotten.push(call.path);
        return { body: { ok: true, forgotten: 1 } };
      },
    });
    const record = store.savedCopies.shown.value!.records[0]!;
    store.savedCopies.open(record);
    const asks = asked.length;
    expect(await store.savedCopies.forget(record)).toBe(true);
    expect(forgotten).toEqual(['/api/archive/archive-job%2F1%20x']);
    expect(store.savedCopies.opened.value).toBeNull();
    expect(store.savedCopies.notice.value).toBe('The saved copy is forgotten.');
    expect(asked.length).toBe(asks + 1);
  });

  it('stays open with the reason when the service could not forget it', async () => {
    const { route } = savedCopiesRoute([copy('c1')]);
    const { store } = await onSavedCopies({
      'GET /api/archive': route,
      'DELETE /api/archive/c1': { status: 507, body: { error: 'The disk is full, so the run was not saved.', code: 'disk_full' } },
    });
    const record = store.savedCopies.shown.value!.records[0]!;
    store.savedCopies.open(record);
    expect(await store.savedCopies.forget(record)).toBe(false);
    expect(store.savedCopies.opened.value).toBe(record);
    expect(store.savedCopies.notice.value).toBe('The disk is full, so the run was not saved.');
  });

  it('copies its text and opens its address through the shell', async () => {
    const { route } = savedCopiesRoute([copy('c1', 'line one\nline two')]);
    const { store, page, bridge } = await onSavedCopies({ 'GET /api/archive': route });
    await store.savedCopies.copyText('line one\nline two');
    expect(page.copied).toEqual(['line one\nline two']);
    expect(store.savedCopies.notice.value).toBe('The text is copied.');
    expect(store.savedCopies.linksOpenOutside).toBe(true);
    await store.savedCopies.openOnReddit('https://www.reddit.com/r/typescript/comments/c1/kept/');
    expect(bridge.invoked).toContainEqual({ command: 'open_external_link', args: { url: 'https://www.reddit.com/r/typescript/comments/c1/kept/' } });
  });
});

describe('how long copies are kept', () => {
  it('reads the setting when shown, saves a change and says how many copies went', async () => {
    const puts: unknown[] = [];
    const { route, asked } = savedCopiesRoute([copy('c1')]);
    const { store } = await onSavedCopies({
      'GET /api/archive': route,
      'GET /api/archive/keep': { body: { keepDays: 365 } },
      'PUT /api/archive/keep': (call) => {
        puts.push(call.body);
        return { body: { ok: true, keepDays: 90, forgotten: 3 } };
      },
    });
    expect(store.savedCopies.keepDays.value).toBe(365);
    const asks = asked.length;
    await store.savedCopies.setKeepDays(90);
    expect(puts).toEqual([{ keepDays: 90 }]);
    expect(store.savedCopies.keepDays.value).toBe(90);
    expect(store.savedCopies.notice.value).toBe('Veldane forgot 3 saved copies older than that.');
    expect(asked.length).toBe(asks + 1);
  });

  it('goes back to the kept choice, with the reason, when saving fails', async () => {
    const { store } = await onSavedCopies({
      'GET /api/archive': savedCopiesRoute([]).route,
      'PUT /api/archive/keep': { status: 503, body: { error: "Veldane's history file was removed while Veldane was running, so nothing more can be saved. Restart Veldane.", code: 'history_missing' } },
    });
    await store.savedCopies.setKeepDays(30);
    expect(store.savedCopies.keepDays.value).toBeNull();
    expect(store.savedCopies.keepFailure.value).toMatch(/history file was removed/);
  });
});

describe('exporting the copies shown', () => {
  const exportRoutes = (sent: unknown[]): Record<string, Route> => ({
    'GET /api/archive': savedCopiesRoute([copy('c1'), copy('c2')]).route,
    'POST /api/archive/exports': (call) => {
      sent.push(call.body);
      return { body: { ok: true, path: '/api/archive/exports/one-time-id', fileName: 'veldane-saved-copies-2025-03-10.csv', count: 2 } };
    },
  });

  it('in the window, has the shell save the one-time address where the person chooses, then says where', async () => {
    const sent: unknown[] = [];
    const harness = newHarness({
      routes: { ...signedOutRoutes(), ...exportRoutes(sent) },
      bridgeAnswers: { save_download: () => ({ path: '/home/me/veldane-saved-copies-2025-03-10.csv' }) },
    });
    await settle();
    harness.store.navigation.changeView('archive');
    await settle();
    harness.store.savedCopies.setFilters({ action: 'edit', from: '2025-03-01' });
    await harness.store.savedCopies.exportCopies('csv');
    expect(sent).toEqual([{ format: 'csv', filters: { sort: 'newest', action: 'edit', savedFrom: new Date(2025, 2, 1).toISOString() } }]);
    expect(harness.bridge.invoked).toContainEqual({ command: 'save_download', args: { url: 'http://127.0.0.1:8787/api/archive/exports/one-time-id' } });
    expect(harness.store.savedCopies.exportNotice.value).toEqual({ text: 'Saved 2 copies to /home/me/veldane-saved-copies-2025-03-10.csv.', failed: false });
    expect(harness.page.downloads).toEqual([]);
  });

  it('says nothing when the person closes the Save dialog without a file', async () => {
    const harness = newHarness({ routes: { ...signedOutRoutes(), ...exportRoutes([]) }, bridgeAnswers: { save_download: () => ({ cancelled: true }) } });
    await settle();
    await harness.store.savedCopies.exportCopies('json');
    expect(harness.store.savedCopies.exportNotice.value).toBeNull();
    expect(harness.store.savedCopies.exporting.value).toBe(false);
  });

  it('in a browser, downloads the one-time address as its file', async () => {
    const harness = newHarness({ routes: { ...signedOutRoutes(), ...exportRoutes([]) }, inWindow: false });
    await settle();
    await harness.store.savedCopies.exportCopies('html');
    expect(harness.page.downloads).toEqual([{ url: 'http://127.0.0.1:8787/api/archive/exports/one-time-id', fileName: 'veldane-saved-copies-2025-03-10.csv' }]);
    expect(harness.store.savedCopies.exportNotice.value?.text).toBe('Downloading 2 copies as veldane-saved-copies-2025-03-10.csv.');
  });

  it.each([
    ['the service refuses', { 'POST /api/archive/exports': { status: 503, body: { error: 'Too many exports are waiting to be downloaded; try again in a minute.', code: 'busy' } } }, {}, 'Veldane could not export the copies: Too many exports are waiting to be downloaded; try again in a minute.'],
    ['the file cannot be written', exportRoutes([]), { save_download: () => Promise.reject(new Error('Veldane could not save the file: Permission denied.')) }, 'Veldane could not export the copies: Veldane could not save the file: Permission denied.'],
  ])('says why when %s', async (_name, routes, bridgeAnswers, text) => {
    const harness = newHarness({ routes: { ...signedOutRoutes(), ...routes }, bridgeAnswers });
    await settle();
    await harness.store.savedCopies.exportCopies('csv');
    expect(harness.store.savedCopies.exportNotice.value).toEqual({ text, failed: true });
  });
});

describe('putting replaced text back', () => {
  it.each([
    ['the service put it back', { body: { ok: true, verified: true, message: 'The original text is back on Reddit.' } }, 'The original text is back on Reddit.'],
    ['Reddit shows other text', { status: 409, body: { error: 'Reddit shows other text on this item now, so Veldane did not overwrite it.', code: 'refused' } }, 'Reddit shows other text on this item now, so Veldane did not overwrite it.'],
    ['no copy is kept', { status: 404, body: { error: 'Veldane has no saved copy of this item, so it cannot put its text back.', code: 'not_found' } }, 'Veldane has no saved copy of this item, so it cannot put its text back.'],
  ])('asks the service by the item alone and says how it went when %s', async (_name, answer, notice) => {
    const sent: unknown[] = [];
    const { store } = await onSavedCopies({
      'GET /api/archive': savedCopiesRoute([copy('c1')]).route,
      'POST /api/reddit/restore': (call) => {
        sent.push(call.body);
        return answer;
      },
    });
    const record = store.savedCopies.shown.value!.records[0]!;
    store.savedCopies.open(record);
    await store.savedCopies.putTextBack(record);
    expect(sent).toEqual([{ thingId: record.item.remoteId }]);
    expect(store.savedCopies.notice.value).toBe(notice);
    expect(store.savedCopies.puttingBack.value).toBe(false);
  });
});
