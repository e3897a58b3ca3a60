/** The accounts the service reported, the merged list every view shows, and the job's account. */
import { computed, signal, type ReadonlySignal } from '@preact/signals';
import { accountHandle, accountIdentityKey, identityKey, mergeAccounts } from '../core/accountIdentity';
import { accountFromPausedRun } from '../service/pausedRun';
import type { PausedRun, ServiceAccount } from '../core/types';
import type { Navigation } from './navigation';
import type { PageEffects } from './appEnvironment';
import type { Workspace } from './workspace';

export const ACCOUNT_CONNECTIONS_ID = 'account-connections';

/**
 * The account as the service names it now, with the run the page has just added up: the
 * service counts a run once it is recorded, which may come after it answers.
 */
export function withRunCounts(account: ServiceAccount, earlier: ServiceAccount | undefined): ServiceAccount {
  if (!earlier) return account;
  const later = [account.lastRunAt, earlier.lastRunAt].filter((time): time is string => !!time).sort().at(-1);
  return {
    ...account,
    archivedCount: Math.max(account.archivedCount, earlier.archivedCount),
    deletedCount: Math.max(account.deletedCount, earlier.deletedCount),
    ...(later && { lastRunAt: later }),
  };
}

export type Accounts = ReturnType<typeof createAccounts>;

interface AccountsDeps {
  workspace: Workspace;
  navigation: Navigation;
  page: PageEffects;
  /** The paused run while one is shown: its account stays selectable before the service lists it. */
  shownPausedRun: ReadonlySignal<PausedRun | null>;
}

export function createAccounts({ workspace, navigation, page, shownPausedRun }: AccountsDeps) {
  const accounts = signal<ServiceAccount[]>([]);
  const visibleAccounts = computed(() => mergeAccounts(accounts.value).filter((account) => account.service === 'reddit'));
  const selectedAccount: ReadonlySignal<ServiceAccount | null> = computed(() => {
    const { service, accountId } = workspace.job.value.filters;
    const visible = visibleAccounts.value;
    const key = identityKey(service, accountHandle(accountId));
    const paused = shownPausedRun.value;
    return (
      accounts.value.find((account) => account.id === accountId) ??
      visible.find((account) => account.id === accountId) ??
      visible.find((account) => accountIdentityKey(account) === key) ??
      (paused ? accountFromPausedRun(workspace.job.value) : null)
    );
  });

  return {
    accounts,
    visibleAccounts,
    selectedAccount,
    selectAccount(id: string): void {
      const account =
        visibleAccounts.value.find((candidate) => candidate.id === id) ??
        accounts.value.find((candidate) => candidate.id === id);
      if (!account) return;
      // A plan held to items a check found belongs to the account it checked.
      const { itemIds: _held, ...filters } = workspace.job.value.filters;
      const { contentType } = filters;
      workspace.setJob({
        ...workspace.job.value,
        filters: {
          ...filters,
          service: account.service,
          accountId: account.id,
          contentType: account.service === 'discord' ? 'message' : contentType === 'message' ? 'all' : contentType,
        },
      });
    },
    manageAccounts(): void {
      navigation.changeView('accounts');
      page.nextFrame(() => page.scrollToTop(ACCOUNT_CONNECTIONS_ID));
    },
  };
}
