import { describe, expect, it, vi } from 'vitest';
import { READ_SLICE_BYTES } from '../src/core/exportZip';
import { MAX_IDS_PER_REQUEST } from '../src/core/contract';
import { importProgressText } from '../src/words/historyReachView';
import { type SweepState } from '../src/service/api';
import { SWEEP_POLL_MS } from '../src/store/historyReach';
import type { ContentItem } from '../src/core/types';
import { item, localIso } from './fixtures';
import {
  LIVE_ID,
  liveAccount,
  signedInRoutes,
  settle,
  storeHarnessPerTest,
  type Harness,
  type Route,
  type SeenCall,
} from './storeHarness';

const newHarness = storeHarnessPerTest();

/** The newest items a listing reaches, and older ones only a deeper search or the export finds. */
const comment = (id: string, day: string): ContentItem => item({ id: `t1_${id}`, remoteId: `t1_${id}`, accountId: LIVE_ID, createdAt: localIso(day) });
const newest = [comment('n1', '2025-03-09'), comment('n2', '2025-03-08')];
const older = [comment('o1', '2019-05-01'), comment('o2', '2018-02-02')];

const listing = (items: ContentItem[], limitReached: boolean): Route => ({ body: { items, account: liveAccount(), complete: true, limitReached } });

const running = (found: number, listingsDone: number): SweepState => ({ state: 'running', found, listingsDone, listingsTotal: 28, remainingMs: (28 - listingsDone) * 2_000 });
const done = (items: ContentItem[]): SweepState => ({ state: 'done', found: items.length, listingsDone: 28, listingsTotal: 28, remainingMs: null, items });

const IDLE: SweepState = { state: 'idle', found: 0, listingsDone: 0, listingsTotal: 0, remainingMs: null };

/** A search that, once started, answers the given states in turn to each GET, the last one from then on. */
function sweepRoutes(states: SweepState[], cancelled: SweepState = { ...running(1, 3), state: 'cancelled', remainingMs: null, items: [older[0]!] }): Record<string, Route> {
  let asked = -1;
  return {
    'POST /api/reddit/sweep': () => {
      asked = 0;
      return { status: 202, body: running(0, 0) };
    },
    'GET /api/reddit/sweep': () => ({ body: asked < 0 ? IDLE : states[Math.min(asked++, states.length - 1)] }),
    'POST /api/reddit/sweep/cancel': { body: cancelled },
  };
}

async function loadedAtLimit(extra: Record<string, Route> = {}): Promise<Harness> {
  const harness = newHarness({ routes: { ...signedInRoutes(newest), 'GET /api/reddit/items': listing(newest, true), ...extra } });
  await settle();
  harness.store.workspace.updateFilters({ from: '', to: '' });
  return harness;
}

const ids = (items: readonly ContentItem[]) => items.map((shown) => shown.id).sort();
/** Asks for the search's state since it was started (a load at the limit asks once by itself). */
const polls = (harness: Harness) => {
  const started = harness.service.calls.findIndex((call) => call.method === 'POST' && call.path === '/api/reddit/sweep');
  return harness.service.calls.slice(started).filter((call) => call.method === 'GET' && call.path === '/api/reddit/sweep').length;
};

describe('the limit of a listing', () => {
  it.each([
    { limitReached: true, note: true },
    { limitReached: false, note: false },
  ])('a load that ended with limitReached $limitReached shows the note: $note', async ({ limitReached, note }) => {
    const harness = newHarness({ routes: { ...signedInRoutes(newest), 'GET /api/reddit/items': listing(newest, limitReached) } });
    await settle();
    const { reach } = harness.store;
    expect(reach.noteShown.value).toBe(note);
    expect(reach.heldCount.value).toBe(2);
    await harness.store.connection.disconnectReddit();
    expect(reach.noteShown.value).toBe(false);
  });
});

