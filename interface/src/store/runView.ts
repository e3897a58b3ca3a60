/** What the page shows of a run as it goes: its status, the live queue and the activity log's lines. */
import { batch, signal, type Signal } from '@preact/signals';
import type { LegPort } from '../core/cleanupRun';
import { pendingChanges, type Settlement } from '../core/deleteConfirmation';
import type { Clock } from '../core/environment';
import type { RunLeg } from '../core/runLeg';
import type { PausedRun, RetryReason, RunProgress } from '../core/types';
import { confirmingStatus, failedStatus, finishedStatus, pausedStatus, preparingStatus, runningStatus, savingStatus } from '../words/legStatus';
import { retryWaitText } from '../words/pace';
import { liveLabel, progressEntry, pushQueueEntry, runEntry, unconfirmedEntry } from '../words/runQueue';
import { idleStatus, type QueueItem, type RunStatus } from '../words/runStatus';
import type { Accounts } from './accounts';
import type { ActivityLog } from './activityLog';
import type { LocalHistory } from './localHistory';
import { createProgressPacer } from './progressPacer';
import type { RunResults } from './runResults';
import type { TimerSet } from './timerSet';

/** How often the wait Reddit asked for counts down in the status. */
const RETRY_TICK_MS = 1_000;

const isStepInsideItem = (event: RunProgress): boolean => event.phase === 'action' || event.phase === 'archive';

interface RunViewDeps {
  clock: Clock;
  timers: TimerSet;
  log: ActivityLog;
  accounts: Accounts;
  history: LocalHistory;
  results: RunResults;
  runStatus: Signal<RunStatus>;
  /** Sleeps; false once Pause or Stop cut it short. */
  rest(ms: number): Promise<boolean>;
}

