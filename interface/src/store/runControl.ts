/** Starting, pausing, resuming and stopping cleanups: the run's lifecycle and its four ends. */
import { batch, computed, effect, signal, untracked } from '@preact/signals';
import { isLiveDiscordId, isLiveRedditId } from '../core/accountIdentity';
import type { ServiceConnector } from '../core/connector';
import { createConfirmationWait, type RunFlags } from '../core/confirmationWait';
import { confirmingText, pendingChanges, unconfirmedNotice, type Settlement } from '../core/deleteConfirmation';
import type { Clock, KeyValueStorage } from '../core/environment';
import { runCleanup } from '../core/runner';
import type { CleanupJob, ContentItem, PausedRun, RunOutcome, RunProgress } from '../core/types';
import type { ApiClient } from '../service/api';
import { DiscordConnector, LiveRedditConnector, LocalRedditConnector } from '../service/connectors';
import { jobRunOf } from '../service/history';
import { accumulateSummary, type StorageResult } from '../service/pausedRun';
import { createPausedRunStore } from '../service/pausedRunStore';
import type { PieceStore } from '../service/pieceStore';
import { actionLabels, countByType, typeBreakdown } from '../words/format';
import { closingLine, confirmedChanges, stoppedRunLine } from '../words/lastRun';
import { retryWaitText } from '../words/pace';
import { idleStatus, type PreviewRun, type QueueItem, type RunStatus } from '../words/runStatus';
import type { Accounts } from './accounts';
import type { ActivityLog } from './activityLog';
import type { Connection } from './connection';
import type { LastRun } from './lastRun';
import type { LocalHistory } from './localHistory';
import type { RunState } from './runState';
import { createProgressPacer } from './progressPacer';
import { liveLabel, progressEntry, pushQueueEntry, runEntry, unconfirmedEntry } from '../words/runQueue';
import {
  changeCounts,
  checkpointRun,
  freshSegment,
  pausedPlanKey,
  pausedStatus,
  pausedText,
  resumedSegment,
  segmentActiveMs,
  segmentStatus,
  type Segment,
} from './runSegment';
import type { TimerSet } from './timerSet';
import type { Workspace } from './workspace';

const WORKING_PHASES: readonly RunStatus['phase'][] = ['planning', 'running', 'saving'];
export const isWorking = (status: RunStatus): boolean => WORKING_PHASES.includes(status.phase);

/** How often the wait Reddit asked for counts down in the status. */
const RETRY_TICK_MS = 1_000;

export const NOT_CONNECTED_TEXT = 'This account is not connected, so nothing was changed.';

const isStepInsideItem = (event: RunProgress): boolean => event.phase === 'action' || event.phase === 'archive';

interface RunControlDeps {
  api: ApiClient;
  clock: Clock;
  timers: TimerSet;
  random: () => number;
  storage: () => KeyValueStorage;
  pieces: PieceStore;
  log: ActivityLog;
  workspace: Workspace;
  accounts: Accounts;
  connection: Connection;
  state: RunState;
  history: LocalHistory;
  lastRun: LastRun;
}

export type RunControl = ReturnType<typeof createRunControl>;

