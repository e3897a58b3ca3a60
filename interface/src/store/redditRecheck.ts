/**
 * "Check Reddit again": looks up every item the account's recorded runs deleted or replaced and
 * lists those Reddit shows again, so that they can be deleted or replaced once more.
 */
import { batch, computed, signal } from '@preact/signals';
import { isLiveRedditId, sameAccount } from '../core/accountIdentity';
import { chunked } from '../core/limits';
import { findBack, type BackItem, type ChangedItem } from '../core/recheck';
import type { CleanupAction, ContentItem } from '../core/types';
import type { ApiClient } from '../service/api';
import { readLastCheck, writeLastCheck, type LastCheck } from '../service/lastChecks';
import type { StorageSource } from '../service/pausedRun';
import { errorText } from '../service/request';
import { runStatusFlags } from '../words/runStatus';
import { cancelledText, checkedText, stoppedText, type RecheckEnding } from '../words/recheck';
import type { Clock } from '../core/environment';
import type { Accounts } from './accounts';
import type { ActivityLog } from './activityLog';
import type { Navigation } from './navigation';
import type { RunControl } from './runControl';
import type { TimerSet } from './timerSet';
import type { Workspace } from './workspace';

/** Ids per lookup: the service asks Reddit about this many at once, so each request is one call. */
export const RECHECK_IDS_PER_LOOKUP = 100;

interface RecheckDeps {
  api: ApiClient;
  clock: Clock;
  timers: TimerSet;
  storage: StorageSource;
  log: ActivityLog;
  accounts: Accounts;
  workspace: Workspace;
  navigation: Navigation;
  runControl: RunControl;
}

export interface RecheckProgress {
  done: number;
  total: number;
}

/** What the last check of this session found, for the account it checked. */
interface CheckResult {
  accountId: string;
  ending: RecheckEnding | null;
  back: BackItem[];
}

export type RedditRecheck = ReturnType<typeof createRedditRecheck>;

export function createRedditRecheck({ api, clock, timers, storage, log, accounts, workspace, navigation, runControl }: RecheckDeps) {
  const progress = signal<RecheckProgress | null>(null);
  const result = signal<CheckResult | null>(null);
  /** Bumped by every write, so the stored last check is read again. */
  const written = signal(0);
  /** Bumped by every start and cancel, so that an answer to an older check is dropped. */
  let generation = 0;

  /** The selected account, when it is a connected Reddit account Veldane can ask about. */
  const target = computed(() => {
    const account = accounts.selectedAccount.value;
    return account && isLiveRedditId(account.id) && account.status === 'connected' ? account : null;
  });
  const shown = computed(() => {
    const account = target.value;
    return account && result.value && sameAccount(result.value.accountId, account.id) ? result.value : null;
  });
  const lastCheck = computed<LastCheck | null>(() => {
    void written.value;
    const account = target.value;
    return account ? readLastCheck(account.id, storage) : null;
  });
  const backOf = (action: ChangedItem['action']) => computed(() => (shown.value?.back ?? []).filter((found) => found.change.action === action));
  const deletedBack = backOf('delete');
  const replacedBack = backOf('edit');

  function end(accountId: string, ending: RecheckEnding, back: BackItem[]): void {
    batch(() => {
      progress.value = null;
      result.value = { accountId, ending, back };
      log.add(ending.tone, ending.text);
    });
  }

  async function check(): Promise<void> {
    const account = target.value;
    if (!account || progress.value) return;
    const asked = ++generation;
    const back: BackItem[] = [];
    batch(() => {
      result.value = { accountId: account.id, ending: null, back };
      progress.value = { done: 0, total: 0 };
    });
    try {
      const changes = await api.fetchChangedItems(account.id);
      if (asked !== generation || timers.disposed) return;
      progress.value = { done: 0, total: changes.length };
      for (const part of chunked(changes, RECHECK_IDS_PER_LOOKUP)) {
        const answer = await api.lookupRedditItems(part.map((change) => change.id));
        if (asked !== generation || timers.disposed) return;
        back.push(...findBack(part, answer.items, account.id));
        batch(() => {
          progress.value = { done: (progress.value?.done ?? 0) + part.length, total: changes.length };
          result.value = { accountId: account.id, ending: null, back: [...back] };
        });
      }
      const kept = writeLastCheck(account.id, { checkedAt: new Date(clock.now()).toISOString(), back: back.length }, storage);
      if (!kept.ok) log.add('warning', `Veldane could not keep when this check ran: ${kept.error}`);
      written.value += 1;
      end(account.id, checkedText(changes.length, back.length), back);
    } catch (failure) {
      if (asked !== generation || timers.disposed) return;
      end(account.id, stoppedText(errorText(failure)), back);
    }
  }

  function cancel(): void {
    const running = progress.value;
    const checked = result.value;
    if (!running || !checked) return;
    generation += 1;
    end(checked.accountId, cancelledText(running.done), checked.back);
  }

  /**
   * Clean Up with exactly these items planned and the action chosen. They join the loaded items
   * as Reddit shows them now, over a loaded copy that a run marked deleted.
   */
  function loadAgain(found: readonly BackItem[], action: CleanupAction): void {
    const accountId = shown.value?.accountId;
    if (!accountId || found.length === 0 || runStatusFlags(runControl.runStatus.value).locked) return;
    const items: ContentItem[] = found.map(({ item }) => item);
    const job = workspace.job.value;
    const replacementText = action === 'edit' ? (found[0]?.change.replacementText ?? job.replacementText) : job.replacementText;
    batch(() => {
      workspace.items.value = [...withoutFound(workspace.items.value, items), ...items];
      workspace.setJob({
        ...job,
        action,
        replacementText,
        filters: { service: 'reddit', accountId, contentType: 'all', from: '', to: '', itemIds: items.map((item) => item.id) },
      });
      navigation.changeView('cleanup');
    });
  }

  return {
    target,
    progress,
    ending: computed(() => shown.value?.ending ?? null),
    back: computed(() => shown.value?.back ?? []),
    deletedBack,
    replacedBack,
    lastCheck,
    /** A run holds the Clean Up job while it works or is paused. */
    againLocked: computed(() => runStatusFlags(runControl.runStatus.value).locked),
    check,
    cancel,
    deleteAgain: () => loadAgain(deletedBack.value, 'delete'),
    replaceAgain: () => loadAgain(replacedBack.value, 'edit'),
    /** How many items the plan is held to, or null when it is not. */
    heldTo: computed(() => workspace.job.value.filters.itemIds?.length ?? null),
    showAll(): void {
      const { itemIds: _held, ...filters } = workspace.job.value.filters;
      workspace.setJob({ ...workspace.job.value, filters });
    },
  };
}

/** The items without the loaded copies of those found again. */
function withoutFound(items: readonly ContentItem[], found: readonly ContentItem[]): ContentItem[] {
  const ids = new Set(found.map((item) => item.id));
  return items.filter((item) => !ids.has(item.id));
}
