/** What the Reddit connection panel shows, decided by the connection flags alone. */
import type { RedditConfig, RedditStatus } from '../service/api';
import { APP_REFUSED_TEXT } from './redditApp';

export interface ConnectionFlags {
  status: RedditStatus | null;
  config: RedditConfig | null;
  /** The user opened the Reddit app form with "Change Reddit app". */
  changingApp: boolean;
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
  /** The service's word on a sign-in that lasts only until Veldane closes, and why. */
  accountNote: string | null;
  /** The Reddit app form instead of the sign-in: no app is configured, or the user is changing it. */
  showsAppForm: boolean;
  /** "Change Reddit app" is offered under the panel. */
  offersAppChange: boolean;
}

function processingMessage(flags: ConnectionFlags): string | null {
  if (flags.authenticatorOpen) return 'Waiting for Reddit sign-in.';
  if (flags.localBrowserOpening) return 'Opening Reddit sign-in.';
  if (flags.localBrowserWaiting) return 'Checking Reddit sign-in.';
  return null;
}

function primaryLabel(flags: ConnectionFlags, connected: boolean, busy: boolean, showsAppForm: boolean): string {
  if (showsAppForm) return 'Save';
  if (connected) return flags.loading ? 'Loading history' : 'Load Reddit history';
  return busy ? 'Checking Reddit' : 'Sign in to Reddit';
}

export function connectionPanelTexts(flags: ConnectionFlags): ConnectionPanelTexts {
  const connected = flags.status?.connected === true;
  const busy = flags.loading || flags.localBrowserOpening || flags.localBrowserWaiting || flags.authenticatorOpen;
  const accountName = flags.status?.username || flags.status?.account?.username || '';
  const showsAppForm = flags.changingApp || flags.config?.configured === false;
  // A refusal of the app is over once a sign-in went through.
  const message = flags.error || (flags.config?.appRefused && !connected ? APP_REFUSED_TEXT : null);
  return {
    connected,
    busy,
    accountName,
    subtitle: connected ? `Connected as u/${accountName}.` : 'Sign in to Reddit, then return here.',
    pill: connected ? 'connected' : busy ? 'checking' : 'sign in',
    pillStatus: connected ? 'connected' : 'needs-auth',
    primaryLabel: primaryLabel(flags, connected, busy, showsAppForm),
    // A refused load of a connected account's history is said here too, where Load is pressed again.
    warning: message && !busy ? message : null,
    processingMessage: processingMessage(flags),
    showsAccount: connected && !!flags.status?.account,
    accountNote: (connected && flags.status?.account?.note) || null,
    showsAppForm,
    offersAppChange: !showsAppForm && flags.config?.configured === true,
  };
}

/** Home's accounts table before any account is known. */
export const NO_ACCOUNT_YET_TEXT = 'No account connected yet.';

/** The Accounts page is for adding one until one is connected. */
export const accountsTitle = (connected: boolean): string => (connected ? 'Accounts' : 'Add account');

export const FIRST_STEP_TITLE = 'Connect your Reddit account';
export const FIRST_STEP_TEXT = 'Sign in to Reddit, and Veldane loads your posts and comments here to choose from.';
