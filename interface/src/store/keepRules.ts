/**
 * The person's keep rules: loaded from the service when an account is ready, held in the job
 * the plan is built from, and saved shortly after every change without a save button.
 */
import { batch, computed, effect, signal, untracked } from '@preact/signals';
import { accountKey } from '../core/contract';
import { noKeepRules, togglePin } from '../core/keepRules';
import { defaultReplacementText } from '../core/planning';
import { withPace } from '../core/pace';
import type { KeepRules, Pace } from '../core/types';
import type { ApiClient } from '../service/api';
import { errorText } from '../service/request';
import { runStatusFlags } from '../words/runStatus';
import type { Accounts } from './accounts';
import type { ActivityLog } from './activityLog';
import type { RunControl } from './runControl';
import type { TimerSet } from './timerSet';
import type { Workspace } from './workspace';

export const KEEP_RULES_SAVE_DELAY_MS = 500;
export const KEEP_RULES_LOADING = 'Loading your keep rules.';
export const KEEP_RULES_FAILED = 'Veldane could not load your keep rules, so nothing can run until they load.';

type LoadState = 'loading' | 'ready' | 'failed';

interface KeepRulesDeps {
  api: ApiClient;
  timers: TimerSet;
  log: ActivityLog;
  workspace: Workspace;
  accounts: Accounts;
  runControl: RunControl;
}

export type KeepRulesStore = ReturnType<typeof createKeepRules>;

export function createKeepRules({ api, timers, log, workspace, accounts, runControl }: KeepRulesDeps) {
  const loads = signal<ReadonlyMap<string, LoadState>>(new Map());
  /** The latest rules of every account seen, under its normal form, edits included. */
  const known = new Map<string, KeepRules>();
  const saveFailure = signal<string | null>(null);
  const pendingSaves = new Map<string, () => void>();
  let saving: Promise<void> = Promise.resolve();

  const locked = computed(() => runStatusFlags(runControl.runStatus.value).locked);
  /** Only a connected account has rules to load. */
  const selectedKey = computed(() => {
    const account = accounts.selectedAccount.value;
    return account && account.status === 'connected' ? accountKey(account.id) : null;
  });
  const loadState = computed(() => (selectedKey.value === null ? null : (loads.value.get(selectedKey.value) ?? 'loading')));

  function setLoad(key: string, state: LoadState): void {
    loads.value = new Map(loads.value).set(key, state);
  }

  /**
   * The job takes the account's rules and its replacement text, unless a paused run holds the
   * ones it was started with.
   */
  function adopt(key: string): void {
    const rules = known.get(key);
    if (!rules || locked.value || workspace.job.value.keep === rules) return;
    workspace.setJob(withPace({ ...workspace.job.value, keep: rules, replacementText: rules.replacementText ?? defaultReplacementText }, rules.pace));
  }

  async function load(key: string, accountId: string): Promise<void> {
    setLoad(key, 'loading');
    try {
      const rules = await api.fetchKeepRules(accountId);
      batch(() => {
        known.set(key, rules);
        setLoad(key, 'ready');
        if (selectedKey.value === key) adopt(key);
      });
    } catch (failure) {
      setLoad(key, 'failed');
      log.add('error', `Keep rules could not be loaded: ${errorText(failure)}`);
    }
  }

  /** Runs whenever the account, the account list (every refresh) or the run's lock changes. */
  function check(): void {
    const key = selectedKey.value;
    const account = accounts.selectedAccount.value;
    void accounts.accounts.value;
    void locked.value;
    if (key === null || !account) return;
    untracked(() => {
      const state = loads.value.get(key);
      if (state === 'ready') adopt(key);
      else if (state !== 'loading') void load(key, account.id);
    });
  }

  function save(key: string, accountId: string): void {
    pendingSaves.delete(key);
    const rules = known.get(key);
    if (!rules) return;
    // One save at a time, so an older set never lands after a newer one.
    saving = saving.then(async () => {
      try {
        await api.putKeepRules(accountId, rules);
        if (known.get(key) === rules) saveFailure.value = null;
      } catch (failure) {
        const message = `Your keep rules were not saved: ${errorText(failure)}`;
        saveFailure.value = message;
        log.add('warning', message);
      }
    });
  }

  function change(next: KeepRules): void {
    const account = accounts.selectedAccount.value;
    const key = selectedKey.value;
    if (!account || key === null || loadState.value !== 'ready' || locked.value) return;
    known.set(key, next);
    workspace.setJob(withPace({ ...workspace.job.value, keep: next, replacementText: next.replacementText ?? workspace.job.value.replacementText }, next.pace));
    pendingSaves.get(key)?.();
    pendingSaves.set(key, timers.after(KEEP_RULES_SAVE_DELAY_MS, () => save(key, account.id)));
  }

  return {
    /** "loading", "ready" or "failed" for the selected connected account; null without one. */
    loadState,
    saveFailure,
    /** The Keep fields and the row pins take edits only once the rules are in and no run holds the job. */
    editable: computed(() => loadState.value === 'ready' && !locked.value),
    /** Why a run cannot start yet because of the rules, or null. */
    blockedReason: computed(() => (loadState.value === 'loading' ? KEEP_RULES_LOADING : loadState.value === 'failed' ? KEEP_RULES_FAILED : null)),
    change,
    /** The job's replacement text, kept with the account's rules once they are in. */
    setReplacementText(replacementText: string): void {
      if (locked.value) return;
      workspace.setJob({ ...workspace.job.value, replacementText });
      if (loadState.value === 'ready') change({ ...(workspace.job.value.keep ?? noKeepRules()), replacementText });
    },
    /** The job's pace, kept with the account's rules once they are in. */
    setPace(pace: Pace | undefined): void {
      if (locked.value) return;
      workspace.setJob(withPace(workspace.job.value, pace));
      if (loadState.value === 'ready') change(withPace(workspace.job.value.keep ?? noKeepRules(), pace));
    },
    togglePin(itemId: string): void {
      change(togglePin(workspace.job.value.keep ?? noKeepRules(), itemId));
    },
    /** Settles every save already started; for tests and benches. */
    settled: () => saving,
    watch: (): (() => void) => effect(check),
  };
}
