/** Loading an account's Reddit history into the page, by request and by itself on Clean Up. */
import { batch, computed, effect, signal, untracked } from '@preact/signals';
import { isLiveRedditId } from '../core/accountIdentity';
import type { ApiClient } from '../service/api';
import { listRedditItems, listRedditTraces } from '../service/connectors';
import { tracesOf, type Trace } from '../core/traces';
import type { Clock } from '../core/environment';
import { countByType, typeBreakdown } from '../words/format';
import { pluralize } from '../core/text';
import { answeredFailure, errorText, isPassingFailure, isUnanswered } from '../service/request';
import { historyWaitText, LOAD_FAILED_TEXT } from '../words/cleanUp';
import { runStatusFlags } from '../words/runStatus';
import type { ContentItem, ServiceAccount } from '../core/types';
import { withRunCounts, type Accounts } from './accounts';
import type { ActivityLog } from './activityLog';
import type { Connection } from './connection';
import type { HistoryReach } from './historyReach';
import type { Navigation } from './navigation';
import type { RunState } from './runState';
import type { TimerSet } from './timerSet';
import type { Workspace } from './workspace';

export const AUTO_LOAD_RETRY_MS = 10_000;
/** Reddit's wait when neither the refusal nor the service's view of the allowance gives one. */
export const RATE_LIMIT_WAIT_MS = 60_000;
// The service starts nothing until a moment after the allowance renews.
const RESET_SLACK_MS = 1_500;

/** The last load of an account's history failed; the page says why and, where waiting helps, when it tries again. */
export interface LoadFailure {
  accountId: string;
  text: string;
  /** No answer came from the service at all: the frame says so, not the list. */
  unanswered: boolean;
}
export const UNIDENTIFIED_ACCOUNT_TEXT = 'Veldane loaded Reddit items but could not identify the Reddit account.';

interface LoadingDeps {
  api: ApiClient;
  clock: Clock;
  timers: TimerSet;
  log: ActivityLog;
  workspace: Workspace;
  accounts: Accounts;
  navigation: Navigation;
  reach: HistoryReach;
  connection: Connection;
  runState: RunState;
}

export interface LoadOptions {
  switchView?: boolean;
}

export type ContentLoading = ReturnType<typeof createContentLoading>;

