import { describe, expect, it } from 'vitest';
import type { ChangedItem } from '../src/core/recheck';
import type { ContentItem } from '../src/core/types';
import { LAST_CHECKS_KEY } from '../src/service/lastChecks';
import { lastCheckText } from '../src/words/recheck';
import { item } from './fixtures';
import { LIVE_ID, liveAccount, settle, signedInRoutes, storeHarnessPerTest, type Answer, type Harness, type Route, type SeenCall } from './storeHarness';

const newHarness = storeHarnessPerTest();

const PLACEHOLDER = 'gone & done';

/** 250 recorded changes: deletes at even places, replacements at odd ones. */
const changes: ChangedItem[] = Array.from({ length: 250 }, (_, index) => ({
  id: `t1_c${index}`,
  type: 'comment',
  action: index % 2 === 0 ? 'delete' : 'edit',
  replacementText: index % 2 === 0 ? null : PLACEHOLDER,
  changedAt: '2025-03-01T10:00:00.000Z',
}));

const shown = (id: string, body: string): ContentItem => item({ id, remoteId: id, accountId: LIVE_ID, body, displayBody: body, location: 'r/rust' });

/**
 * Reddit as the lookup sees it: every delete gone and every replacement in place, except a
 * delete shown again and a replacement showing its old text. Each lookup waits for `release`.
 */
function reddit(back: Record<string, string> = { t1_c10: 'my words, back', t1_c121: 'my old words' }) {
  const asked: string[][] = [];
  const waiting: (() => void)[] = [];
  const answer = (ids: string[]) => ({
    items: ids.flatMap((id) => (back[id] ? [shown(id, back[id])] : Number(id.slice(4)) % 2 === 1 ? [shown(id, PLACEHOLDER)] : [])),
    gone: ids.filter((id) => !back[id] && Number(id.slice(4)) % 2 === 0),
    notYours: [],
  });
  return {
    asked,
    release: () => waiting.shift()?.(),
    routes: (lookup?: (call: SeenCall) => Answer | Promise<Answer>): Record<string, Route> => ({
      'GET /api/history/changed-items': { body: { accountId: LIVE_ID, items: changes } },
      'POST /api/reddit/items/lookup':
        lookup ??
        ((call) => {
          const ids = (call.body as { thingIds: string[] }).thingIds;
          asked.push(ids);
          return new Promise((resolve) => waiting.push(() => resolve({ body: answer(ids) })));
        }),
    }),
  };
}

async function signedIn(routes: Record<string, Route>, storage: Record<string, string> = {}): Promise<Harness> {
  const harness = newHarness({ routes: { ...signedInRoutes([shown('t1_loaded', 'still here')]), ...routes }, storage });
  await settle();
  return harness;
}

const texts = (harness: Harness) => harness.store.recheck.back.value.map(({ change, item: now }) => [change.id, change.action, now.displayBody]);

