/** The Accounts page: where Reddit is signed in, and the accounts already available. */
import { ACCOUNT_CONNECTIONS_ID } from '../store/accounts';
import { AccountCards } from './ConnectedAccounts';
import { ConnectionPanel } from './ConnectionPanel';

export function AccountsView() {
  return (
    <div class="page accounts-page">
      <section id={ACCOUNT_CONNECTIONS_ID} class="page-header" aria-labelledby="account-connections-title">
        <h1 id="account-connections-title" class="page-title">
          Add account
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