export function createContentLoading(deps: LoadingDeps) {
  const { api, clock, timers, log, workspace, accounts, navigation, reach, connection, runState } = deps;
  const tried = new Set<string>();
  const inFlight = new Set<string>();
  const retries = new Map<string, () => void>();
  const failure = signal<LoadFailure | null>(null);
  // The traces of each account loaded or being loaded; loaded when first chosen.
  const tracesAsked = new Set<string>();
  const askedKey = (accountId: string, trace: Trace) => `${accountId} ${trace}`;
  const tracesInFlight = signal(0);

  function showLoadFailure(failed: unknown): void {
    const text = errorText(failed, LOAD_FAILED_TEXT);
    connection.error.value = text;
    log.add('error', text);
  }

  function cancelRetry(accountId: string): void {
    retries.get(accountId)?.();
    retries.delete(accountId);
  }

  /** How long to wait before trying again, or null when trying again will not help. */
  async function waitBefore(failed: unknown): Promise<number | null> {
    if (!isPassingFailure(failed)) return null;
    const answered = answeredFailure(failed);
    if (answered?.code !== 'rate_limited') return AUTO_LOAD_RETRY_MS;
    if (answered.retryAfterSeconds !== undefined) return answered.retryAfterSeconds * 1000;
    // The service paces Reddit's allowance and knows when it renews.
    const resetAt = await api.fetchRedditStatus().then(
      ({ rateLimit }) => (rateLimit?.remaining === 0 && rateLimit.resetAt ? Date.parse(rateLimit.resetAt) : NaN),
      () => NaN,
    );
    return Number.isFinite(resetAt) && resetAt > clock.now() ? resetAt - clock.now() + RESET_SLACK_MS : RATE_LIMIT_WAIT_MS;
  }

  async function noteFailure(accountId: string, failed: unknown): Promise<void> {
    const waitMs = await waitBefore(failed);
    const rateLimited = answeredFailure(failed)?.code === 'rate_limited' && waitMs !== null;
    failure.value = {
      accountId,
      text: rateLimited ? historyWaitText(waitMs) : errorText(failed, LOAD_FAILED_TEXT),
      unanswered: isUnanswered(failed),
    };
    if (waitMs === null || timers.disposed) return;
    cancelRetry(accountId);
    retries.set(accountId, timers.after(waitMs, () => {
      retries.delete(accountId);
      void retryLoad(accountId);
    }));
  }

  /** Tries a failed load again, unless the account has changed or another load runs. */
  async function retryLoad(accountId: string): Promise<void> {
    const account = accounts.selectedAccount.value;
    if (account?.id !== accountId || failure.value?.accountId !== accountId) return;
    if (connection.loading.value || inFlight.has(accountId)) return;
    await loadByItself(accountId);
  }

  async function loadRedditItems(
    accountId: string,
    { switchView = true }: LoadOptions = {},
  ): Promise<{ account: ServiceAccount; items: ContentItem[] }> {
    cancelRetry(accountId);
    let listing: Awaited<ReturnType<typeof listRedditItems>>;
    try {
      listing = await listRedditItems(api, { service: 'reddit', accountId, contentType: 'all', from: '', to: '' });
    } catch (failed) {
      await noteFailure(accountId, failed);
      throw failed;
    }
    failure.value = null;
    const account = listing.account;
    if (!account) throw new Error(UNIDENTIFIED_ACCOUNT_TEXT);
    const loaded = listing.items;
    batch(() => {
      const shown = workspace.items.value;
      const kept = reach.keptOnReload(account.id, shown, loaded);
      // Votes, saves and hides come from listings of their own and stay through a reload of the rest.
      workspace.items.value = [...shown.filter((item) => !isLiveRedditId(item.accountId) || item.trace), ...loaded, ...kept];
      workspace.loadedAccountIds.value = new Set([...workspace.loadedAccountIds.value, account.id]);
      const earlier = accounts.accounts.value.find((other) => other.id === account.id);
      accounts.accounts.value = [
        withRunCounts({ ...account, archivedCount: 0, deletedCount: 0 }, earlier),
        ...accounts.accounts.value.filter((other) => !isLiveRedditId(other.id)),
      ];
      // A reload or a refreshed sign-in never moves the person's filters or dates, and a job a
      // run holds (a paused one, found at start) stays as the run has it.
      const { filters } = workspace.job.value;
      const contentType = filters.contentType === 'message' ? 'all' : filters.contentType;
      if (!runStatusFlags(runState.runStatus.value).locked) {
        workspace.setJob({
          ...workspace.job.value,
          dryRun: true,
          filters: { ...filters, service: 'reddit', accountId: account.id, contentType },
        });
      }
      reach.noteListing(account.id, listing.limitReached === true);
      if (switchView) navigation.changeView('cleanup');
      const breakdown = typeBreakdown(countByType(loaded));
      log.add(
        loaded.length > 0 ? 'success' : 'warning',
        `Loaded ${loaded.length} Reddit items into the preview${breakdown ? ` (${breakdown})` : ''}.`,
      );
      // A listing cut short is worth saying: the user would otherwise think this is everything.
      if (listing.complete === false) {
        const reason = typeof listing.message === 'string' && listing.message ? listing.message : incompleteText(loaded);
        connection.error.value = reason;
        log.add('warning', reason);
      }
    });
    void connection.refreshReddit(true);
    return { account, items: loaded };
  }

  const contentLoading = computed(() => {
    const account = accounts.selectedAccount.value;
    if (navigation.activeView.value !== 'cleanup' || !account || !isLiveRedditId(account.id)) return false;
    return (connection.loading.value && !hasItemsOf(account.id)) || tracesInFlight.value > 0;
  });

  /** Listed by the service: a paused run's stand-in account has no sign-in to load a history with. */
  function signedIn(account: ServiceAccount): boolean {
    return account.status === 'connected' && accounts.accounts.value.some((listed) => listed.id === account.id);
  }

  function hasItemsOf(accountId: string): boolean {
    return workspace.items.value.some((item) => item.accountId === accountId && !item.trace);
  }

  /** The traces the chosen "What to include" holds that the selected account has not loaded. */
  function tracesDue(): { accountId: string; traces: Trace[] } | null {
    const account = accounts.selectedAccount.value;
    if (navigation.activeView.value !== 'cleanup' || !account || !isLiveRedditId(account.id) || !signedIn(account)) return null;
    const traces = tracesOf(workspace.job.value.filters.contentType).filter((trace) => !tracesAsked.has(askedKey(account.id, trace)));
    return traces.length > 0 ? { accountId: account.id, traces } : null;
  }

  async function loadTraces(accountId: string, traces: readonly Trace[]): Promise<void> {
    for (const trace of traces) tracesAsked.add(askedKey(accountId, trace));
    tracesInFlight.value += 1;
    try {
      const loaded = (await Promise.all(traces.map((trace) => listRedditTraces(api, trace)))).flat();
      const replaced = new Set<string>(traces);
      batch(() => {
        workspace.items.value = [
          ...workspace.items.value.filter((item) => !(item.accountId === accountId && item.trace && replaced.has(item.trace))),
          ...loaded,
        ];
        log.add('success', `Loaded ${pluralize(loaded.length, 'vote, saved or hidden item', 'votes, saved and hidden items')} into the preview.`);
      });
    } catch (failed) {
      for (const trace of traces) tracesAsked.delete(askedKey(accountId, trace));
      showLoadFailure(failed);
    } finally {
      tracesInFlight.value -= 1;
    }
  }

  function shouldLoadByItself(): ServiceAccount | null {
    const account = accounts.selectedAccount.value;
    const waiting = connection.authenticatorOpen.value || connection.localBrowserOpening.value || connection.localBrowserWaiting.value;
    if (navigation.activeView.value !== 'cleanup' || !account || !isLiveRedditId(account.id)) return null;
    if (!signedIn(account) || connection.loading.value || waiting) return null;
    if (hasItemsOf(account.id) || workspace.loadedAccountIds.value.has(account.id)) return null;
    if (tried.has(account.id) || inFlight.has(account.id)) return null;
    return account;
  }

  async function loadByItself(accountId: string): Promise<void> {
    tried.add(accountId);
    inFlight.add(accountId);
    batch(() => {
      connection.loading.value = true;
      connection.error.value = null;
      log.add('info', 'Loading Reddit history for the selected account.');
    });
    try {
      await loadRedditItems(accountId, { switchView: false });
    } catch (failed) {
      showLoadFailure(failed);
    } finally {
      inFlight.delete(accountId);
      connection.loading.value = false;
    }
  }

  /** What a sign-out leaves: no load attempts, so signing in again loads afresh. */
  function forgetAttempts(): void {
    tried.clear();
    tracesAsked.clear();
    inFlight.clear();
    for (const cancel of retries.values()) cancel();
    retries.clear();
    failure.value = null;
  }
  const signedOut = computed(() => !accounts.accounts.value.some((account) => isLiveRedditId(account.id)));

  return {
    loadRedditItems,
    contentLoading,
    /** Why the selected account's history did not load the last time it was asked for. */
    loadFailure: computed(() => {
      const failed = failure.value;
      return failed && failed.accountId === accounts.selectedAccount.value?.id ? failed : null;
    }),
    /** Starts the automatic load whenever its conditions come to hold; returns its disposer. */
    watch(): () => void {
      const forgetOnSignOut = effect(() => {
        if (signedOut.value) untracked(forgetAttempts);
      });
      const loadByItselfWhenDue = effect(() => {
        const account = shouldLoadByItself();
        if (account) untracked(() => void loadByItself(account.id));
      });
      const loadTracesWhenChosen = effect(() => {
        const due = tracesDue();
        if (due) untracked(() => void loadTraces(due.accountId, due.traces));
      });
      return () => {
        forgetOnSignOut();
        loadByItselfWhenDue();
        loadTracesWhenChosen();
      };
    },
  };
}

function incompleteText(loaded: readonly ContentItem[]): string {
  return `Reddit sent only part of the history (${pluralize(loaded.length, 'item', 'items')}). Load again for the rest.`;
}
