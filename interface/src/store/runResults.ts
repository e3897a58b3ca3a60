/** The loaded items and the account catch up with what a run changed and what Reddit confirmed of it. */
import { batch } from '@preact/signals';
import { isLiveRedditId } from '../core/accountIdentity';
import type { Settlement } from '../core/deleteConfirmation';
import type { Clock } from '../core/environment';
import type { CleanupJob, ContentItem, RunOutcome } from '../core/types';
import type { Accounts } from './accounts';
import type { Connection } from './connection';
import type { Workspace } from './workspace';

interface RunResultsDeps {
  clock: Clock;
  workspace: Workspace;
  accounts: Accounts;
  connection: Connection;
}

export type RunResults = ReturnType<typeof createRunResults>;

export function createRunResults({ clock, workspace, accounts, connection }: RunResultsDeps) {
  function replaceItems(changed: readonly ContentItem[]): void {
    if (changed.length === 0) return;
    const byId = new Map(changed.map((item) => [item.id, item]));
    workspace.items.value = workspace.items.value.map((item) => byId.get(item.id) ?? item);
  }

  function countFor(job: CleanupJob, add: { archived?: number; deleted: number; ranAt?: string }): void {
    accounts.accounts.value = accounts.accounts.value.map((account) =>
      account.id === job.filters.accountId
        ? {
            ...account,
            archivedCount: account.archivedCount + (add.archived ?? 0),
            deletedCount: account.deletedCount + add.deleted,
            ...(add.ranAt && { lastRunAt: add.ranAt }),
          }
        : account,
    );
  }

  return {
    /** A real run's items as it left them; a preview changes nothing. */
    applyOutcome(job: CleanupJob, outcome: RunOutcome): void {
      if (job.dryRun) return;
      batch(() => {
        replaceItems(outcome.mutatedItems);
        const { archived, deleted } = outcome.summary;
        countFor(job, { archived, deleted, ranAt: new Date(clock.now()).toISOString() });
      });
      const selected = accounts.selectedAccount.value;
      if (selected && isLiveRedditId(selected.id)) void connection.refreshReddit(true);
    },
    /** Replacements change no count of the account; their failures restore the loaded items. */
    takeSettlement(job: CleanupJob, settled: Settlement): void {
      if (settled.confirmed === 0 && settled.restored.length === 0) return;
      batch(() => {
        replaceItems(settled.restored);
        countFor(job, { deleted: settled.confirmed });
      });
    },
  };
}
