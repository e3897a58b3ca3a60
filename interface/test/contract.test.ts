/**
 * The interface's own client against the real local API service and the sample Reddit, along
 * one user's session: sign in through the browser, list, clean up, record the runs, disconnect,
 * and sign in again through the app's window. The tests follow that session in order, each
 * starting where the one before left the service.
 */
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createApiClient, type ApiClient, type LocalBrowserLogin } from '../src/service/api';
import { LiveRedditConnector, listRedditItems, listRedditTraces } from '../src/service/connectors';
import { loadJobLogs, recordJobRun } from '../src/service/history';
import { NO_COPY_FILTERS } from '../src/service/savedCopies';
import { sameAccount } from '../src/core/accountIdentity';
import { CODE_PASSES, MAX_IDS_PER_REQUEST, isClientId, type ErrorCode } from '../src/core/contract';
import { answeredFailure, isPassingFailure } from '../src/service/request';
import { noKeepRules } from '../src/core/keepRules';
import { buildCleanupPlan, createDefaultJob, isPlaceholderText } from '../src/core/planning';
import { readRedditExport } from '../src/core/redditExport';
import { runCleanup } from '../src/core/runner';
import { systemClock, systemTimers } from '../src/store/appEnvironment';
import type { CommandBridge } from '../src/service/signIn';
import type {
  CleanupAction,
  CleanupFilters,
  CleanupPlan,
  ContentItem,
  DeleteConfirmations,
  KeepRules,
  RunOutcome,
  RunSummary,
  ServiceAccount,
} from '../src/core/types';
import {
  answerInBrowser,
  newestSampleItem,
  pageFetch,
  PAGE_ORIGIN,
  ROOT,
  startLiveServices,
  type LiveServices,
} from './liveServices';

const STARTUP_LIMIT_MS = 30_000;
const KEEP_RULES: KeepRules = { pinned: ['t3_x'], minScore: '100', awards: true, distinguished: false, phrases: '!remindme', subreddits: 'r/linux' };
const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z$/;

let services: LiveServices | undefined;
let api: ApiClient;
let account: ServiceAccount;
let listed: ContentItem[] = [];
const finishedRuns: { plan: CleanupPlan; outcome: RunOutcome }[] = [];
/** The sample's newest item, whose deletes the sample acknowledges and ignores. */
let kept: string;

beforeAll(async () => {
  kept = await newestSampleItem();
  services = await startLiveServices({ sampleArgs: ['--keep-on-delete', kept, '--traces'] });
  api = pageClient();
}, STARTUP_LIMIT_MS);

afterAll(() => services?.stop());

function pageClient(bridge?: CommandBridge): ApiClient {
  return createApiClient({ baseUrl: services!.serviceUrl, fetch: pageFetch(PAGE_ORIGIN), timers: systemTimers, bridge });
}

/** Filters for the signed-in account's whole history, with its id written as given. */
function allOf(accountId: string, overrides: Partial<CleanupFilters> = {}): CleanupFilters {
  return { service: 'reddit', accountId, contentType: 'all', from: '', to: '', ...overrides };
}