describe('searching deeper', () => {
  it('follows the search once a second, then joins what it found to the loaded items, each once', async () => {
    const harness = await loadedAtLimit(sweepRoutes([running(2, 10), running(3, 20), done([...newest, ...older])]));
    const { reach, workspace } = harness.store;
    await reach.startSweep();
    expect(reach.sweep.value).toMatchObject({ state: 'running', listingsDone: 0 });
    await vi.advanceTimersByTimeAsync(SWEEP_POLL_MS);
    expect(reach.sweep.value).toMatchObject({ found: 2, listingsDone: 10 });
    await vi.advanceTimersByTimeAsync(SWEEP_POLL_MS);
    expect(reach.sweep.value).toMatchObject({ found: 3, listingsDone: 20 });
    await vi.advanceTimersByTimeAsync(SWEEP_POLL_MS);

    expect(reach.sweepRunning.value).toBe(false);
    expect(reach.reached.value).toBe(true);
    expect(ids(workspace.items.value)).toEqual(ids([...newest, ...older]));
    expect(workspace.plan.value.items).toHaveLength(4);
    expect(reach.outcome.value).toEqual({ tone: 'success', text: 'Search deeper found 2 older items. Veldane now has 4 items of this account.' });
    const asked = polls(harness);
    await vi.advanceTimersByTimeAsync(10 * SWEEP_POLL_MS);
    expect(polls(harness)).toBe(asked);
  });

  it.each([
    { end: 'Cancel', joined: 3, finish: (harness: Harness) => harness.store.reach.cancelSweep() },
    { end: 'the page going away', joined: 2, finish: async (harness: Harness) => harness.store.dispose() },
  ])('stops asking after $end', async ({ finish, joined }) => {
    const harness = await loadedAtLimit(sweepRoutes([running(1, 3)]));
    await harness.store.reach.startSweep();
    await vi.advanceTimersByTimeAsync(3 * SWEEP_POLL_MS);
    expect(polls(harness)).toBe(3);
    await finish(harness);
    await vi.advanceTimersByTimeAsync(10 * SWEEP_POLL_MS);
    expect(polls(harness)).toBe(3);
    // A cancelled search hands over what it found so far.
    expect(harness.store.workspace.items.value).toHaveLength(joined);
  });

  it('drops an answer that was on its way when Cancel was pressed', async () => {
    let answer: (state: SweepState) => void = () => {};
    const harness = await loadedAtLimit({
      ...sweepRoutes([]),
      'GET /api/reddit/sweep': () => new Promise((resolve) => (answer = (state) => resolve({ body: state }))),
    });
    const { reach } = harness.store;
    await reach.startSweep();
    await vi.advanceTimersByTimeAsync(SWEEP_POLL_MS);
    await reach.cancelSweep();
    answer(running(1, 4));
    await vi.advanceTimersByTimeAsync(5 * SWEEP_POLL_MS);
    expect(reach.sweepRunning.value).toBe(false);
    expect(polls(harness)).toBe(1);
    expect(reach.outcome.value?.text).toMatch(/^Search deeper was cancelled after 3 of 28 listings\. The 1 item found so far is added\.$/);
  });

  it.each([
    { name: 'a refused start', routes: { 'POST /api/reddit/sweep': { status: 401, body: { error: 'Sign in to Reddit first.' } } }, text: 'Sign in to Reddit first.' },
    { name: 'a search that failed', routes: sweepRoutes([{ ...running(0, 5), state: 'failed', message: 'Reddit refused the listings.' }]), text: 'Reddit refused the listings. Nothing new was found.' },
    { name: 'a service that stopped answering', routes: { ...sweepRoutes([]), 'GET /api/reddit/sweep': { status: 503, body: { error: 'Veldane API is restarting.' } } }, text: 'Veldane API is restarting.' },
  ])('ends with a sentence on $name, keeping the loaded items', async ({ routes, text }) => {
    const harness = await loadedAtLimit(routes as Record<string, Route>);
    await harness.store.reach.startSweep();
    await vi.advanceTimersByTimeAsync(60 * SWEEP_POLL_MS);
    expect(harness.store.reach.sweepRunning.value).toBe(false);
    expect(harness.store.reach.outcome.value).toMatchObject({ tone: 'error', text });
    expect(ids(harness.store.workspace.items.value)).toEqual(ids(newest));
  });

  it('follows a search still running after the page was reloaded', async () => {
    const states = [running(1, 4), done(older)];
    const harness = await loadedAtLimit({ 'GET /api/reddit/sweep': () => ({ body: states.shift() ?? done(older) }) });
    expect(harness.store.reach.sweepRunning.value).toBe(true);
    await vi.advanceTimersByTimeAsync(SWEEP_POLL_MS);
    expect(harness.store.workspace.items.value).toHaveLength(4);
  });
});

/** Reddit as the lookup sees it: the account's own items, one gone, one of another author. */
function lookupRoute(own: ContentItem[], gone: string[], notYours: string[], seen: string[][]): Route {
  return (call: SeenCall) => {
    const thingIds = (call.body as { thingIds: string[] }).thingIds;
    seen.push(thingIds);
    return {
      body: {
        items: own.filter((candidate) => thingIds.includes(candidate.id)),
        gone: thingIds.filter((id) => gone.includes(id)),
        notYours: thingIds.filter((id) => notYours.includes(id)),
      },
    };
  };
}

const commentsCsv = (bareIds: string[], body = 'text') =>
  new File([['id,permalink,date,ip,subreddit,gildings,link,parent,body,media', ...bareIds.map((id) => `${id},/r/x/${id},2019-01-01 00:00:00 UTC,,x,0,l,t3_p,${body},`)].join('\n')], 'comments.csv');

