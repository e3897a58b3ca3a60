/** The application root: every piece of state that outlives a view, and the start-up sequence. */
import { effect, untracked } from '@preact/signals';
import { createAbout } from './about';
import { createAccounts } from './accounts';
import { createActivityLog } from './activityLog';
import { createCleanupInputs } from './cleanupInputs';
import { createConnection } from './connection';
import { createContentLoading } from './contentLoading';
import { createHistoryReach } from './historyReach';
import { createKeepRules } from './keepRules';
import { entrySources, type AppEnvironment } from './appEnvironment';
import { createLastRun } from './lastRun';
import { createLocalHistory } from './localHistory';
import { createNavigation, isViewId } from './navigation';
import { createRedditAppForm } from './redditApp';
import { createRedditRecheck } from './redditRecheck';
import { createRunControl } from './runControl';
import { createRunState } from './runState';
import { createSavedCopies } from './savedCopies';
import { createScheduledCleanup } from './scheduledCleanup';
import { createServiceReach } from './serviceReach';
import { createSignedInHistory } from './signedInHistory';
import { createTimerSet } from './timerSet';
import { createUnfinishedRuns } from './unfinishedRuns';
import { createWindowClosing } from './windowClosing';
import { createWorkspace } from './workspace';

export const STARTUP_REFRESH_DELAYS_MS = [750, 2_000, 5_000] as const;
export const ACCOUNTS_REFRESH_MS = 5_000;
/** How often a service that gave no answer is asked again. */
export const SERVICE_PROBE_MS = 5_000;

export type AppStore = ReturnType<typeof createAppStore>;

export function createAppStore(env: AppEnvironment) {
  const timers = createTimerSet(env.timers);
  const serviceReach = createServiceReach({ api: env.api });
  const log = createActivityLog(entrySources(env));
  const navigation = createNavigation(env.desktop.startView);
  const workspace = createWorkspace(env.clock);
  const runState = createRunState();
  const accounts = createAccounts({ workspace, navigation, page: env.page, shownPausedRun: runState.shownPausedRun });
  const reach = createHistoryReach({ api: env.api, readExport: env.readExport, timers, log, workspace, accounts });
  const connection = createConnection({ api: env.api, clock: env.clock, timers, log, workspace, accounts });
  const loading = createContentLoading({
    api: env.api,
    clock: env.clock,
    timers,
    log,
    workspace,
    accounts,
    navigation,
    reach,
    connection,
    runState,
  });
  const signedInHistory = createSignedInHistory({ connection, loading, log });
  const history = createLocalHistory({ api: env.api, storage: env.storage, log, reach: serviceReach });
  const lastRun = createLastRun({ api: env.api, log });
  const runControl = createRunControl({
    api: env.api,
    clock: env.clock,
    timers,
    random: env.random,
    storage: env.storage,
    pieces: env.pieces,
    log,
    workspace,
    accounts,
    connection,
    state: runState,
    history,
    lastRun,
    desktop: env.desktop,
  });
  const keepRules = createKeepRules({ api: env.api, timers, log, workspace, accounts, runControl });
  const windowClosing = createWindowClosing({ desktop: env.desktop, runControl, timers });
  const about = createAbout({ desktop: env.desktop });
  const scheduledCleanup = createScheduledCleanup({ api: env.api, log });
  const unfinishedRuns = createUnfinishedRuns({ api: env.api, log });
  const savedCopies = createSavedCopies({ api: env.api, timers, log, navigation, history, page: env.page });
  const recheck = createRedditRecheck({
    api: env.api,
    clock: env.clock,
    timers,
    storage: env.storage,
    log,
    accounts,
    workspace,
    navigation,
    runControl,
  });

  const disposers: (() => void)[] = [];
  let disposed = false;

  function refreshWhileOnAccounts(): () => void {
    return effect(() => {
      if (navigation.activeView.value !== 'accounts') return;
      let cancel = () => {};
      const tick = () => {
        void connection.refreshReddit(true);
        cancel = timers.after(ACCOUNTS_REFRESH_MS, tick);
      };
      // The refresh reads signals of its own; they must not restart this timer.
      untracked(tick);
      return () => cancel();
    });
  }

  /** Asks again while the service gives no answer; once it does, what failed meanwhile loads again. */
  function probeWhileUnanswered(): () => void {
    let wasUnanswered = false;
    return effect(() => {
      const unanswered = serviceReach.unanswered.value;
      const recovered = wasUnanswered && !unanswered;
      wasUnanswered = unanswered;
      if (recovered) untracked(() => history.loadFailed.value && void history.load());
      if (!unanswered) return;
      let cancel = () => {};
      const probe = () => {
        void connection.refreshReddit(true);
        cancel = timers.after(SERVICE_PROBE_MS, probe);
      };
      cancel = timers.after(SERVICE_PROBE_MS, probe);
      return () => cancel();
    });
  }

  /** A notification's click brings the window to the front on the view it names. */
  function showAskedViews(): () => void {
    return env.desktop.onShowView((view) => {
      if (isViewId(view)) navigation.changeView(view);
    });
  }

  function readStartQuery(): void {
    const query = new URLSearchParams(env.page.search());
    const outcome = query.get('reddit');
    if (outcome !== 'connected' && outcome !== 'error') return;
    navigation.changeView('accounts');
    if (outcome === 'connected') {
      log.add('success', 'Reddit connected.');
    } else {
      const message = query.get('message');
      connection.error.value = message || 'Reddit connection failed.';
      log.add('error', `Reddit connection failed: ${message || 'unknown error'}`);
    }
    env.page.dropQuery();
  }

  /** Runs held as the window's own (paused, or kept to be sent again) are not recorded as unfinished. */
  async function recordUnfinished(): Promise<void> {
    const paused = await runControl.heldRun;
    const held = [...(paused?.clientRunId ? [paused.clientRunId] : []), ...history.unrecordedRunIds()];
    if (await unfinishedRuns.record(held)) await history.load();
  }

  function startWithService(): void {
    disposers.push(loading.watch(), signedInHistory.watch());
    void connection.refreshReddit(true);
    for (const delay of STARTUP_REFRESH_DELAYS_MS) timers.after(delay, () => void connection.refreshReddit(true));
    readStartQuery();
    void history.load().then(() => history.resendUnrecorded()).then(recordUnfinished);
    void scheduledCleanup.load();
    disposers.push(
      runControl.watch(),
      keepRules.watch(),
      windowClosing.watch(),
      savedCopies.watch(),
      refreshWhileOnAccounts(),
      probeWhileUnanswered(),
      showAskedViews(),
    );
  }

  return {
    clock: env.clock,
    desktop: env.desktop,
    log,
    navigation,
    workspace,
    accounts,
    connection,
    signedInHistory,
    redditApp: createRedditAppForm({ api: env.api, timers, log, page: env.page, desktop: env.desktop, connection }),
    loading,
    reach,
    history,
    runControl,
    lastRun,
    keepRules,
    windowClosing,
    about,
    recheck,
    serviceReach,
    scheduledCleanup,
    unfinishedRuns,
    savedCopies,
    cleanup: createCleanupInputs({ workspace, accounts, connection, runControl, loading, keepRules, serviceReach }),
    /** Called once, right after the first display; the work begins once the service may be asked. */
    start(): void {
      void env.serviceStarted().then(() => {
        if (!disposed) startWithService();
      });
    },
    dispose(): void {
      disposed = true;
      timers.dispose();
      serviceReach.dispose();
      disposers.splice(0).forEach((dispose) => dispose());
    },
  };
}
