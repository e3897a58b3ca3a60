/**
 * Reaching an account's items past Reddit's listing limit: the service's deeper search, which
 * the page follows once a second, and the import of Reddit's data export. What either finds
 * joins the loaded items; a later plain load keeps it.
 */
import { batch, computed, signal } from '@preact/signals';
import { isLiveRedditId } from '../core/accountIdentity';
import { MAX_IDS_PER_REQUEST } from '../core/contract';
import { chunked } from '../core/limits';
import { TRACES } from '../core/traces';
import { type ApiClient, type SweepState } from '../service/api';
import { accountLabel } from '../words/format';
import { joinFound, keptFromDeeper } from '../core/foundItems';
import {
  importFailureText,
  importOutcomeText,
  sweepOutcome,
  type ImportProgress,
  type ReachOutcome,
} from '../words/historyReachView';
import type { ByteSource, ExportReader } from '../core/redditExport';
import { errorText, isPassingFailure } from '../service/request';
import type { ContentItem, ServiceAccount } from '../core/types';
import type { Accounts } from './accounts';
import type { ActivityLog } from './activityLog';
import type { TimerSet } from './timerSet';
import type { Workspace } from './workspace';

export const SWEEP_POLL_MS = 1_000;
/** Unanswered asks in a row before the page stops following a search it cannot reach. */
export const SWEEP_MISSES_ALLOWED = 30;

/** A file the person chose; a page File is one. */
export type ChosenFile = ByteSource;

interface ReachDeps {
  api: ApiClient;
  readExport: ExportReader;
  timers: TimerSet;
  log: ActivityLog;
  workspace: Workspace;
  accounts: Accounts;
}

export type HistoryReach = ReturnType<typeof createHistoryReach>;

