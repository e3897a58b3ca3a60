/** What the Clean Up panel shows of the job, the plan and the run, derived once for every view. */
import { batch, computed } from '@preact/signals';
import { noKeepRules, rulesOff } from '../core/keepRules';
import { blockedReason as blockedReasonOf, changesToSend } from '../core/planning';
import { runStatusFlags } from '../words/runStatus';
import { countByType } from '../words/format';
import { setMoreFilters } from '../words/moreFilters';
import type { Accounts } from './accounts';
import type { Connection } from './connection';
import type { ContentLoading } from './contentLoading';
import { holdsTraces } from '../core/traces';
import { TRACE_ACCESS_NEEDED } from '../words/traces';
import type { KeepRulesStore } from './keepRules';
import type { RunControl } from './runControl';
import type { ServiceReach } from './serviceReach';
import { PREVIEW_WAITS_FOR_SERVICE_TEXT } from '../words/serviceReach';
import type { Workspace } from './workspace';

interface CleanupInputsDeps {
  workspace: Workspace;
  accounts: Accounts;
  connection: Connection;
  runControl: RunControl;
  loading: ContentLoading;
  keepRules: KeepRulesStore;
  serviceReach: ServiceReach;
}

export type CleanupInputs = ReturnType<typeof createCleanupInputs>;

export function createCleanupInputs({ workspace, accounts, connection, runControl, loading, keepRules, serviceReach }: CleanupInputsDeps) {
  const flags = computed(() => runStatusFlags(runControl.runStatus.value));
  /** While paused, the panel is about what is left of the paused run, not what the filters match now. */
  const heldRun = computed(() => (flags.value.paused ? runControl.pausedRun.value : null));
  const planItems = computed(() => heldRun.value?.remainingItems ?? workspace.plan.value.items);
  const planCount = computed(() => planItems.value.length);
  // A sign-in made before Veldane asked to undo votes, saves and hides may read them, not undo them.
  const missingTraceAccess = () =>
    holdsTraces(workspace.job.value.filters.contentType) && connection.redditStatus.value?.canClearTraces === false ? TRACE_ACCESS_NEEDED : null;

  return {
    flags,
    planItems,
    planCount,
    planTypeCounts: computed(() => countByType(planItems.value)),
    /** While paused, what is left costs about one call an item. */
    estimatedApiCalls: computed(() => heldRun.value?.remainingItems.length ?? workspace.plan.value.estimatedApiCalls),
    /** The replacements, deletes and undone traces a real run of the plan would send. */
    changesToSend: computed(() => changesToSend(workspace.job.value, planItems.value)),
    warnings: computed<readonly string[]>(() => (flags.value.locked ? [] : workspace.plan.value.warnings)),
    /** Until the account's rules are in, a run could touch what they keep. */
    blockedReason: computed(() => {
      if (flags.value.locked) return null;
      const account = accounts.selectedAccount.value;
      // Without the service no account is known, which is not the same as none chosen.
      if (!account && serviceReach.unanswered.value) return PREVIEW_WAITS_FOR_SERVICE_TEXT;
      return blockedReasonOf(account, workspace.job.value) ?? missingTraceAccess() ?? keepRules.blockedReason.value;
    }),
    /** What the rules keep, with the reason of each. */
    kept: computed(() => workspace.plan.value.kept),
    pinned: computed<ReadonlySet<string>>(() => new Set(workspace.job.value.keep?.pinned ?? [])),
    /** A preview counts only for the plan it previewed. */
    previewRun: computed(() => {
      const preview = runControl.previewRun.value;
      return preview && preview.planKey === workspace.planKey.value ? preview : null;
    }),
    contentLoading: loading.contentLoading,
    /** The filters behind "More filters" that are set, in words. */
    moreFilters: computed(() => setMoreFilters(workspace.job.value.filters, workspace.job.value.keep)),
    /** Empties what "More filters" holds, keeping the dates, the type, the action and the pins. */
    clearMoreFilters(): void {
      const rules = workspace.job.value.keep ?? noKeepRules();
      batch(() => {
        workspace.updateFilters({ keyword: '', locationIncludes: '' });
        keepRules.change(rulesOff(rules));
      });
    },
  };
}