/** Asks the service to open a new browser sign-in; returns the address the browser is sent to. */
async function openNewLogin(): Promise<string> {
  const login: LocalBrowserLogin & { url?: unknown } = await api.requestLocalBrowserLogin();
  expect(login).toMatchObject({ loginMode: 'trusted-browser', reused: false, browser: expect.any(String) });
  expect(login.url).toEqual(expect.stringMatching(/^https?:\/\//));
  return String(login.url);
}

function planFor(action: CleanupAction, dryRun: boolean, items: ContentItem[]): CleanupPlan {
  return buildCleanupPlan({ ...createDefaultJob(systemClock), action, dryRun, filters: allOf(account.id) }, items);
}

const canBeEdited = (item: ContentItem) =>
  item.raw?.archived === false &&
  item.raw?.locked === false &&
  (item.type === 'comment' || item.raw?.isSelf === true) &&
  !isPlaceholderText(item.body);

const isArchivedComment = (item: ContentItem) => item.type === 'comment' && item.raw?.archived === true;

/** The sample Reddit's data export of its user, as Reddit would send it, read by the page's reader. */
async function sampleExportIds(): Promise<string[]> {
  const folder = mkdtempSync(join(tmpdir(), 'veldane-export-'));
  try {
    const file = join(folder, 'export.zip');
    const written = spawnSync(process.execPath, [join(ROOT, 'tools', 'sample-reddit', 'export.mjs'), '--out', file], { encoding: 'utf8' });
    expect(written.status, written.stderr).toBe(0);
    const reading = await readRedditExport([new File([readFileSync(file)], 'export.zip')]);
    if (!reading.ok) throw new Error(reading.message);
    return reading.fullnames;
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

/** Asks about the deletes until none is left waiting (the service reads a kept item back twice). */
async function askUntilSettled(connector: LiveRedditConnector, remoteIds: string[], kind: 'deletes' | 'edits' = 'deletes'): Promise<DeleteConfirmations> {
  const settled: DeleteConfirmations = { confirmed: [], waiting: remoteIds, failed: [] };
  for (let ask = 0; ask < 10 && settled.waiting.length > 0; ask += 1) {
    if (ask > 0) await new Promise((wake) => setTimeout(wake, 300));
    const answer = kind === 'deletes' ? await connector.confirmDeletes(settled.waiting) : await connector.confirmEdits(settled.waiting);
    settled.confirmed.push(...answer.confirmed);
    settled.failed.push(...answer.failed);
    settled.waiting = answer.waiting;
  }
  return settled;
}

function expectWellFormed(item: ContentItem): void {
  expect(item.service).toBe('reddit');
  expect(['post', 'comment']).toContain(item.type);
  expect(item.remoteId).toMatch(item.type === 'post' ? /^t3_[a-z0-9]+$/ : /^t1_[a-z0-9]+$/);
  expect(sameAccount(item.accountId, account.id)).toBe(true);
  expect(item.location).toMatch(/^(r|u)\/[A-Za-z0-9_-]+$/);
  expect(item.createdAt).toMatch(ISO_TIME);
  expect(Date.parse(item.createdAt)).toBeLessThanOrEqual(Date.now());
  expect(typeof item.body).toBe('string');
  if (item.type === 'post') expect(typeof item.title).toBe('string');
}

// Real processes on a shared two-core machine: a slow start is not a fault.
describe('the interface and the local API service', { timeout: 30_000 }, () => {
  it('start signed out, then connect a live account through the browser sign-in', async () => {
    expect(await api.fetchRedditStatus()).toMatchObject({ connected: false, account: null });
    expect(await api.fetchRedditConfig()).toMatchObject({ loginReady: true, configured: true });
    expect(await api.fetchLocalBrowserStatus()).toMatchObject({ available: true });

    const firstStartPage = await openNewLogin();
    const waiting = await api.fetchLocalBrowserSession();
    expect(waiting.connected).toBe(false);
    expect(waiting.message).toEqual(expect.stringMatching(/\S/));
    // Each opening hands the browser a start page of its own, good for one visit.
    const reopened: LocalBrowserLogin & { url?: unknown } = await api.requestLocalBrowserLogin();
    expect(reopened).toMatchObject({ reused: true });
    expect(reopened.url).not.toBe(firstStartPage);
    const declined = String(reopened.url);

    expect((await answerInBrowser(declined, 'Decline')).searchParams.get('result')).not.toBe('connected');
    const refused = await api.fetchLocalBrowserSession();
    expect(refused).toMatchObject({ connected: false, account: null });
    expect(refused.message).toEqual(expect.stringMatching(/\S/));
    expect(refused.message).not.toBe(waiting.message);

    const landed = await answerInBrowser(await openNewLogin(), 'Allow');
    expect(landed.searchParams.get('result')).toBe('connected');

    const session = await api.fetchLocalBrowserSession();
    expect(session.connected).toBe(true);
    account = session.account!;
    expect(account).toMatchObject({ service: 'reddit', status: 'connected', username: session.username });
    expect(account.id).toMatch(/^reddit-live:/);
    expect(account).toMatchObject({ archivedCount: 0, deletedCount: 0, displayName: expect.any(String) });
    expect(await api.fetchRedditStatus()).toMatchObject({ connected: true, username: account.username, account });
  });

  it('list the account’s posts and comments in the shapes the matching relies on', async () => {
    const listing = await listRedditItems(api, allOf(account.id));
    expect(sameAccount(listing.account?.id ?? listing.accountId, account.id)).toBe(true);
    expect(listing.items.length).toBeGreaterThan(100);
    listing.items.forEach(expectWellFormed);
    expect(new Set(listing.items.map((item) => item.id)).size).toBe(listing.items.length);
    listed = listing.items;
    const allIds = listing.items.map((item) => item.id);

    // The job may name the account in any of its forms and still covers the same items.
    for (const accountId of [`reddit:${account.username!.toUpperCase()}`, `u/${account.username} `]) {
      const again = await listRedditItems(api, allOf(accountId));
      expect(again.items.map((item) => item.id), accountId).toEqual(allIds);
    }
    for (const contentType of ['post', 'comment'] as const) {
      const narrowed = await listRedditItems(api, allOf(account.id, { contentType }));
      expect(narrowed.items.length, contentType).toBeGreaterThan(0);
      expect(narrowed.items.every((item) => item.type === contentType), contentType).toBe(true);
    }

    const rateLimit = await new LiveRedditConnector(api).getRateLimitState();
    expect(rateLimit.remaining).toEqual(expect.any(Number));
    expect(Number.isNaN(Date.parse(rateLimit.resetAt ?? ''))).toBe(false);
  });

  it('reach past the listing limit: the listing says so, the export’s ids are looked up, a search is started and cancelled', async () => {
    expect((await listRedditItems(api, allOf(account.id))).limitReached).toBe(true);

    const exported = await sampleExportIds();
    expect(exported.length).toBeGreaterThan(listed.length);
    const older = exported.filter((id) => !listed.some((item) => item.id === id)).slice(0, 120);
    const unknown = 't1_zzzzzzzz';
    const answer = await api.lookupRedditItems([...older, unknown]);
    expect(answer.items.map((item) => item.id)).toEqual(older);
    answer.items.forEach(expectWellFormed);
    expect(answer).toMatchObject({ gone: [unknown], notYours: [] });
    await expect(api.lookupRedditItems(['t1_abc', 'not-an-id'])).rejects.toThrow(
      'The thingIds must be a list of 1 to 1000 Reddit post or comment ids such as t1_abc123.',
    );

    expect(await api.startSweep()).toMatchObject({ state: 'running', listingsTotal: 42 });
    expect(await api.startSweep()).toMatchObject({ state: 'running' });
    const cancelled = await api.cancelSweep();
    expect(cancelled).toMatchObject({ state: 'cancelled', items: expect.any(Array) });
    cancelled.items!.forEach(expectWellFormed);
    expect(await api.fetchSweep()).toMatchObject({ state: 'cancelled' });
  });

  it('hold to the same shared rules, read from the same file', async () => {
    const serviceRules = (await import(pathToFileURL(join(ROOT, 'resources', 'veldane-api', 'contract.mjs')).href)) as { CODE_PASSES: unknown };
    expect(serviceRules.CODE_PASSES).toBe(CODE_PASSES);

    const fresh = (index: number) => `t1_z${index.toString(36)}`;
    const widest = await api.lookupRedditItems(Array.from({ length: MAX_IDS_PER_REQUEST }, (_, index) => fresh(index)));
    expect(widest.gone).toHaveLength(MAX_IDS_PER_REQUEST);

    const refusalOf = (call: Promise<unknown>) => call.then(() => expect.unreachable('answered as done'), (failure: unknown) => failure);
    const expectRefusal = (failure: unknown, code: ErrorCode) => {
      expect(answeredFailure(failure)?.code).toBe(code);
      expect(isPassingFailure(failure)).toBe(CODE_PASSES[code]);
    };
    expectRefusal(await refusalOf(api.lookupRedditItems(Array.from({ length: MAX_IDS_PER_REQUEST + 1 }, (_, index) => fresh(index)))), 'bad_request');
    // The service checks a client id before it finds the app set by its environment.
    for (const { clientId, takes } of [
      { clientId: '  abcdefghijklmn ', takes: true },
      { clientId: 'A_b-0'.repeat(6), takes: true },
      { clientId: 'abcdefghijklm', takes: false },
      { clientId: 'a'.repeat(31), takes: false },
      { clientId: 'abcdefg hijklmnop', takes: false },
    ]) {
      expect(isClientId(clientId), clientId).toBe(takes);
      expectRefusal(await refusalOf(api.saveRedditApp(clientId)), takes ? 'refused' : 'bad_request');
    }
  });

  it('clean up for real only what Reddit allows, and report its refusals as skipped items', async () => {
    const { items: before } = await listRedditItems(api, allOf(account.id));
    const editable = before.filter(canBeEdited).filter((item) => item.remoteId !== kept);
    const archived = before.filter(isArchivedComment);
    expect(editable.length).toBeGreaterThanOrEqual(4);
    expect(archived.length).toBeGreaterThanOrEqual(2);
    const [previewed, edited, deleted, replacedThenDeleted] = editable;
    const [refused, refusedAgain] = archived;
    const connector = new LiveRedditConnector(api);
    const placeholder = createDefaultJob(systemClock).replacementText;

    const cases: {
      action: CleanupAction;
      dryRun: boolean;
      items: ContentItem[];
      refusal?: ContentItem;
      counts: Partial<RunSummary>;
    }[] = [
      { action: 'edit', dryRun: true, items: [previewed!, refused!], counts: { archived: 0, edited: 0, skipped: 0 } },
      {
        action: 'edit',
        dryRun: false,
        items: [edited!, refused!],
        refusal: refused!,
        counts: { archived: 2, edited: 1, skipped: 1 },
      },
      { action: 'delete', dryRun: false, items: [deleted!], counts: { archived: 1, deleted: 1, skipped: 0 } },
      {
        action: 'editDelete',
        dryRun: false,
        items: [replacedThenDeleted!, refusedAgain!],
        refusal: refusedAgain!,
        counts: { archived: 2, edited: 1, deleted: 1, skipped: 1 },
      },
    ];
    for (const { action, dryRun, items, refusal, counts } of cases) {
      const label = `${action}${dryRun ? ' preview' : ''}`;
      const plan = planFor(action, dryRun, items);
      expect(plan.items, label).toHaveLength(items.length);
      const sent = await runCleanup(plan, connector, {}, systemClock);
      // The service answers a delete once Reddit took it; it counts once Reddit no longer shows it.
      const { deleted = 0 } = counts;
      expect(sent.summary.deleted + sent.pendingDeletes.length, label).toBe(deleted);
      const { confirmed, failed } = await askUntilSettled(connector, sent.pendingDeletes);
      expect([confirmed, failed], label).toEqual([sent.pendingDeletes, []]);
      // A confirmed delete proves the replacement before it; the others are read back.
      const readBack = sent.pendingEdits.filter((id) => !confirmed.includes(id));
      const edits = await askUntilSettled(connector, readBack, 'edits');
      expect([edits.confirmed, edits.failed], label).toEqual([readBack, []]);
      const edited = sent.summary.edited + sent.pendingEdits.length;
      const outcome = { ...sent, summary: { ...sent.summary, edited, deleted: sent.summary.deleted + confirmed.length } };
      expect(outcome.summary, label).toMatchObject({ ...counts, matched: items.length, dryRun });
      const warnings = outcome.logs.filter((entry) => entry.level === 'warning').map((entry) => entry.message);
      if (refusal) {
        // The service's own words reach the log, not a bare status.
        expect(warnings, label).toEqual([expect.stringMatching(new RegExp(`^Could not replace ${refusal.remoteId}: \\S`))]);
        expect(warnings[0], label).not.toMatch(/request failed|Unexpected/);
        expect(outcome.mutatedItems.some((item) => item.id === refusal.id), label).toBe(false);
      } else {
        expect(warnings, label).toEqual([]);
      }
      finishedRuns.push({ plan, outcome });
    }

    const { items: after } = await listRedditItems(api, allOf(account.id));
    const now = (item: ContentItem) => after.find((listed) => listed.id === item.id);
    expect(now(previewed!)?.body).toBe(previewed!.body);
    expect(now(edited!)?.body).toBe(placeholder);
    expect(now(deleted!)).toBeUndefined();
    expect(now(replacedThenDeleted!)).toBeUndefined();
    expect(now(refused!)?.body).toBe(refused!.body);
    expect(now(refusedAgain!)?.body).toBe(refusedAgain!.body);
  });

  it('a delete Reddit ignores is answered as sent, then reported failed with its sentence; the item stays', async () => {
    const { items: before } = await listRedditItems(api, allOf(account.id));
    const ignored = before.find((item) => item.remoteId === kept)!;
    const other = before.find((item) => item.remoteId !== kept)!;
    expect(ignored).toBeDefined();
    const connector = new LiveRedditConnector(api);
    for (const subject of [ignored, other]) {
      expect(await connector.deleteItem(subject)).toEqual({ itemId: subject.id, action: 'delete', ok: true, message: `Sent the delete of ${subject.remoteId} to Reddit`, pending: true });
    }
    // Every asked id in exactly one list, in the order asked.
    const first = await connector.confirmDeletes([kept, other.remoteId]);
    expect(first).toEqual({ confirmed: [other.remoteId], waiting: [kept], failed: [] });
    const settled = await askUntilSettled(connector, [kept, other.remoteId]);
    expect(settled).toEqual({
      confirmed: [other.remoteId],
      waiting: [],
      failed: [{ thingId: kept, message: 'Reddit still shows this item after Veldane deleted it twice, so it is not counted as deleted.' }],
    });
    const { items: after } = await listRedditItems(api, allOf(account.id));
    expect(after.some((item) => item.id === ignored.id)).toBe(true);
    expect(after.some((item) => item.id === other.id)).toBe(false);
  });

  it('list the account’s votes, saved and hidden items as items of their own, undo each, and name a vote Reddit keeps', async () => {
    expect((await api.fetchRedditStatus()).canClearTraces).toBe(true);
    const traces = await listRedditTraces(api, 'traces');
    const byTrace = (trace: string) => traces.filter((item) => item.trace === trace);
    for (const trace of ['upvoted', 'downvoted', 'saved', 'hidden']) expect(byTrace(trace).length, trace).toBeGreaterThan(0);
    for (const item of traces) expect(item.id).toBe(`reddit-live:${item.trace}:${item.remoteId}`);
    expect(await listRedditTraces(api, 'hidden')).toEqual(byTrace('hidden'));
    // The sample keeps the votes on archived things, as Reddit does.
    const keptVote = byTrace('upvoted').find((item) => item.raw?.archived === true)!;
    const chosen = [byTrace('upvoted').find((item) => item.raw?.archived === false)!, byTrace('saved')[0]!, byTrace('hidden')[0]!, keptVote];
    const connector = new LiveRedditConnector(api);
    for (const item of chosen) expect(await connector.undoTrace(item)).toMatchObject({ itemId: item.id, ok: true, pending: true });
    const [vote, saved, hidden] = chosen as [ContentItem, ContentItem, ContentItem];
    expect(await connector.confirmUndos('unvote', [vote.remoteId, keptVote.remoteId])).toEqual({ confirmed: [vote.remoteId], waiting: [keptVote.remoteId], failed: [] });
    // Their batches have room for the kept vote, which is read back a second time with them.
    expect(await connector.confirmUndos('unsave', [saved.remoteId])).toEqual({ confirmed: [saved.remoteId], waiting: [], failed: [] });
    expect(await connector.confirmUndos('unhide', [hidden.remoteId])).toEqual({ confirmed: [hidden.remoteId], waiting: [], failed: [] });
    expect((await connector.confirmUndos('unvote', [keptVote.remoteId])).failed).toEqual([
      { thingId: keptVote.remoteId, message: 'Reddit kept this vote, so it is not counted as removed.' },
    ]);
    const left = await listRedditTraces(api, 'traces');
    expect(left.map((item) => item.id)).not.toContain(vote.id);
    expect(left.map((item) => item.id)).toContain(keptVote.id);
  });

  it('record the runs and load the saved copies and log lines back in the page’s shapes', async () => {
    expect(finishedRuns).toHaveLength(4);
    let last: Awaited<ReturnType<typeof recordJobRun>> | undefined;
    const records = finishedRuns.map(({ plan, outcome }, index) => {
      const { archiveRecords, logs, mutatedItems, summary } = outcome;
      return { archiveRecords, items: plan.items, job: plan.job, logs, mutatedItems, summary, clientRunId: `contract-run-${index}` };
    });
    for (const [index, record] of records.entries()) {
      // The last run goes in parts, as a run too large for one request would.
      last = await recordJobRun(api, record, index === records.length - 1 ? 4_000 : undefined);
      expect(last).toMatchObject({ ok: true });
    }
    // A run sent again (its answer lost) is recorded once: the counts below stay right.
    expect(await recordJobRun(api, records[0]!)).toMatchObject({ ok: true });
    if (!last?.ok) return;

    const copies = finishedRuns.flatMap(({ outcome }) => outcome.archiveRecords);
    const kept = await api.fetchSavedCopies(NO_COPY_FILTERS, 0, copies.length + 1);
    expect(kept).toMatchObject({ total: copies.length, saved: copies.length });
    expect(new Set(kept.records.map((record) => record.id))).toEqual(new Set(copies.map((record) => record.id)));
    const newestLine = finishedRuns.at(-1)!.outcome.logs.at(-1)!;
    expect(last.logs[0]).toEqual(newestLine);
    expect(await loadJobLogs(api)).toEqual(last.logs);
    for (const record of kept.records) {
      expect(record).toMatchObject({ id: expect.any(String), jobId: expect.any(String), archivedAt: expect.stringMatching(ISO_TIME) });
      expectWellFormed(record.item);
    }

    const deletedInAll = finishedRuns.reduce((sum, { outcome }) => sum + outcome.summary.deleted, 0);
    const { account: counted } = await api.fetchRedditStatus();
    expect(counted).toMatchObject({ id: account.id, archivedCount: copies.length, deletedCount: deletedInAll });
  });

  it('save the keep rules the page reads back, refusing a malformed set in its own words', async () => {
    expect(await api.fetchKeepRules(account.id)).toEqual(noKeepRules());
    await api.putKeepRules(account.id, KEEP_RULES);
    expect(await api.fetchKeepRules(account.id)).toEqual(KEEP_RULES);
    await expect(api.putKeepRules(account.id, { ...KEEP_RULES, awards: 'yes' as unknown as boolean })).rejects.toThrow(
      'These keep rules could not be read: awards is not true or false.',
    );
    // A plan keeps what those rules keep, from items as the service lists them.
    const plan = buildCleanupPlan({ ...createDefaultJob(systemClock), keep: KEEP_RULES, filters: allOf(account.id) }, listed);
    expect(plan.kept.map((entry) => entry.reason.rule)).toContain('awards');
  });

  it('read the scheduled cleanup a run left, and forget it once dismissed', async () => {
    expect(await api.fetchScheduledOutcome()).toBeNull();
    const outcome = { at: '2025-03-09T03:30:00.000Z', failures: 2 };
    writeFileSync(join(services!.dataDir, 'scheduled-cleanup.json'), JSON.stringify(outcome));
    expect(await api.fetchScheduledOutcome()).toEqual(outcome);
    await api.dismissScheduledOutcome(outcome.at);
    expect(await api.fetchScheduledOutcome()).toBeNull();
  });

  it('disconnect, after which Reddit work is refused in words the page can show', async () => {
    await api.postRedditDisconnect();
    expect(await api.fetchRedditStatus()).toMatchObject({ connected: false, account: null });
    expect(await api.fetchLocalBrowserSession()).toMatchObject({ connected: false });

    await expect(listRedditItems(api, allOf(account.id))).rejects.toThrow(/Reddit/);
    const stranded = listed[0]!;
    const result = await new LiveRedditConnector(api).deleteItem(stranded);
    expect(result).toMatchObject({ ok: false, message: expect.stringMatching(new RegExp(`^Could not delete ${stranded.remoteId}: \\S`)) });
  });

  it('find the keep rules again after the disconnect, for the same person however the id is written', async () => {
    expect(await api.fetchKeepRules(account.id)).toEqual(KEEP_RULES);
    expect(await api.fetchKeepRules(`reddit:${account.username}`)).toEqual(KEEP_RULES);
  });

  it('sign in again through the app’s own sign-in window', async () => {
    const opened: Record<string, unknown>[] = [];
    const bridge: CommandBridge = {
      invoke: async (command, args) => {
        opened.push({ command, ...args });
      },
    };
    const client = pageClient(bridge);
    await client.startRedditSignIn();
    expect(opened).toEqual([
      {
        command: 'open_embedded_authenticator',
        provider: 'reddit',
        url: expect.stringMatching(/^http:\/\/127\.0\.0\.1:\d+\//),
        title: expect.stringMatching(/\S/),
        completionPrefixes: expect.arrayContaining([expect.any(String)]),
      },
    ]);
    const { url, completionPrefixes } = opened[0] as { url: string; completionPrefixes: string[] };

    const landed = await answerInBrowser(url);
    expect(completionPrefixes.some((prefix) => landed.href.startsWith(prefix))).toBe(true);
    expect(landed.href).toContain('result=connected');
    expect(await client.fetchRedditStatus()).toMatchObject({ connected: true, account: { id: account.id } });
  });
});
