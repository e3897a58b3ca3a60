/** The Reddit connection panel, shown on Accounts and on Home with the same state and handlers. */
import { CircleCheck, Database, RefreshCw, UserRoundPlus } from 'lucide-preact';
import { useId } from 'preact/hooks';
import { connectionPanelTexts } from '../words/connectionPanel';
import { useConnection, useRedditApp, useSignedInHistory } from '../store/context';
import { PanelHeader, StatusPill, WarningNote } from './parts';
import { RedditAppForm } from './RedditAppForm';
import { Spinner } from './Spinner';

/** The connection panel's texts from the store's state, for every view that offers the sign-in. */
export function useConnectionPanelTexts() {
  const connection = useConnection();
  const app = useRedditApp();
  return connectionPanelTexts({
    status: connection.redditStatus.value,
    config: connection.redditConfig.value,
    changingApp: app.changing.value,
    loading: connection.loading.value,
    localBrowserOpening: connection.localBrowserOpening.value,
    localBrowserWaiting: connection.localBrowserWaiting.value,
    authenticatorOpen: connection.authenticatorOpen.value,
    error: connection.error.value,
  });
}

/** The sign-in's main button, named for where the sign-in is. */
export function SignInButton() {
  const connection = useConnection();
  const panel = useConnectionPanelTexts();
  return (
    <button type="button" class="button button--primary" disabled={panel.busy} onClick={() => void connection.startConnection()}>
      {panel.busy ? <Spinner size={16} /> : <UserRoundPlus size={16} />}
      {panel.primaryLabel}
    </button>
  );
}

export function ConnectionPanel() {
  const connection = useConnection();
  const app = useRedditApp();
  const signedInHistory = useSignedInHistory();
  const loading = connection.loading.value;
  const panel = useConnectionPanelTexts();
  const titleId = useId();
  const refresh = (
    <button type="button" class="button" disabled={loading} onClick={() => void signedInHistory.refreshConnection()}>
      <RefreshCw size={16} />
      Refresh
    </button>
  );

  return (
    <section class="panel connection-panel" aria-labelledby={titleId}>
      <PanelHeader titleId={titleId} title="Reddit" text={panel.subtitle}>
        <StatusPill status={panel.pillStatus} label={panel.pill} />
      </PanelHeader>
      <div class="panel-body connection-body">
        {panel.showsAccount && (
          <div class="note note--confirm">
            <CircleCheck size={18} />
            <span>
              <strong>Connected account</strong> u/{panel.accountName}
            </span>
          </div>
        )}
        {panel.accountNote && <WarningNote text={panel.accountNote} />}
        {!panel.connected && !panel.showsAppForm && (
          <div class="info-box" role="group" aria-label="Reddit connection steps">
            <UserRoundPlus size={18} />
            <span class="info-box-text">
              <strong>Sign in to Reddit.</strong>
              <span>After sign-in, load your Reddit history.</span>
            </span>
          </div>
        )}
        {panel.warning && <WarningNote text={panel.warning} />}
        {panel.processingMessage && (
          <div class="note note--processing" role="status" aria-live="polite">
            <div class="note-line">
              <Spinner size={17} />
              <span>{panel.processingMessage}</span>
            </div>
            <span class="processing-track" aria-hidden="true">
              <span class="processing-bar" />
            </span>
          </div>
        )}
        {panel.showsAppForm ? (
          <RedditAppForm />
        ) : (
          <div class="panel-actions">
            {panel.connected ? (
              <>
                <button type="button" class="button button--primary" disabled={loading} onClick={() => void signedInHistory.loadConnectedHistory()}>
                  {loading ? <Spinner size={16} /> : <Database size={16} />}
                  {panel.primaryLabel}
                </button>
                <button type="button" class="button" disabled={panel.busy} onClick={() => void connection.startConnection()}>
                  <UserRoundPlus size={16} />
                  Add another
                </button>
                <button type="button" class="button" disabled={loading} onClick={() => void connection.disconnectReddit()}>
                  Disconnect
                </button>
                {refresh}
              </>
            ) : (
              <>
                <SignInButton />
                {refresh}
              </>
            )}
          </div>
        )}
        {app.outcome.value && (
          <p class="field-hint app-outcome" role="status">
            {app.outcome.value}
          </p>
        )}
        {panel.offersAppChange && (
          <button type="button" class="button button--ghost app-change" disabled={panel.busy} onClick={() => app.open()}>
            Change Reddit app
          </button>
        )}
      </div>
    </section>
  );
}
