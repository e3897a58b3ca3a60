/** What the Reddit connection panel shows, decided by the connection flags alone. */
import type { RedditStatus } from '../service/api';

export interface ConnectionFlags {
  status: RedditStatus | null;
  loading: boolean;
  localBrowserOpening: boolean;
  localBrowserWaiting: boolean;
  authenticatorOpen: boolean;
  error: string | null;
}

export type ConnectionPill = 'connected' | 'checking' | 'sign in';

export interface ConnectionPanelTexts {
  connected: boolean;
  busy: boolean;
  /** The account name shown when connected; empty when the service gave none. */
  accountName: string;
  subtitle: string;
  pill: ConnectionPill;
  pillStatus: 'connected' | 'needs-auth';
  primaryLabel: string;
  /** The connection message, only while it can be acted on. */
  warning: string | null;
  processingMessage: string | null;
  /** Whether the confirmation row has an account to show. */
  showsAccount: boolean;
}

function processingMessage(flags: ConnectionFlags): string | null {
  if (flags.authenticatorOpen) return 'Waiting for Reddit sign-in.';
  if (flags.localBrowserOpening) return 'Opening Reddit sign-in.';
  if (flags.localBrowserWaiting) return 'Checking Reddit sign-in.';
  return null;
}

export function connectionPanelTexts(flags: ConnectionFlags): ConnectionPanelTexts {
  const connected = flags.status?.connected === true;
  const busy = flags.loading || flags.localBrowserOpening || flags.localBrowserWaiting || flags.authenticatorOpen;
  const accountName = flags.status?.username || flags.status?.account?.username || '';
  return {
    connected,
    busy,
    accountName,
    subtitle: connected ? `Connected as u/${accountName}.` : 'Sign in to Reddit, then return here.',
    pill: connected ? 'connected' : busy ? 'checking' : 'sign in',
    pillStatus: connected ? 'connected' : 'needs-auth',
    primaryLabel: connected
      ? flags.loading
        ? 'Loading history'
        : 'Load Reddit history'
      : busy
        ? 'Checking Reddit'
        : 'Sign in to Reddit',
    warning: flags.error && !connected && !busy ? flags.error : null,
    processingMessage: processingMessage(flags),
    showsAccount: connected && !!flags.status?.account,
  };
}
