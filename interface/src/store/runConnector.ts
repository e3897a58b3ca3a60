/** The connector a run of the window goes through, by the account it runs for. */
import { isLiveDiscordId, isLiveRedditId } from '../core/accountIdentity';
import type { ServiceConnector } from '../core/connector';
import type { Clock } from '../core/environment';
import { changesOf, type RunLeg } from '../core/runLeg';
import type { CleanupJob } from '../core/types';
import type { ApiClient } from '../service/api';
import { DiscordConnector, LiveRedditConnector, LocalRedditConnector } from '../service/connectors';
import type { Accounts } from './accounts';
import type { Workspace } from './workspace';

interface RunConnectorDeps {
  api: ApiClient;
  clock: Clock;
  accounts: Accounts;
  workspace: Workspace;
}

/**
 * Only a live account's connector acts on Reddit. The stand-in answers every change with
 * success, so it may serve a preview but never a real run. A leg's changes carry its run.
 */
export function chooseConnector({ api, clock, accounts, workspace }: RunConnectorDeps, job: CleanupJob, leg?: RunLeg): ServiceConnector | null {
  const ids = [job.filters.accountId, accounts.selectedAccount.value?.id ?? ''];
  if (ids.some(isLiveRedditId)) return new LiveRedditConnector(api, leg && changesOf(leg, 'window'));
  if (ids.some(isLiveDiscordId)) return new DiscordConnector('', api);
  return job.dryRun ? new LocalRedditConnector(accounts.accounts.value, workspace.items.value, clock) : null;
}
