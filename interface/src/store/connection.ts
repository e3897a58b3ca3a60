/** What is connected on Reddit, and the operations that sign in, wait, refresh and disconnect. */
import { batch, signal } from '@preact/signals';
import { isLiveRedditId } from '../core/accountIdentity';
import { endedSignIn, sessionName, type ApiClient, type LocalBrowserSession, type LocalBrowserStatus, type RedditConfig, type RedditStatus } from '../service/api';
import { errorText, isUnanswered } from '../service/request';
import { APP_REFUSED_TEXT } from '../words/redditApp';
import type { ServiceAccount } from '../core/types';
import { withRunCounts, type Accounts } from './accounts';
import type { ActivityLog } from './activityLog';
import type { TimerSet } from './timerSet';
import type { Workspace } from './workspace';

export const SIGN_IN_WAIT_LIMIT_MS = 120_000;
export const SIGN_IN_WAIT_STEP_MS = 1_200;
// Reddit shows an error about the app inside the sign-in window, where Veldane cannot see it.
export const STOPPED_WAITING_TEXT =
  'Veldane stopped waiting for Reddit sign-in after two minutes. Open Reddit sign-in again. If Reddit showed an error about the app, check its client id.';

interface ConnectionDeps {
  api: ApiClient;
  clock: { now(): number };
  timers: TimerSet;
  log: ActivityLog;
  workspace: Workspace;
  accounts: Accounts;
}

export type Connection = ReturnType<typeof createConnection>;

type WaitFlag = 'authenticatorOpen' | 'localBrowserWaiting';

