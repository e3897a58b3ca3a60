/** The accounts the interface knows: a table for Home, cards for the Accounts page. */
import { CircleCheck, RefreshCw } from 'lucide-preact';
import { useId } from 'preact/hooks';
import { formatDate } from '../core/dates';
import { serviceLabels } from '../core/text';
import { useAccounts, useServiceReach } from '../store/context';
import { NO_ACCOUNT_YET_TEXT } from '../words/connectionPanel';
import { AvatarTile, PanelHeader, StatusPill, TableScroll } from './parts';

export function ConnectedAccountsTable() {
  const accounts = useAccounts();
  // Without the service no account is known, which is not the same as none.
  const serviceUnanswered = useServiceReach().unanswered.value;
  const titleId = useId();
  return (
    <section class="panel" aria-labelledby={titleId}>
      <PanelHeader titleId={titleId} level="h1" title="Connected accounts" text="Keep connected accounts visible before running cleanup.">
        <button type="button" class="button button--ghost" onClick={accounts.manageAccounts}>
          <RefreshCw size={16} />
          Find accounts
        </button>
      </PanelHeader>
      <TableScroll label="Connected accounts table">
        <table class="data-table">
          <thead>
            <tr>
              <th scope="col">Account</th>
              <th scope="col">Service</th>
              <th scope="col">Status</th>
              <th scope="col">Archived</th>
              <th scope="col">Deleted</th>
              <th scope="col">Last run</th>
            </tr>
          </thead>
          <tbody>
            {accounts.visibleAccounts.value.length === 0 && !serviceUnanswered && (
              <tr>
                <td colSpan={6} class="data-table-empty">
                  {NO_ACCOUNT_YET_TEXT}
                </td>
              </tr>
            )}
            {accounts.visibleAccounts.value.map((account) => (
              <tr key={account.id}>
                <td>
                  <div class="account-cell">
                    <AvatarTile account={account} />
                    <span class="account-cell-names">
                      <strong>{account.displayName}</strong>
                      <small>{account.username}</small>
                    </span>
                  </div>
                </td>
                <td>{serviceLabels[account.service]}</td>
                <td>
                  <StatusPill status={account.status} />
                </td>
                <td>{account.archivedCount}</td>
                <td>{account.deletedCount}</td>
                <td>{formatDate(account.lastRunAt)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </TableScroll>
    </section>
  );
}

export function AccountCards() {
  const accounts = useAccounts();
  const titleId = useId();
  return (
    <section class="panel" aria-labelledby={titleId}>
      <PanelHeader titleId={titleId} title="Connected accounts" text="Accounts already available for cleanup." />
      <ul class="account-cards" role="list">
        {accounts.visibleAccounts.value.map((account) => {
          const connected = account.status === 'connected';
          return (
            <li key={account.id} class={connected ? 'account-card account-card--connected' : 'account-card'}>
              <div class="account-card-top">
                <AvatarTile account={account} />
                <StatusPill status={account.status} />
              </div>
              {connected && (
                <span class="account-card-connected">
                  <CircleCheck size={14} />
                  Connected account
                </span>
              )}
              <h3 class="account-card-name">{account.displayName}</h3>
              <span class="account-card-service">{serviceLabels[account.service]}</span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