describe('importing the data export', () => {
  /** How far the reading of the file is after each slice of it. */
  const readPercents = (file: File) =>
    Array.from({ length: Math.ceil(file.size / READ_SLICE_BYTES) }, (_, index) => Math.floor((Math.min(file.size, (index + 1) * READ_SLICE_BYTES) / file.size) * 100));

  it('looks the ids up a thousand at a time, with progress, and joins what is still the account’s', async () => {
    const filler = Array.from({ length: 2 * MAX_IDS_PER_REQUEST + 200 }, (_, index) => `f${index}`);
    const seen: string[][] = [];
    const harness = await loadedAtLimit({ 'POST /api/reddit/items/lookup': lookupRoute([...newest, ...older], ['t1_f0'], ['t1_f1'], seen) });
    const { reach, workspace } = harness.store;
    const progress: unknown[] = [];
    const stop = reach.importing.subscribe((value) => progress.push(value && { ...value }));
    const file = commentsCsv(['n1', 'o1', 'o2', ...filler]);
    await reach.importExport([file]);
    stop();

    expect(seen.map((chunk) => chunk.length)).toEqual([1_000, 1_000, 203]);
    const reading = (percent: number) => ({ looked: 0, total: 0, reading: { file: 'comments.csv', percent } });
    const looking = (looked: number) => ({ looked, total: 2_203, reading: null });
    expect(progress).toEqual([null, { looked: 0, total: 0, reading: null }, reading(0), ...readPercents(file).map(reading), looking(0), looking(1_000), looking(2_000), null]);
    expect(ids(workspace.items.value)).toEqual(ids([...newest, ...older]));
    expect(reach.outcome.value).toEqual({
      tone: 'success',
      // The filler no one has: neither gone nor another's nor found, so it counts with the loaded.
      text: 'The export lists 2,203 items: 2 added, 2,199 already loaded, 1 no longer on Reddit, 1 written by another account.',
    });
  });

  it('shows how far the reading of a large file is before the lookup starts', async () => {
    const body = 'x'.repeat(10_000);
    const file = commentsCsv(Array.from({ length: 300 }, (_, index) => `b${index}`), body);
    const harness = await loadedAtLimit({ 'POST /api/reddit/items/lookup': lookupRoute([], [], [], []) });
    const lines: string[] = [];
    const stop = harness.store.reach.importing.subscribe((value) => value && lines.push(importProgressText(value)));
    await harness.store.reach.importExport([file]);
    stop();

    const read = readPercents(file);
    expect(read.length).toBeGreaterThan(2);
    expect(lines).toEqual([
      'Reading the export...',
      ...[0, ...read].map((percent) => `Reading comments.csv: ${percent} %`),
      'Looking up 0 of 300 items on Reddit...',
    ]);
  });

  it.each([
    { name: 'a file that is no export', file: new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], 'cat.png'), text: /^cat\.png is not a Reddit data export\./ },
    {
      name: 'a file that cannot be read',
      file: { name: 'gone.zip', size: 100, slice: () => ({ arrayBuffer: () => Promise.reject(new Error('NotFoundError')) }) },
      text: /^The chosen file could not be read: NotFoundError$/,
    },
  ])('says what is wrong with $name, and changes nothing', async ({ file, text }) => {
    const harness = await loadedAtLimit();
    const before = harness.store.workspace.items.value;
    await harness.store.reach.importExport([file]);
    expect(harness.store.reach.outcome.value?.text).toMatch(text);
    expect(harness.store.workspace.items.value).toBe(before);
    expect(harness.service.count('POST', '/api/reddit/items/lookup')).toBe(0);
  });

  it('keeps what the first chunks found when a later one fails', async () => {
    const seen: string[][] = [];
    const answer = lookupRoute(older, [], [], seen);
    const harness = await loadedAtLimit({
      'POST /api/reddit/items/lookup': (call) => (seen.length === 1 ? { status: 429, body: { error: 'Reddit asked Veldane to slow down.', code: 'rate_limited' } } : (answer as (call: SeenCall) => { body: unknown })(call)),
    });
    await harness.store.reach.importExport([commentsCsv(['o1', ...Array.from({ length: MAX_IDS_PER_REQUEST }, (_, index) => `f${index}`)])]);
    expect(ids(harness.store.workspace.items.value)).toEqual(ids([...newest, older[0]!]));
    expect(harness.store.reach.outcome.value).toEqual({
      tone: 'error',
      text: 'Reddit asked Veldane to slow down. Veldane looked up 1,000 of 1,001 items of the export before that. The 1 item found so far is added. Import it again for the rest.',
    });
  });
});

describe('items found deeper on a later load', () => {
  it('a plain load keeps them, except those a run deleted; a disconnect drops them', async () => {
    const harness = await loadedAtLimit(sweepRoutes([done(older)]));
    const { store } = harness;
    await store.reach.startSweep();
    await vi.advanceTimersByTimeAsync(SWEEP_POLL_MS);
    store.workspace.items.value = store.workspace.items.value.map((shown) => (shown.id === 't1_o2' ? { ...shown, deleted: true } : shown));

    await store.signedInHistory.loadConnectedHistory();
    expect(ids(store.workspace.items.value)).toEqual(ids([...newest, older[0]!]));
    expect(store.reach.reached.value).toBe(true);

    await store.connection.disconnectReddit();
    expect(store.workspace.items.value).toEqual([]);
    await store.signedInHistory.refreshConnection();
    await store.signedInHistory.loadConnectedHistory();
    expect(ids(store.workspace.items.value)).toEqual(ids(newest));
    expect(store.reach.reached.value).toBe(false);
  });
});