export function createConnection({ api, clock, timers, log, workspace, accounts }: ConnectionDeps) {
  const state = {
    redditConfig: signal<RedditConfig | null>(null),
    redditStatus: signal<RedditStatus | null>(null),
    localBrowserStatus: signal<LocalBrowserStatus | null>(null),
    loading: signal(false),
    error: signal<string | null>(null),
    authenticatorOpen: signal(false),
    localBrowserOpening: signal(false),
    localBrowserWaiting: signal(false),
    /** The sign-in a wait saw last; the store loads its history. */
    lastSignIn: signal<{ accountId: string } | null>(null),
    /** Whether the first look at how Reddit stands has ended, answered or not: until then nothing says whether an account is connected. */
    firstLookDone: signal(false),
  };
  const { loading, error } = state;
  /** The message the last failed refresh showed; a quiet refresh clears no other message. */
  let refreshFailureText: string | null = null;

  function setLiveAccount(account: ServiceAccount): void {
    const earlier = accounts.accounts.value.find((other) => other.id === account.id);
    accounts.accounts.value = [withRunCounts(account, earlier), ...accounts.accounts.value.filter((other) => !isLiveRedditId(other.id))];
  }

  function forgetLiveReddit(): void {
    batch(() => {
      accounts.accounts.value = accounts.accounts.value.filter((account) => !isLiveRedditId(account.id));
      workspace.items.value = workspace.items.value.filter((item) => !isLiveRedditId(item.accountId));
      workspace.loadedAccountIds.value = new Set();
      if (isLiveRedditId(workspace.job.value.filters.accountId)) workspace.updateFilters({ accountId: '' });
    });
  }

  /** What a sign-out leaves: no live account, items or load attempts; a job on it starts afresh. */
  function forgetSignIn(): void {
    batch(() => {
      const jobWasLive = isLiveRedditId(workspace.job.value.filters.accountId);
      forgetLiveReddit();
      if (jobWasLive) workspace.resetJob();
    });
  }

  async function refreshReddit(quiet = true): Promise<void> {
    if (!quiet) loading.value = true;
    // A message the user has not had time to read (a failed sign-in, a load cut short) stays
    // through the quiet refreshes that run every few seconds; a refresh's own failure does not.
    if (!quiet || error.value === refreshFailureText) error.value = null;
    try {
      const [config, status, browser] = await Promise.all([
        api.fetchRedditConfig(),
        api.fetchRedditStatus(),
        api.fetchLocalBrowserStatus(),
      ]);
      batch(() => {
        state.redditConfig.value = config;
        state.redditStatus.value = status;
        state.localBrowserStatus.value = browser;
        const account = status.account;
        if (!account) return forgetLiveReddit();
        setLiveAccount(account);
        const { service, accountId, contentType } = workspace.job.value.filters;
        if (service === 'reddit' && !accountId) {
          workspace.updateFilters({ accountId: account.id, contentType: contentType === 'message' ? 'all' : contentType });
        }
      });
    } catch (failure) {
      // No answer at all is the frame's one notice; what was shown stays as it was.
      if (isUnanswered(failure)) return;
      batch(() => {
        refreshFailureText = errorText(failure, 'Unable to reach Veldane API.');
        error.value = refreshFailureText;
        state.redditConfig.value = null;
        state.redditStatus.value = null;
        state.localBrowserStatus.value = null;
      });
    } finally {
      batch(() => {
        if (!quiet) loading.value = false;
        state.firstLookDone.value = true;
      });
    }
  }

  function applyRedditSession(session: LocalBrowserSession): LocalBrowserSession {
    void refreshReddit(true);
    const account = session.account;
    if (account) {
      setLiveAccount(account);
      const { contentType } = workspace.job.value.filters;
      workspace.updateFilters({ service: 'reddit', accountId: account.id, contentType: contentType === 'message' ? 'all' : contentType });
    }
    return session;
  }

  async function checkLocalSession(): Promise<LocalBrowserSession> {
    const session = await api.fetchLocalBrowserSession();
    if (!(session.connected && session.account)) {
      void refreshReddit(true);
      return session;
    }
    return applyRedditSession(session);
  }

  interface WaitStep {
    signedIn: ServiceAccount | null;
    name: string;
    message?: string;
    refused?: boolean;
    /** The sign-in ended without a connection, for this reason: no wait can end well after that. */
    ended?: string;
  }

  /** Whether Reddit refused the app on this sign-in: no wait can end well after that. */
  async function appRefused(): Promise<boolean> {
    const config = await api.fetchRedditConfig();
    state.redditConfig.value = config;
    return config.appRefused === true;
  }

  const waits: Record<WaitFlag, { check(): Promise<WaitStep>; gaveUpLine: string }> = {
    authenticatorOpen: {
      async check() {
        // The sign-in's own end, when the service knows it; without an answer the wait goes on.
        const ended = api.fetchLocalBrowserSession().then(endedSignIn, () => undefined);
        const [status, refused, endedWith] = await Promise.all([api.fetchRedditStatus(), appRefused(), ended]);
        state.redditStatus.value = status;
        return { signedIn: status.account ?? null, name: sessionName(status), ...(refused && { refused }), ...(endedWith && { ended: endedWith }) };
      },
      gaveUpLine: 'Stopped waiting for the Reddit sign-in window after two minutes.',
    },
    localBrowserWaiting: {
      async check() {
        const [session, refused] = await Promise.all([checkLocalSession(), appRefused()]);
        const signedIn = session.connected && session.account ? session.account : null;
        const ended = endedSignIn(session);
        return { signedIn, name: sessionName(session), ...(session.message && { message: session.message }), ...(refused && { refused }), ...(ended && { ended }) };
      },
      gaveUpLine: 'Stopped waiting for the local Reddit sign-in window after two minutes.',
    },
  };

  async function waitForSignIn(flag: WaitFlag): Promise<void> {
    const wait = waits[flag];
    const waiting = state[flag];
    const startedAt = clock.now();
    const cancelled = () => !waiting.value || timers.disposed;
    const timedOut = () => clock.now() - startedAt >= SIGN_IN_WAIT_LIMIT_MS;
    for (;;) {
      try {
        const step = await wait.check();
        if (cancelled()) return;
        const account = step.signedIn;
        if (account) {
          batch(() => {
            waiting.value = false;
            error.value = null;
            log.add('success', `Reddit connected as u/${step.name}. Loading posts now.`);
            state.lastSignIn.value = { accountId: account.id };
          });
          return;
        }
        if (step.refused) {
          batch(() => {
            waiting.value = false;
            error.value = APP_REFUSED_TEXT;
            log.add('warning', APP_REFUSED_TEXT);
          });
          return;
        }
        if (step.ended) {
          const reason = step.ended;
          batch(() => {
            waiting.value = false;
            error.value = reason;
            log.add('warning', reason);
          });
          return;
        }
        if (step.message) error.value = step.message;
        if (timedOut()) {
          batch(() => {
            waiting.value = false;
            error.value = STOPPED_WAITING_TEXT;
            log.add('warning', wait.gaveUpLine);
          });
          return;
        }
      } catch (failure) {
        if (cancelled()) return;
        if (timedOut()) {
          const text = errorText(failure, 'Unable to finish Reddit sign-in.');
          batch(() => {
            waiting.value = false;
            error.value = text;
            log.add('warning', `Reddit sign-in did not finish: ${text}`);
          });
          return;
        }
      }
      if (!(await timers.sleep(SIGN_IN_WAIT_STEP_MS)) || cancelled()) return;
    }
  }

  async function openEmbeddedSignIn(): Promise<void> {
    error.value = null;
    state.authenticatorOpen.value = true;
    try {
      await api.startRedditSignIn();
    } catch (failure) {
      const text = errorText(failure, 'Unable to open Reddit sign-in.');
      batch(() => {
        state.authenticatorOpen.value = false;
        error.value = text;
        log.add('error', text);
      });
      return;
    }
    log.add('info', "Opened Veldane's Reddit sign-in window.");
    void waitForSignIn('authenticatorOpen');
  }

  async function openLocalBrowserSignIn(): Promise<void> {
    state.localBrowserOpening.value = true;
    error.value = null;
    try {
      const answer = await api.requestLocalBrowserLogin();
      state.localBrowserWaiting.value = true;
      void waitForSignIn('localBrowserWaiting');
      void refreshReddit(true);
      error.value = 'Finish Reddit sign-in in the Veldane browser window. Veldane will detect it automatically.';
      log.add(
        'success',
        answer.loginMode === 'trusted-browser'
          ? `Opened Reddit in ${answer.browser || 'your browser'}.`
          : answer.reused
            ? 'Opened the existing Reddit sign-in window.'
            : 'Opened a Reddit sign-in window.',
      );
    } catch (failure) {
      const text = errorText(failure, 'Unable to open local Reddit login.');
      error.value = text;
      log.add('error', text);
    } finally {
      state.localBrowserOpening.value = false;
    }
  }

  function loginReady(): boolean {
    const config = state.redditConfig.value;
    return (config?.loginReady ?? config?.configured) === true;
  }

  return {
    ...state,
    refreshReddit,
    forgetSignIn,
    checkLocalSession,
    applyRedditSession,
    startConnection(): Promise<void> {
      const browserAvailable = state.localBrowserStatus.value?.available === true;
      return browserAvailable || !loginReady() ? openLocalBrowserSignIn() : openEmbeddedSignIn();
    },
    async disconnectReddit(): Promise<void> {
      batch(() => {
        loading.value = true;
        error.value = null;
        state.authenticatorOpen.value = false;
      });
      try {
        await api.postRedditDisconnect();
        forgetSignIn();
        void refreshReddit(true);
        log.add('info', 'Disconnected Reddit.');
      } catch (failure) {
        const text = errorText(failure, 'Unable to disconnect Reddit.');
        error.value = text;
        log.add('error', text);
      } finally {
        loading.value = false;
      }
    },
  };
}