describe('checking Reddit again', () => {
  it('asks 100 ids at a time with the progress shown, lists what came back and keeps when it checked', async () => {
    const sample = reddit();
    const harness = await signedIn(sample.routes());
    const { recheck } = harness.store;
    const checking = recheck.check();
    await settle();
    expect(recheck.progress.value).toEqual({ done: 0, total: 250 });
    sample.release();
    await settle();
    expect(recheck.progress.value).toEqual({ done: 100, total: 250 });
    expect(texts(harness)).toEqual([['t1_c10', 'delete', 'my words, back']]);
    sample.release();
    await settle();
    sample.release();
    await checking;

    expect(sample.asked.map((ids) => ids.length)).toEqual([100, 100, 50]);
    expect(sample.asked.flat()).toEqual(changes.map((change) => change.id));
    expect(recheck.progress.value).toBeNull();
    expect(recheck.ending.value).toEqual({ tone: 'warning', text: 'Checked 250 items: 2 back on Reddit or showing their old text.' });
    expect(texts(harness)).toEqual([
      ['t1_c10', 'delete', 'my words, back'],
      ['t1_c121', 'edit', 'my old words'],
    ]);
    expect(harness.store.log.logs.value.map((line) => line.message)).toContain('Checked 250 items: 2 back on Reddit or showing their old text.');

    // A later start shows when the account was last checked.
    harness.store.dispose();
    const later = await signedIn(sample.routes(), Object.fromEntries(harness.storage.values));
    expect(later.store.recheck.lastCheck.value).toEqual({ checkedAt: new Date(2025, 2, 10, 12).toISOString(), back: 2 });
    expect(later.store.recheck.ending.value).toBeNull();
  });

  it.each<{ name: string; items: ChangedItem[]; back: Record<string, string>; text: string; tone: string }>([
    { name: 'one item, gone', items: [changes[0]!], back: {}, text: 'Checked 1 item: all still gone or replaced.', tone: 'success' },
    { name: 'one item, back', items: [changes[0]!], back: { t1_c0: 'back' }, text: 'Checked 1 item: 1 back on Reddit or showing their old text.', tone: 'warning' },
    { name: 'nothing recorded', items: [], back: {}, text: 'Checked 0 items: all still gone or replaced.', tone: 'success' },
  ])('words its ending by the count: $name', async ({ items, back, text, tone }) => {
    const sample = reddit(back);
    const harness = await signedIn({
      ...sample.routes((call) => {
        const ids = (call.body as { thingIds: string[] }).thingIds;
        return { body: { items: ids.filter((id) => id in back).map((id) => shown(id, 'back')), gone: ids.filter((id) => !(id in back)), notYours: [] } };
      }),
      'GET /api/history/changed-items': { body: { accountId: LIVE_ID, items } },
    });
    await harness.store.recheck.check();
    expect(harness.store.recheck.ending.value).toEqual({ tone, text });
    expect(harness.service.count('POST', '/api/reddit/items/lookup')).toBe(items.length === 0 ? 0 : 1);
    expect(JSON.parse(harness.storage.values.get(LAST_CHECKS_KEY)!)).toEqual({
      alice: { checkedAt: new Date(2025, 2, 10, 12).toISOString(), back: Object.keys(back).length },
    });
  });

  it('Cancel ends the check at once with what was checked; a late answer changes nothing and no check is kept', async () => {
    const sample = reddit();
    const harness = await signedIn(sample.routes());
    const { recheck } = harness.store;
    const checking = recheck.check();
    await settle();
    sample.release();
    await settle();
    recheck.cancel();
    expect(recheck.progress.value).toBeNull();
    expect(recheck.ending.value).toEqual({ tone: 'warning', text: 'Check cancelled after 100 items.' });
    sample.release();
    await checking;
    expect(sample.asked).toHaveLength(2);
    expect(recheck.ending.value?.text).toBe('Check cancelled after 100 items.');
    expect(texts(harness)).toEqual([['t1_c10', 'delete', 'my words, back']]);
    expect(harness.storage.values.has(LAST_CHECKS_KEY)).toBe(false);
    expect(recheck.lastCheck.value).toBeNull();
  });

  it.each([
    {
      name: 'Reddit refuses a lookup',
      routes: reddit().routes(() => ({ status: 429, body: { error: 'Reddit is limiting requests right now. Try again in a minute.', code: 'rate_limited' } })),
      text: 'The check stopped: Reddit is limiting requests right now. Try again in a minute.',
    },
    {
      name: 'the history cannot list the changes',
      routes: { 'GET /api/history/changed-items': { status: 503, body: { error: 'The local history is missing.', code: 'history_missing' } } },
      text: 'The check stopped: The local history is missing.',
    },
  ])('a failure stops the check and says why: $name', async ({ routes, text }) => {
    const harness = await signedIn(routes);
    await harness.store.recheck.check();
    expect(harness.store.recheck.ending.value).toEqual({ tone: 'error', text });
    expect(harness.store.recheck.progress.value).toBeNull();
    expect(harness.storage.values.has(LAST_CHECKS_KEY)).toBe(false);
    expect(harness.store.log.logs.value.map((line) => line.message)).toContain(text);
  });

  it('the stored last check reads "none back" or the count, for the selected account only', async () => {
    const storage = { [LAST_CHECKS_KEY]: JSON.stringify({ alice: { checkedAt: new Date(2025, 2, 9, 8, 5).toISOString(), back: 0 } }) };
    const harness = await signedIn(reddit().routes(), storage);
    expect(lastCheckText(harness.store.recheck.lastCheck.value!)).toBe('Last checked Mar 9, 2025 at 08:05: none back.');
    expect(lastCheckText({ checkedAt: new Date(2025, 2, 9, 18, 30).toISOString(), back: 3 })).toBe('Last checked Mar 9, 2025 at 18:30: 3 back.');
    harness.store.workspace.updateFilters({ accountId: 'reddit-live:u/bob' });
    expect(harness.store.recheck.lastCheck.value).toBeNull();
  });
});

