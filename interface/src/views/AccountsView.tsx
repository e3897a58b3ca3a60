/** The Accounts page: where Reddit is signed in, and the accounts already available. */
import { ACCOUNT_CONNECTIONS_ID } from '../store/accounts';
import { useAccounts } from '../store/context';
import { accountsTitle } from '../words/connectionPanel';
import { AccountCards } from './ConnectedAccounts';
import { ConnectionPanel } from './ConnectionPanel';

export function AccountsView() {
  const connected = useAccounts().visibleAccounts.value.some((account) => account.status === 'connected');
  return (
    <div class="page accounts-page">
      <section id={ACCOUNT_CONNECTIONS_ID} class="page-header" aria-labelledby="account-connections-title">
        <h1 id="account-connections-title" class="page-title">
          {accountsTitle(connected)}
        </h1>
        <p class="page-text">Log in to Reddit, then load the posts and comments you want to review.</p>
      </section>
      <div class="connection-grid connection-grid--accounts">
        <ConnectionPanel />
      </div>
      <AccountCards />
    </div>
  );
}