export function createHistoryReach({ api, readExport, timers, log, workspace, accounts }: ReachDeps) {
  /** Accounts whose last plain load ended at Reddit's listing limit. */
  const limitedAccounts = signal<ReadonlySet<string>>(new Set());
  /** Accounts whose older items a finished search or import brought in. */
  const reachedAccounts = signal<ReadonlySet<string>>(new Set());
  const sweep = signal<SweepState | null>(null);
  const importing = signal<ImportProgress | null>(null);
  const outcome = signal<ReachOutcome | null>(null);
  /** Per account, the ids of items the search or an import brought. */
  const foundDeeper = new Map<string, Set<string>>();
  /** Bumped by every start and cancel, so that an answer to an older ask is dropped. */
  let generation = 0;
  let misses = 0;
  /** The account the followed search runs for. */
  let sweepAccountId = '';

  /** The selected live account, once its history is loaded: the one found items can join. */
  const target = computed<ServiceAccount | null>(() => {
    const account = accounts.selectedAccount.value;
    if (!account || !isLiveRedditId(account.id) || account.status !== 'connected') return null;
    return workspace.loadedAccountIds.value.has(account.id) ? account : null;
  });
  const sweepRunning = computed(() => sweep.value?.state === 'running');
  const busy = computed(() => sweepRunning.value || importing.value !== null);
  const heldCount = computed(() => (target.value ? heldOf(target.value.id) : 0));

  function heldOf(accountId: string): number {
    return workspace.items.value.filter((item) => item.accountId === accountId && !item.deleted && !item.trace).length;
  }

  /** Adds what was found to the account's items, if its history is still loaded; returns how many were new. */
  function join(accountId: string, found: readonly ContentItem[]): number {
    if (!workspace.loadedAccountIds.value.has(accountId)) return 0;
    const own = found.filter((item) => item.accountId === accountId);
    const ids = foundDeeper.get(accountId) ?? new Set<string>();
    own.forEach((item) => ids.add(item.id));
    foundDeeper.set(accountId, ids);
    const joined = joinFound(workspace.items.value, own);
    if (joined.added.length > 0) workspace.items.value = joined.items;
    return joined.added.length;
  }

  function markReached(accountId: string, reached: boolean): void {
    reachedAccounts.value = withMember(reachedAccounts.value, accountId, reached);
  }

  function finishSweep(accountId: string, state: SweepState): void {
    batch(() => {
      const added = join(accountId, state.items ?? []);
      if (state.state === 'done') markReached(accountId, true);
      const shown = sweepOutcome(state, added, heldOf(accountId));
      sweep.value = null;
      outcome.value = shown;
      log.add(shown.tone, shown.text);
    });
  }

  function show(state: SweepState, asked: number): void {
    if (asked !== generation || timers.disposed) return;
    misses = 0;
    if (state.state !== 'running') return finishSweep(sweepAccountId, state);
    sweep.value = state;
    timers.after(SWEEP_POLL_MS, () => void poll(asked));
  }

  async function poll(asked: number): Promise<void> {
    if (asked !== generation) return;
    let state: SweepState;
    try {
      state = await api.fetchSweep();
    } catch (failure) {
      if (asked !== generation || timers.disposed) return;
      misses += 1;
      if (isPassingFailure(failure) && misses < SWEEP_MISSES_ALLOWED) {
        timers.after(SWEEP_POLL_MS, () => void poll(asked));
        return;
      }
      generation += 1;
      return lostSweep(errorText(failure, 'Veldane API stopped answering about the search.'));
    }
    show(state, asked);
  }

  function lostSweep(text: string): void {
    batch(() => {
      sweep.value = null;
      outcome.value = { tone: 'error', text };
      log.add('error', `Search deeper: ${text}`);
    });
  }

  async function startSweep(): Promise<void> {
    const account = target.value;
    if (!account || busy.value) return;
    const asked = ++generation;
    sweepAccountId = account.id;
    batch(() => {
      outcome.value = null;
      sweep.value = { state: 'running', found: 0, listingsDone: 0, listingsTotal: 0, remainingMs: null };
      log.add('info', `Searching deeper in the history of ${accountLabel(account)}.`);
    });
    try {
      show(await api.startSweep(), asked);
    } catch (failure) {
      if (asked !== generation) return;
      generation += 1;
      lostSweep(errorText(failure, 'Veldane API could not start the search.'));
    }
  }

  async function cancelSweep(): Promise<void> {
    if (!sweepRunning.value) return;
    // Polls already asked are answered for the old generation and dropped.
    const asked = ++generation;
    try {
      show(await api.cancelSweep(), asked);
    } catch (failure) {
      if (asked !== generation || timers.disposed) return;
      // The search goes on; keep following it so that Cancel can be pressed again.
      const text = errorText(failure, 'Veldane API could not cancel the search.');
      outcome.value = { tone: 'error', text };
      log.add('error', `Search deeper: ${text}`);
      timers.after(SWEEP_POLL_MS, () => void poll(asked));
    }
  }

  /** Follows a search the service is still running, as after the page was reloaded. */
  async function followRunning(accountId: string): Promise<void> {
    if (busy.value) return;
    const asked = ++generation;
    try {
      const state = await api.fetchSweep();
      if (state.state !== 'running' || asked !== generation) return;
      sweepAccountId = accountId;
      show(state, asked);
    } catch {
      // Nothing running that the page can follow; the actions start one when asked.
    }
  }

  async function importExport(files: readonly ChosenFile[]): Promise<void> {
    const account = target.value;
    if (!account || busy.value) return;
    const progress: ImportProgress = { looked: 0, total: 0, reading: null };
    batch(() => {
      outcome.value = null;
      importing.value = progress;
    });
    const reading = await readExport(files, (read) => {
      if (!timers.disposed) importing.value = { ...progress, reading: read };
    });
    if (timers.disposed) return;
    if (!reading.ok) return endImport({ tone: 'error', text: reading.message });
    // The account's posts and comments, then what it voted on, saved and hid.
    const lookups = [
      ...chunked(reading.fullnames, MAX_IDS_PER_REQUEST).map((chunk) => ({ chunk, trace: undefined })),
      ...TRACES.flatMap((trace) => chunked(reading.traces[trace], MAX_IDS_PER_REQUEST).map((chunk) => ({ chunk, trace }))),
    ];
    progress.total = lookups.reduce((sum, { chunk }) => sum + chunk.length, 0);
    const counts = { listed: progress.total, added: 0, gone: 0, notYours: 0 };
    log.add('info', `Looking up ${progress.total} items of the Reddit data export.`);
    for (const { chunk, trace } of lookups) {
      importing.value = { ...progress };
      try {
        const answer = await api.lookupRedditItems(chunk, trace);
        if (timers.disposed) return;
        counts.added += join(account.id, answer.items);
        counts.gone += answer.gone.length;
        counts.notYours += answer.notYours.length;
        progress.looked += chunk.length;
      } catch (failure) {
        if (timers.disposed) return;
        return endImport({ tone: 'error', text: importFailureText(errorText(failure), progress, counts.added) });
      }
    }
    markReached(account.id, true);
    endImport({ tone: 'success', text: importOutcomeText(counts) });
  }

  function endImport(shown: ReachOutcome): void {
    batch(() => {
      importing.value = null;
      outcome.value = shown;
      log.add(shown.tone, shown.text);
    });
  }

  return {
    limitedAccounts,
    sweep,
    importing,
    outcome,
    target,
    sweepRunning,
    busy,
    heldCount,
    /** The limit note shows for the selected account when its last load ended at the limit. */
    noteShown: computed(() => {
      const account = target.value;
      return account !== null && limitedAccounts.value.has(account.id);
    }),
    reached: computed(() => target.value !== null && reachedAccounts.value.has(target.value.id)),
    startSweep,
    cancelSweep,
    importExport,
    /** What a plain load of the account keeps of the items shown before it. */
    keptOnReload(accountId: string, shown: readonly ContentItem[], loaded: readonly ContentItem[]): ContentItem[] {
      const ids = foundDeeper.get(accountId);
      return ids ? keptFromDeeper(shown, loaded, ids) : [];
    },
    /** Notes how the account's plain load ended, once its items are in place. */
    noteListing(accountId: string, limitReached: boolean): void {
      limitedAccounts.value = withMember(limitedAccounts.value, accountId, limitReached);
      const ids = foundDeeper.get(accountId);
      markReached(accountId, workspace.items.value.some((shown) => ids?.has(shown.id) && !shown.deleted));
      if (limitReached) void followRunning(accountId);
    },
  };
}

/** The set with or without the member; the same set when nothing changes, so nothing redraws. */
function withMember(set: ReadonlySet<string>, member: string, present: boolean): ReadonlySet<string> {
  if (set.has(member) === present) return set;
  const next = new Set(set);
  if (present) next.add(member);
  else next.delete(member);
  return next;
}