export function createRunControl(deps: RunControlDeps) {
  const { api, clock, timers, storage, log, workspace, accounts, connection, history, lastRun } = deps;
  const { runStatus, pausedRun } = deps.state;
  const queueItems = signal<QueueItem[]>([]);
  const previewRun = signal<PreviewRun | null>(null);
  /** False until the stored run is read; nothing is written or cleared before. */
  const restored = signal(false);
  /** A problem the run status shows beside its message: an unsaved history, a refused storage. */
  const notice = signal<string | null>(null);
  const phase = computed(() => runStatus.value.phase);
  const flags: RunFlags = { pause: false, stop: false };
  const wait = createConfirmationWait({ clock, timers, log, flags });
  let lastCheckpoint: PausedRun | null = null;

  const nowIso = () => new Date(clock.now()).toISOString();
  let runsStarted = 0;
  const newRunId = () => `run-${clock.now()}-${(runsStarted += 1)}-${Math.floor(deps.random() * 0x100000000).toString(16)}`;

  function clearFlags(): void {
    flags.pause = false;
    flags.stop = false;
  }

  const stored = createPausedRunStore(deps.pieces, storage);
  const restoring = stored.restore().then((run) =>
    batch(() => {
      pausedRun.value = run;
      restored.value = true;
    }),
  );

  function noteWrite(written: StorageResult): void {
    if (written.ok) return;
    notice.value = `Veldane could not keep this run's place on this computer (${written.error}). If Veldane closes now, the run cannot resume.`;
  }

  /**
   * Only a live account's connector acts on Reddit. The stand-in answers every change with
   * success, so it may serve a preview but never a real run.
   */
  function chooseConnector(job: CleanupJob): ServiceConnector | null {
    const ids = [job.filters.accountId, accounts.selectedAccount.value?.id ?? ''];
    if (ids.some(isLiveRedditId)) return new LiveRedditConnector(api);
    if (ids.some(isLiveDiscordId)) return new DiscordConnector('', api);
    return job.dryRun ? new LocalRedditConnector(accounts.accounts.value, workspace.items.value, clock) : null;
  }

  function accountForDiagnostics(job: CleanupJob): string {
    const account = accounts.selectedAccount.value;
    return account ? `${account.displayName} (${account.id})` : job.filters.accountId;
  }

  function decide(): Segment {
    const paused = pausedRun.value;
    if (runStatus.value.phase === 'paused' && paused) return resumedSegment(paused, clock.now(), newRunId);
    const plan = workspace.plan.value;
    const applyingPreview = previewRun.value?.planKey === workspace.planKey.value && plan.job.dryRun;
    return freshSegment(plan, applyingPreview, clock.now(), newRunId());
  }

  const shown = createProgressPacer(clock, timers, (status, entries) =>
    batch(() => {
      runStatus.value = status;
      for (const entry of entries) queueItems.value = pushQueueEntry(queueItems.value, entry);
    }),
  );

  /** Counts down the wait Reddit asked for in the run status; false when Pause or Stop cut it short. */
  async function waitBeforeRetry(ms: number): Promise<boolean> {
    shown.settle();
    const until = clock.now() + ms;
    for (let left = ms; left > 0; left = until - clock.now()) {
      runStatus.value = { ...runStatus.value, message: retryWaitText(left) };
      if (!(await wait.rest(Math.min(left, RETRY_TICK_MS)))) return false;
    }
    return true;
  }

  function onProgress(run: Segment, itemsById: ReadonlyMap<string, ContentItem>, event: RunProgress): void {
    // The run is paused once its place is on disk, which the end of the segment says.
    if (event.phase === 'pause') return shown.settle();
    const label = event.itemId ? liveLabel(event, run.job.action, run.mode === 'preview') : event.message;
    const item = event.itemId ? (event.item ?? itemsById.get(event.itemId)) : undefined;
    shown.offer({
      status: () => progressStatus(run, event, label),
      entry: event.itemId ? progressEntry({ ...event, itemId: event.itemId }, label, item) : null,
      step: isStepInsideItem(event),
    });
  }

  function progressStatus(run: Segment, event: RunProgress, label: string): RunStatus {
    const current = runStatus.value;
    return segmentStatus(
      {
        phase: 'running',
        message: label,
        completed: run.earlier.completedItems.length + event.completed,
        total: run.total,
        ...(event.summary && changeCounts(run.job, accumulateSummary(run.job, run.earlier.summary, event.summary))),
        ...(current.pauseRequested !== undefined && { pauseRequested: current.pauseRequested }),
        startedAt: current.startedAt ?? run.startedAt,
      },
      run,
      segmentActiveMs(run, clock.now()),
    );
  }

  function prepare(run: Segment, resuming: boolean): void {
    batch(() => {
      clearFlags();
      lastRun.started();
      lastCheckpoint = resuming ? pausedRun.value : null;
      pausedRun.value = null;
      notice.value = null;
      const doneBefore = run.earlier.completedItems.length;
      const message = resuming
        ? 'Resuming cleanup.'
        : run.mode === 'preview'
          ? 'Preparing preview.'
          : `Preparing ${actionLabels[run.job.action].toLowerCase()} run.`;
      runStatus.value = segmentStatus(
        { phase: 'planning', message, completed: doneBefore, total: run.total, ...changeCounts(run.job, run.earlier.summary) },
        run,
        run.earlier.activeMs,
      );
      if (!resuming) queueItems.value = [];
      const title = resuming ? 'Cleanup resumed' : run.mode === 'preview' ? 'Preview started' : 'Cleanup started';
      log.addDiagnostic('info', title, {
        jobId: run.job.id,
        mode: run.mode,
        action: run.job.action,
        account: accountForDiagnostics(run.job),
        filters: run.job.filters,
        itemCount: run.total,
        remainingItems: run.items.length,
        archiveFirst: run.job.archiveFirst,
      });
      log.add('info', resuming ? 'Resuming paused cleanup.' : 'Preparing cleanup plan.');
    });
  }

  function applyResults(run: Segment, outcome: RunOutcome): void {
    if (run.mode === 'preview') return;
    const changed = new Map(outcome.mutatedItems.map((item) => [item.id, item]));
    batch(() => {
      if (changed.size > 0) workspace.items.value = workspace.items.value.map((item) => changed.get(item.id) ?? item);
      const { archived, deleted } = outcome.summary;
      accounts.accounts.value = accounts.accounts.value.map((account) =>
        account.id === run.job.filters.accountId
          ? { ...account, archivedCount: account.archivedCount + archived, deletedCount: account.deletedCount + deleted, lastRunAt: nowIso() }
          : account,
      );
    });
    const selected = accounts.selectedAccount.value;
    if (selected && isLiveRedditId(selected.id)) void connection.refreshReddit(true);
  }

  /**
   * A stopped real run that changed items keeps its record, so its saved copies reach the
   * history; its deletes still waiting get one last ask first, so that it counts only those gone.
   */
  async function recordStoppedRun(run: PausedRun, connector: ServiceConnector | null): Promise<void> {
    if (run.job.dryRun) return;
    const stopped = stoppedRunLine(run.completedItems.length, run.total);
    const correct = lastRun.ended(stopped, confirmedChanges(run.summary));
    if (run.mutatedItems.length === 0) return;
    const waited = pendingChanges(run) > 0;
    const settled = await wait.settleAtStop(run, connector);
    takeSettlement(run.job, settled);
    correct(closingLine(stopped, waited ? settled.run.logs.at(-1)?.message : undefined), confirmedChanges(settled.run.summary));
    const outcome = await history.record(jobRunOf(settled.run));
    noteUnconfirmed(settled, outcome.ok ? null : outcome.notice);
  }

  function waitViews(run: Segment) {
    return {
      confirming: (held: PausedRun) => {
        const confirming = pendingChanges(held);
        runStatus.value = segmentStatus(
          { phase: 'saving', message: confirmingText(held), confirming, completed: run.total, total: run.total, ...changeCounts(run.job, held.summary) },
          run,
          held.activeMs,
        );
      },
      // Progress is kept on disk as it comes, so a page closed now resumes with only what still waits.
      settledStep: (step: Settlement) =>
        batch(() => {
          lastCheckpoint = step.run;
          pausedRun.value = step.run;
          showUnconfirmed(step);
        }),
      givenUp: showUnconfirmed,
    };
  }

  function showUnconfirmed(step: Settlement): void {
    batch(() => {
      log.addRunLines(step.lines);
      for (const failure of step.unconfirmed) queueItems.value = pushQueueEntry(queueItems.value, unconfirmedEntry(failure));
    });
  }

  /** The loaded items and the account catch up with what the confirmations settled. */
  function takeSettlement(job: CleanupJob, settled: Settlement): void {
    if (settled.confirmed === 0 && settled.restored.length === 0) return;
    // Replacements change no count of the account; their failures restore the loaded items.
    const restored = new Map(settled.restored.map((item) => [item.id, item]));
    batch(() => {
      if (restored.size > 0) workspace.items.value = workspace.items.value.map((item) => restored.get(item.id) ?? item);
      accounts.accounts.value = accounts.accounts.value.map((account) =>
        account.id === job.filters.accountId ? { ...account, deletedCount: account.deletedCount + settled.confirmed } : account,
      );
    });
  }

  /** Deletes Reddit did not confirm are named beside the run, with any other notice. */
  function noteUnconfirmed(settled: Settlement, other: string | null): void {
    const text = [unconfirmedNotice(settled), other].filter(Boolean).join(' ');
    if (text) notice.value = text;
  }

  /** The page is idle at once; the run's record follows once its waiting deletes are asked about. */
  function endStopped(whole: PausedRun, connector: ServiceConnector | null): void {
    void recordStoppedRun(whole, connector);
    batch(() => {
      pausedRun.value = null;
      lastCheckpoint = null;
      runStatus.value = idleStatus();
      queueItems.value = [];
      log.add('warning', "Cleanup stopped. Start a fresh run whenever you're ready.");
      clearFlags();
    });
  }

  /** A pause is over once the run's place is on disk. */
  async function endPaused(run: Segment, whole: PausedRun, reason?: string): Promise<void> {
    noteWrite(await stored.write(whole));
    const left = whole.remainingItems.length;
    batch(() => {
      lastCheckpoint = whole;
      pausedRun.value = whole;
      runStatus.value = pausedStatus(whole, run.planKey, reason);
      log.add('warning', reason ?? `Cleanup paused with ${left} items left${left === 0 && pendingChanges(whole) > 0 ? ' and changes to confirm' : ''}.`);
      clearFlags();
    });
  }

  async function endFinished(run: Segment, whole: PausedRun): Promise<void> {
    const preview = run.mode === 'preview';
    runStatus.value = segmentStatus(
      { phase: 'saving', message: preview ? 'Saving preview history.' : 'Saving cleanup history.', completed: run.total, total: run.total },
      run,
      whole.activeMs,
    );
    const recorded = await history.record(jobRunOf(whole));
    batch(() => {
      if (!recorded.ok) notice.value = recorded.notice;
      previewRun.value = preview
        ? {
            planKey: run.planKey,
            count: run.total,
            breakdown: typeBreakdown(countByType(whole.completedItems), run.job.filters.service),
            action: run.job.action,
            createdAt: nowIso(),
          }
        : null;
      // With no paused run held and the run done, the reconciliation removes the stored record.
      pausedRun.value = null;
      lastCheckpoint = null;
      clearFlags();
      runStatus.value = segmentStatus(
        {
          phase: 'done',
          message: preview ? 'Preview ready.' : 'Cleanup finished.',
          completed: run.total,
          total: run.total,
          finishedAt: nowIso(),
          ...changeCounts(run.job, whole.summary),
        },
        run,
        whole.activeMs,
      );
      log.addDiagnostic('info', preview ? 'Preview finished' : 'Cleanup finished', {
        summary: whole.summary,
        archiveRecords: whole.archiveRecords.length,
        mutatedItems: whole.mutatedItems.length,
        averageItemMs: runStatus.value.averageItemMs,
        estimatedRemainingMs: runStatus.value.estimatedRemainingMs,
      });
    });
  }

  function endInterrupted(run: Segment, failure: unknown): void {
    const message = failure instanceof Error && failure.message ? failure.message : 'Cleanup failed.';
    const now = clock.now();
    batch(() => {
      clearFlags();
      const checkpoint = lastCheckpoint;
      if (checkpoint) {
        const left = checkpoint.remainingItems.length;
        pausedRun.value = checkpoint;
        runStatus.value = pausedStatus(checkpoint, run.planKey, `Interrupted. Resume from ${left} items left.`, new Date(now).toISOString());
        log.add('warning', `Cleanup interrupted and can resume: ${message}`);
        queueItems.value = pushQueueEntry(queueItems.value, runEntry(`run-interrupted-${now}`, 'Cleanup interrupted', `${left} items left`, message));
        log.addDiagnostic('error', 'Cleanup interrupted with checkpoint', {
          message,
          completed: checkpoint.completedItems.length,
          remaining: left,
          total: checkpoint.total,
        });
        return;
      }
      showRunError(run, message, now);
      log.addDiagnostic('error', 'Cleanup error', {
        message,
        jobId: run.job.id,
        action: run.job.action,
        account: accountForDiagnostics(run.job),
        filters: run.job.filters,
      });
    });
  }

  function showRunError(run: Segment, message: string, now: number): void {
    batch(() => {
      runStatus.value = segmentStatus(
        { phase: 'error', message, completed: run.earlier.completedItems.length, total: run.total, finishedAt: new Date(now).toISOString() },
        run,
        segmentActiveMs(run, now),
      );
      queueItems.value = pushQueueEntry(queueItems.value, runEntry(`run-error-${now}`, 'Cleanup stopped', 'Run error', message));
      log.add('error', message);
    });
  }

  async function runSegment(segment: Segment, connector: ServiceConnector): Promise<void> {
    const plan = { ...workspace.plan.value, job: segment.job, items: segment.items, kept: segment.kept };
    const itemsById = new Map(segment.items.map((item) => [item.remoteId, item]));
    const outcome = await runCleanup(
      plan,
      connector,
      {
        shouldPause: () => flags.pause || flags.stop,
        // The next item starts once this one's place is on disk.
        onCheckpoint: async (checkpoint) => {
          if (flags.stop) return;
          lastCheckpoint = checkpointRun(segment, checkpoint, checkpoint.nextIndex, 'checkpoint', clock.now());
          noteWrite(await stored.write(lastCheckpoint));
        },
        onProgress: (event) => onProgress(segment, itemsById, event),
        waitBeforeRetry,
      },
      clock,
    );
    shown.settle();
    const whole = checkpointRun(segment, outcome, outcome.nextIndex, outcome.paused ? 'paused' : 'checkpoint', clock.now());
    batch(() => {
      log.addRunLines(outcome.logs);
      history.addRunCopies(outcome.archiveRecords);
      applyResults(segment, outcome);
    });
    if (outcome.paused && flags.stop) return endStopped(whole, connector);
    if (outcome.paused) return endPaused(segment, whole, outcome.pauseReason);
    const { settled, end } = await wait.untilSettled(connector, whole, waitViews(segment));
    if (end === 'gone') return;
    takeSettlement(segment.job, settled);
    if (end === 'stopped') return endStopped(settled.run, connector);
    if (end === 'paused') return endPaused(segment, settled.run);
    await endFinished(segment, settled.run);
    if (segment.mode !== 'apply') return;
    noteUnconfirmed(settled, notice.value);
    const runnerLine = outcome.logs.at(-1)?.message ?? '';
    const confirmation = pendingChanges(whole) > 0 ? settled.run.logs.at(-1)?.message : undefined;
    lastRun.ended(closingLine(runnerLine, confirmation), confirmedChanges(settled.run.summary));
  }

  async function run(): Promise<void> {
    if (!restored.value) await restoring;
    if (isWorking(runStatus.value)) return;
    const resuming = runStatus.value.phase === 'paused' && pausedRun.value !== null;
    const segment = decide();
    const connector = chooseConnector(segment.job);
    // Refused before anything starts, so a held paused run stays as it was.
    if (!connector) return showRunError(segment, NOT_CONNECTED_TEXT, clock.now());
    prepare(segment, resuming);
    try {
      await runSegment(segment, connector);
    } catch (failure) {
      shown.settle();
      endInterrupted(segment, failure);
    }
  }

  function pause(): void {
    flags.pause = true;
    runStatus.value = { ...runStatus.value, message: 'Pausing after the current item finishes.', pauseRequested: true };
    log.add('warning', 'Pause requested. Cleanup will stop after the current item.');
    wait.wake();
  }

  function stop(): void {
    const held = pausedRun.value;
    batch(() => {
      flags.stop = true;
      flags.pause = true;
      lastCheckpoint = null;
      pausedRun.value = null;
      void stored.clear();
      runStatus.value = isWorking(runStatus.value)
        ? { ...runStatus.value, message: 'Stopping after the current item finishes.', pauseRequested: true }
        : idleStatus();
      queueItems.value = [];
      log.add('warning', 'Cleanup stopped. You can start a fresh run.');
    });
    // A paused run is dropped here; a running one is recorded when its current item ends.
    if (held && runStatus.value.phase === 'idle') void recordStoppedRun(held, chooseConnector(held.job));
    wait.wake();
  }

  /**
   * Keeps the stored record and the shown status in step with the held paused run; every pause
   * and settled confirmation reaches the disk through here, the items' checkpoints directly.
   */
  function reconcile(): void {
    const held = pausedRun.value;
    const current = phase.value;
    if (!restored.value) return;
    untracked(() => keepInStep(held, current));
  }

  function keepInStep(held: PausedRun | null, current: RunStatus['phase']): void {
    if (held) {
      void stored.write(held).then(noteWrite);
      if (current !== 'idle') return;
      workspace.setJob(held.job);
      runStatus.value = pausedStatus(held, pausedPlanKey(held), pausedText(held));
    } else if (!WORKING_PHASES.includes(current)) {
      void stored.clear();
    }
  }

  /**
   * A finished or failed status gives way once the plan it ran no longer matches; a refused
   * resume stays in view over the paused run it kept.
   */
  function resetOnChange(): void {
    const current = runStatus.value;
    if (current.phase !== 'done' && current.phase !== 'error') return;
    if (pausedRun.value) return;
    const key = workspace.planKey.value;
    const preview = previewRun.value;
    const stale = current.planKey !== key || (current.mode === 'preview' && preview?.planKey !== key);
    if (stale) runStatus.value = idleStatus();
  }

  return {
    runStatus,
    queueItems,
    previewRun,
    pausedRun,
    notice,
    run,
    pause,
    stop,
    watch(): () => void {
      const disposers = [effect(reconcile), effect(resetOnChange)];
      return () => disposers.forEach((dispose) => dispose());
    },
  };
}
