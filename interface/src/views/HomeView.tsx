/** Home: the account overview and the Reddit connection beside the work panel. */
import { ConnectedAccountsTable } from './ConnectedAccounts';
import { ConnectionPanel } from './ConnectionPanel';
import { RightRail } from './Frame';
import { ScheduledCleanupNotice } from './ScheduledCleanupNotice';
import { UnfinishedRunNotices } from './UnfinishedRunNotices';
import { WorkPanel } from './WorkPanel';

export function HomeView() {
  return (
    <div class="workspace workspace--home">
      <div class="main-column">
        <ScheduledCleanupNotice />
        <UnfinishedRunNotices />
        <ConnectedAccountsTable />
        <div class="connection-grid connection-grid--home">
          <ConnectionPanel />
        </div>
      </div>
      <RightRail>
        <WorkPanel />
      </RightRail>
    </div>
  );
}