export function createRunView({ clock, timers, log, accounts, history, results, runStatus, rest }: RunViewDeps) {
  const queueItems = signal<QueueItem[]>([]);
  const addEntry = (entry: QueueItem) => (queueItems.value = pushQueueEntry(queueItems.value, entry));
  const shown = createProgressPacer(clock, timers, (status, entries) =>
    batch(() => {
      runStatus.value = status;
      entries.forEach(addEntry);
    }),
  );

  function diagnose(level: 'info' | 'error', title: string, leg: RunLeg, details: Record<string, unknown>): void {
    const account = accounts.selectedAccount.value;
    const { job } = leg;
    const named = account ? `${account.displayName} (${account.id})` : job.filters.accountId;
    log.addDiagnostic(level, title, { jobId: job.id, action: job.action, account: named, filters: job.filters, ...details });
  }

  /** Counts down the wait Reddit asked for in the run status; false when Pause or Stop cut it short. */
  async function waitBeforeRetry(ms: number, reason: RetryReason): Promise<boolean> {
    shown.settle();
    const until = clock.now() + ms;
    const redditWait = retryWaitText(ms, reason);
    try {
      for (let left = ms; left > 0; left = until - clock.now()) {
        runStatus.value = { ...runStatus.value, message: retryWaitText(left, reason), redditWait };
        if (!(await rest(Math.min(left, RETRY_TICK_MS)))) return false;
      }
      return true;
    } finally {
      runStatus.value = { ...runStatus.value, redditWait: undefined };
    }
  }

  function showUnconfirmed(step: Settlement): void {
    batch(() => {
      log.addRunLines(step.lines);
      step.unconfirmed.map(unconfirmedEntry).forEach(addEntry);
    });
  }

  function showError(leg: RunLeg, message: string, now: number): void {
    batch(() => {
      runStatus.value = failedStatus(leg, message, now);
      addEntry(runEntry(`run-error-${now}`, 'Cleanup stopped', 'Run error', message));
      log.add('error', message);
    });
  }

  return {
    queueItems,
    settle: shown.settle,
    showUnconfirmed,
    showError,
    preparing(leg: RunLeg, resuming: boolean): void {
      runStatus.value = preparingStatus(leg, resuming);
      if (!resuming) queueItems.value = [];
      const title = resuming ? 'Cleanup resumed' : leg.mode === 'preview' ? 'Preview started' : 'Cleanup started';
      const { archiveFirst } = leg.job;
      diagnose('info', title, leg, { mode: leg.mode, itemCount: leg.total, remainingItems: leg.items.length, archiveFirst });
      log.add('info', resuming ? 'Resuming paused cleanup.' : 'Preparing cleanup plan.');
    },
    /** The parts of a leg's port that only show it. */
    port(leg: RunLeg): LegPort {
      const itemsById = new Map(leg.items.map((item) => [item.remoteId, item]));
      return {
        progress: (event) => {
          // The run is paused once its place is on disk, which the end of the leg says.
          if (event.phase === 'pause') return shown.settle();
          const label = event.itemId ? liveLabel(event, leg.job.action, leg.mode === 'preview') : event.message;
          const item = event.itemId ? (event.item ?? itemsById.get(event.itemId)) : undefined;
          shown.offer({
            status: () => runningStatus(leg, event, label, runStatus.value, clock.now()),
            entry: event.itemId ? progressEntry({ ...event, itemId: event.itemId }, label, item) : null,
            step: isStepInsideItem(event),
          });
        },
        waitBeforeRetry,
        itemsDone: (outcome) => {
          shown.settle();
          batch(() => {
            log.addRunLines(outcome.logs);
            history.addRunCopies(outcome.archiveRecords);
            results.applyOutcome(leg.job, outcome);
          });
        },
        confirming: (held) => {
          runStatus.value = confirmingStatus(leg, held);
        },
        givenUp: showUnconfirmed,
        settled: (settled) => results.takeSettlement(leg.job, settled),
        recording: (whole) => {
          runStatus.value = savingStatus(leg, whole);
        },
      };
    },
    stopped(): void {
      runStatus.value = idleStatus();
      queueItems.value = [];
      log.add('warning', "Cleanup stopped. Start a fresh run whenever you're ready.");
    },
    paused(leg: RunLeg, whole: PausedRun, reason: string | undefined): void {
      const left = whole.remainingItems.length;
      runStatus.value = pausedStatus(whole, leg.planKey, reason);
      log.add('warning', reason ?? `Cleanup paused with ${left} items left${left === 0 && pendingChanges(whole) > 0 ? ' and changes to confirm' : ''}.`);
    },
    finished(leg: RunLeg, whole: PausedRun, now: number): void {
      runStatus.value = finishedStatus(leg, whole, now);
      log.addDiagnostic('info', leg.mode === 'preview' ? 'Preview finished' : 'Cleanup finished', {
        summary: whole.summary,
        archiveRecords: whole.archiveRecords.length,
        mutatedItems: whole.mutatedItems.length,
        averageItemMs: runStatus.value.averageItemMs,
        estimatedRemainingMs: runStatus.value.estimatedRemainingMs,
      });
    },
    /** Without a checkpoint to go back to, the run ends in error. */
    interrupted(leg: RunLeg, checkpoint: PausedRun | null, message: string): void {
      const now = clock.now();
      if (!checkpoint) {
        showError(leg, message, now);
        return diagnose('error', 'Cleanup error', leg, { message });
      }
      const left = checkpoint.remainingItems.length;
      runStatus.value = pausedStatus(checkpoint, leg.planKey, `Interrupted. Resume from ${left} items left.`, new Date(now).toISOString());
      log.add('warning', `Cleanup interrupted and can resume: ${message}`);
      addEntry(runEntry(`run-interrupted-${now}`, 'Cleanup interrupted', `${left} items left`, message));
      const completed = checkpoint.completedItems.length;
      log.addDiagnostic('error', 'Cleanup interrupted with checkpoint', { message, completed, remaining: left, total: checkpoint.total });
    },
  };
}