describe('doing it again', () => {
  async function checked(): Promise<Harness> {
    const harness = await signedIn(
      reddit({ t1_c10: 'back one', t1_c20: 'back two', t1_c121: 'old text' }).routes((call) => {
        const ids = (call.body as { thingIds: string[] }).thingIds;
        const back: Record<string, string> = { t1_c10: 'back one', t1_c20: 'back two', t1_c121: 'old text' };
        return { body: { items: ids.filter((id) => id in back).map((id) => shown(id, back[id]!)), gone: [], notYours: [] } };
      }),
    );
    harness.store.navigation.changeView('archive');
    await harness.store.recheck.check();
    return harness;
  }

  it.each([
    { button: 'deleteAgain', action: 'delete', ids: ['t1_c10', 't1_c20'], replacementText: 'removed with the veldane app', t1_c10: 'back one' },
    { button: 'replaceAgain', action: 'edit', ids: ['t1_c121'], replacementText: PLACEHOLDER, t1_c10: 'as deleted' },
  ] as const)('$button opens Clean Up with exactly those items planned and the action chosen; "Show all" lets go', async ({ button, action, ids, replacementText, t1_c10 }) => {
    const harness = await checked();
    const { store } = harness;
    // The run that deleted it left its loaded copy marked so; Reddit shows it again now.
    store.workspace.items.value = [...store.workspace.items.value, { ...shown('t1_c10', 'as deleted'), deleted: true }];
    store.workspace.updateFilters({ keyword: 'nothing like it', from: '2025-03-01' });
    store.recheck[button]();
    expect(store.navigation.activeView.value).toBe('cleanup');
    expect(store.workspace.job.value).toMatchObject({ action, replacementText });
    expect(store.workspace.plan.value.items.map((planned) => planned.remoteId).sort()).toEqual([...ids].sort());
    expect(store.recheck.heldTo.value).toBe(ids.length);
    expect(store.workspace.items.value.filter((loaded) => loaded.id === 't1_c10')).toEqual([expect.objectContaining({ displayBody: t1_c10 })]);

    store.recheck.showAll();
    expect(store.recheck.heldTo.value).toBeNull();
    expect(store.workspace.plan.value.items.map((planned) => planned.remoteId)).toContain('t1_loaded');
  });

  it('another account chosen lets go of the items found for the first', async () => {
    const { store } = await checked();
    store.recheck.deleteAgain();
    store.accounts.accounts.value = [...store.accounts.accounts.value, liveAccount({ id: 'reddit-live:u/bob', username: 'bob', displayName: 'bob' })];
    store.accounts.selectAccount('reddit-live:u/bob');
    expect(store.recheck.heldTo.value).toBeNull();
    expect(store.workspace.job.value.filters.accountId).toBe('reddit-live:u/bob');
  });

  it('changes nothing while a run holds the job', async () => {
    const harness = await checked();
    const { store } = harness;
    store.runControl.runStatus.value = { ...store.runControl.runStatus.value, phase: 'paused' };
    const before = store.workspace.items.value;
    store.recheck.deleteAgain();
    expect(store.workspace.items.value).toBe(before);
    expect(store.navigation.activeView.value).toBe('archive');
  });
});
