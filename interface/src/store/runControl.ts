/** Starting, pausing, resuming and stopping cleanups, and what the page shows of them. */
import { batch, computed, effect, signal, untracked } from '@preact/signals';
import { isLiveRedditId } from '../core/accountIdentity';
import type { ApiClient } from '../service/api';
import { DiscordConnector, LiveRedditConnector, LocalRedditConnector } from '../service/connectors';
import { type ServiceConnector } from '../core/connector';
import {
  CONFIRM_ASK_INTERVAL_MS,
  CONFIRM_PROGRESS_LIMIT_MS,
  NOT_CONFIRMED_IN_TIME_TEXT,
  STOPPED_BEFORE_CONFIRMED_TEXT,
  askInParts,
  confirmationLine,
  confirmingText,
  giveUpDeletes,
  joinSettlements,
  nothingSettled,
  pendingDeletes,
  settleDeletes,
  unconfirmedNotice,
  type Settlement,
  type UnconfirmedDelete,
} from '../core/deleteConfirmation';
import type { Clock, KeyValueStorage } from '../core/environment';
import { actionLabels, countByType, detailParts, itemMetaParts, summarizeItem, typeBreakdown } from '../words/format';
import { pluralize } from '../core/text';
import { accumulateSummary, clearPausedRun, readPausedRun, writePausedRun } from '../service/pausedRun';
import { paceFigures } from '../core/pace';
import { makePlanKey } from '../core/planning';
import { runCleanup } from '../core/runner';
import { idleStatus, type PreviewRun, type QueueItem, type RunStatus } from '../words/runStatus';
import { type ArchiveRecord, type CleanupJob, type ContentItem, type PausedRun, type RunCheckpoint, type RunOutcome, type RunProgress, type RunSummary } from '../core/types';
import type { Accounts } from './accounts';
import type { ActivityLog } from './activityLog';
import { createCheckpointWrites } from './checkpointWrites';
import type { Connection } from './connection';
import type { LocalHistory } from './localHistory';
import type { TimerSet } from './timerSet';
import type { Workspace } from './workspace';

export const QUEUE_LIMIT = 8;

const WORKING_PHASES: readonly RunStatus['phase'][] = ['planning', 'running', 'saving'];
export const isWorking = (status: RunStatus): boolean => WORKING_PHASES.includes(status.phase);

export function liveLabel(event: RunProgress, action: CleanupJob['action'], preview: boolean): string {
  const kind = event.item?.type ?? event.itemType ?? 'item';
  if (event.phase === 'archive') return `Saving ${kind} copy...`;
  if (event.phase === 'skip') return `Skipped ${kind}`;
  if (event.phase === 'finish') return preview ? `Checked ${kind}` : `Finished ${kind}`;
  if (preview) return `Checking ${kind}...`;
  switch (action) {
    case 'edit':
      return `Replacing ${kind}...`;
    case 'delete':
      return `Deleting ${kind}...`;
    case 'editDelete':
      return /^deleting/i.test(event.message) ? `Deleting ${kind}...` : `Replacing ${kind}...`;
    default:
      return `Processing ${kind}...`;
  }
}

/** Newest first, one entry per item, at most eight. */
export function pushQueueEntry(queue: readonly QueueItem[], entry: QueueItem): QueueItem[] {
  const older = entry.itemRemoteId ? queue.filter((other) => other.itemRemoteId !== entry.itemRemoteId) : queue;
  return [entry, ...older].slice(0, QUEUE_LIMIT);
}

interface RunControlDeps {
  api: ApiClient;
  clock: Clock;
  timers: TimerSet;
  random: () => number;
  storage: () => KeyValueStorage;
  log: ActivityLog;
  workspace: Workspace;
  accounts: Accounts;
  connection: Connection;
  history: LocalHistory;
}

/** What a run carries over from its earlier segments; empty for a fresh run. */
interface Earlier {
  completedItems: ContentItem[];
  archiveRecords: ArchiveRecord[];
  logs: PausedRun['logs'];
  mutatedItems: ContentItem[];
  summary: RunSummary | null;
  activeMs: number;
  pendingDeletes?: string[];
}

interface Segment {
  job: CleanupJob;
  items: ContentItem[];
  mode: RunStatus['mode'];
  total: number;
  startedAt: string;
  planKey: string;
  clientRunId: string;
  earlier: Earlier;
  segmentStart: number;
}

/** A run paused with no item left may still wait for Reddit to confirm its deletes. */
function pausedText(run: PausedRun): string {
  const left = run.remainingItems.length;
  const waiting = pendingDeletes(run).length;
  if (left === 0 && waiting > 0) return `Paused with ${pluralize(waiting, 'deletion', 'deletions')} to confirm.`;
  return `Paused with ${left} items left.`;
}

export type RunControl = ReturnType<typeof createRunControl>;

export function createRunControl(deps: RunControlDeps) {
  const { api, clock, timers, storage, log, workspace, accounts, connection, history } = deps;
  const runStatus = signal<RunStatus>(idleStatus());
  const queueItems = signal<QueueItem[]>([]);
  const previewRun = signal<PreviewRun | null>(null);
  const pausedRun = signal<PausedRun | null>(readPausedRun(storage));
  /** A problem the run status shows beside its message: an unsaved history, a refused storage. */
  const notice = signal<string | null>(null);
  const phase = computed(() => runStatus.value.phase);
  const flags = { pause: false, stop: false };
  let lastCheckpoint: PausedRun | null = null;
  /** Ends the wait for Reddit's confirmations at once; set only while that wait runs. */
  let wakeWait: (() => void) | null = null;

  const nowIso = () => new Date(clock.now()).toISOString();
  let runsStarted = 0;
  const newRunId = () => `run-${clock.now()}-${(runsStarted += 1)}-${Math.floor(deps.random() * 0x100000000).toString(16)}`;

  function store(run: PausedRun): void {
    const written = writePausedRun(run, storage);
    if (written.ok) return;
    notice.value = `Veldane could not keep this run's place on this computer (${written.error}). If Veldane closes now, the run cannot resume.`;
  }
  const checkpoints = createCheckpointWrites({ clock, timers, store, remove: () => clearPausedRun(storage) });

  function status(fields: Partial<RunStatus> & Pick<RunStatus, 'phase' | 'message' | 'completed' | 'total'>, run: Segment, activeMs: number): RunStatus {
    return {
      mode: run.mode,
      planKey: run.planKey,
      startedAt: run.startedAt,
      ...fields,
      ...paceFigures(fields.completed, fields.total, activeMs),
    };
  }

  function chooseConnector(job: CleanupJob): ServiceConnector {
    const ids = [job.filters.accountId, accounts.selectedAccount.value?.id ?? ''];
    if (ids.some(isLiveRedditId)) return new LiveRedditConnector(api);
    if (ids.some((id) => id.startsWith('discord-live:'))) return new DiscordConnector('', api);
    return new LocalRedditConnector(accounts.accounts.value, workspace.items.value, clock);
  }

  function accountForDiagnostics(job: CleanupJob): string {
    const account = accounts.selectedAccount.value;
    return account ? `${account.displayName} (${account.id})` : job.filters.accountId;
  }

  function decide(): Segment {
    const paused = pausedRun.value;
    const now = clock.now();
    if (runStatus.value.phase === 'paused' && paused) {
      return {
        job: paused.job,
        items: paused.remainingItems,
        mode: paused.job.dryRun ? 'preview' : 'apply',
        total: paused.total,
        startedAt: paused.startedAt,
        planKey: makePlanKey(paused.job, [...paused.completedItems, ...paused.remainingItems]),
        clientRunId: paused.clientRunId ?? newRunId(),
        earlier: { ...paused, summary: paused.summary },
        segmentStart: now,
      };
    }
    const plan = workspace.plan.value;
    const applyingPreview = previewRun.value?.planKey === workspace.planKey.value && plan.job.dryRun;
    const job = applyingPreview ? { ...plan.job, dryRun: false } : plan.job;
    return {
      job,
      items: plan.items,
      mode: job.dryRun ? 'preview' : 'apply',
      total: plan.items.length,
      startedAt: new Date(now).toISOString(),
      planKey: makePlanKey(job, plan.items),
      clientRunId: newRunId(),
      earlier: { completedItems: [], archiveRecords: [], logs: [], mutatedItems: [], summary: null, activeMs: 0 },
      segmentStart: now,
    };
  }

  function checkpointRun(
    run: Segment,
    done: Pick<RunCheckpoint, 'archiveRecords' | 'logs' | 'mutatedItems' | 'pendingDeletes' | 'summary'>,
    nextIndex: number,
    id: string,
  ): PausedRun {
    const { earlier } = run;
    return {
      id: `${id}-${run.job.id}`,
      job: run.job,
      completedItems: [...earlier.completedItems, ...run.items.slice(0, nextIndex)],
      remainingItems: run.items.slice(nextIndex),
      archiveRecords: [...earlier.archiveRecords, ...done.archiveRecords],
      logs: [...earlier.logs, ...done.logs],
      mutatedItems: [...earlier.mutatedItems, ...done.mutatedItems],
      pendingDeletes: [...(earlier.pendingDeletes ?? []), ...done.pendingDeletes],
      summary: accumulateSummary(run.job, earlier.summary, done.summary),
      total: run.total,
      activeMs: earlier.activeMs + (clock.now() - run.segmentStart),
      startedAt: run.startedAt,
      pausedAt: nowIso(),
      clientRunId: run.clientRunId,
    };
  }

  function onProgress(run: Segment, event: RunProgress): void {
    const completed = run.earlier.completedItems.length + event.completed;
    const activeMs = run.earlier.activeMs + (clock.now() - run.segmentStart);
    const preview = run.mode === 'preview';
    const label = event.itemId ? liveLabel(event, run.job.action, preview) : event.message;
    batch(() => {
      const current = runStatus.value;
      runStatus.value = status(
        {
          phase: event.phase === 'pause' ? 'paused' : 'running',
          message: label,
          completed,
          total: run.total,
          ...(current.pauseRequested !== undefined && { pauseRequested: current.pauseRequested }),
          startedAt: current.startedAt ?? run.startedAt,
        },
        run,
        activeMs,
      );
      if (!event.itemId) return;
      const item = event.item ?? run.items.find((candidate) => candidate.remoteId === event.itemId);
      queueItems.value = pushQueueEntry(queueItems.value, {
        id: `${item?.remoteId ?? event.itemId}-${event.phase}-${event.completed}`,
        itemRemoteId: item?.remoteId ?? event.itemId,
        label,
        meta: itemMetaParts(item),
        content: summarizeItem(item),
        status: event.phase === 'finish' ? 'done' : event.phase === 'skip' ? 'skipped' : 'active',
      });
    });
  }

  function prepare(run: Segment, resuming: boolean): void {
    batch(() => {
      flags.pause = false;
      flags.stop = false;
      lastCheckpoint = resuming ? pausedRun.value : null;
      pausedRun.value = null;
      notice.value = null;
      const doneBefore = run.earlier.completedItems.length;
      const message = resuming
        ? 'Resuming cleanup.'
        : run.mode === 'preview'
          ? 'Preparing preview.'
          : `Preparing ${actionLabels[run.job.action].toLowerCase()} run.`;
      runStatus.value = status({ phase: 'planning', message, completed: doneBefore, total: run.total }, run, run.earlier.activeMs);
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
  async function recordStoppedRun(run: PausedRun, connector: ServiceConnector): Promise<void> {
    if (run.job.dryRun || run.mutatedItems.length === 0) return;
    const settled = await settleAtStop(run, connector);
    takeSettlement(run.job, settled);
    const outcome = await history.record(jobRunOf(settled.run));
    noteUnconfirmed(settled, outcome.ok ? null : outcome.notice);
  }

  async function settleAtStop(run: PausedRun, connector: ServiceConnector): Promise<Settlement> {
    const left = pendingDeletes(run);
    if (left.length === 0) return nothingSettled(run);
    const answer = await askAbout(connector, left).catch(() => null);
    const asked = answer ? settleDeletes(run, answer, clock) : nothingSettled(run);
    const settled = joinSettlements(asked, giveUpDeletes(asked.run, STOPPED_BEFORE_CONFIRMED_TEXT, clock));
    log.addRunLines(settled.lines);
    return closeWait(settled);
  }

  /** The run's own line on how the wait ended, once every delete it waited for is settled. */
  function closeWait(settled: Settlement): Settlement {
    const line = confirmationLine(clock, settled.confirmed, settled.unconfirmed.length);
    log.addRunLines([line]);
    return { ...settled, run: { ...settled.run, logs: [...settled.run.logs, line] } };
  }

  function askAbout(connector: ServiceConnector, remoteIds: string[]) {
    if (!connector.confirmDeletes) return Promise.reject(new Error(`${connector.label} cannot confirm deletes.`));
    return askInParts((part) => connector.confirmDeletes!(part), remoteIds);
  }

  /** Resolves with the promise's value, or with nothing once it fails or Pause or Stop wakes the wait. */
  function untilWoken<T>(promise: Promise<T>): Promise<T | null> {
    return new Promise<T | null>((resolve) => {
      if (flags.pause || flags.stop) return resolve(null);
      wakeWait = () => resolve(null);
      promise.then(resolve, () => resolve(null));
    }).finally(() => {
      wakeWait = null;
    });
  }

  type WaitEnd = 'settled' | 'paused' | 'stopped' | 'gone';

  /**
   * Asks Reddit about the run's waiting deletes until each is confirmed or failed, the asks go
   * two minutes without either, or Pause or Stop ends the wait.
   */
  async function awaitConfirmations(run: Segment, connector: ServiceConnector, whole: PausedRun): Promise<{ settled: Settlement; end: WaitEnd }> {
    let settled = nothingSettled(whole);
    if (pendingDeletes(whole).length === 0) return { settled, end: 'settled' };
    // A pause asked for during the last item came too late to stop it; the wait is not an item.
    if (!flags.stop) flags.pause = false;
    let progressAt = clock.now();
    for (;;) {
      const left = pendingDeletes(settled.run);
      if (left.length === 0) return { settled: closeWait(settled), end: 'settled' };
      if (flags.stop) return { settled, end: 'stopped' };
      if (flags.pause) return { settled, end: 'paused' };
      if (timers.disposed) return { settled, end: 'gone' };
      if (clock.now() - progressAt >= CONFIRM_PROGRESS_LIMIT_MS) {
        const givenUp = giveUpDeletes(settled.run, NOT_CONFIRMED_IN_TIME_TEXT, clock);
        showUnconfirmed(givenUp);
        return { settled: closeWait(joinSettlements(settled, givenUp)), end: 'settled' };
      }
      showConfirming(run, settled.run);
      const answer = await untilWoken(askAbout(connector, left));
      const step = answer && !flags.stop ? settleDeletes(settled.run, answer, clock) : nothingSettled(settled.run);
      if (step.confirmed > 0 || step.unconfirmed.length > 0) {
        progressAt = clock.now();
        settled = joinSettlements(settled, step);
        holdWhileWaiting(step);
      }
      if (pendingDeletes(settled.run).length > 0) await untilWoken(timers.sleep(CONFIRM_ASK_INTERVAL_MS));
    }
  }

  function showConfirming(run: Segment, held: PausedRun): void {
    const confirming = pendingDeletes(held).length;
    runStatus.value = status({ phase: 'saving', message: confirmingText(confirming), confirming, completed: run.total, total: run.total }, run, held.activeMs);
  }

  /** Progress is kept on disk as it comes, so a page closed now resumes with only what still waits. */
  function holdWhileWaiting(step: Settlement): void {
    batch(() => {
      lastCheckpoint = step.run;
      pausedRun.value = step.run;
      showUnconfirmed(step);
    });
  }

  function showUnconfirmed(step: Settlement): void {
    batch(() => {
      log.addRunLines(step.lines);
      for (const failure of step.unconfirmed) queueItems.value = pushQueueEntry(queueItems.value, unconfirmedEntry(failure));
    });
  }

  function unconfirmedEntry({ remoteId, message, item }: UnconfirmedDelete): QueueItem {
    return {
      id: `${remoteId}-unconfirmed`,
      itemRemoteId: remoteId,
      label: `Unconfirmed ${item?.type ?? 'item'}`,
      meta: itemMetaParts(item),
      content: message,
      status: 'error',
    };
  }

  /** The loaded items and the account catch up with what the confirmations settled. */
  function takeSettlement(job: CleanupJob, settled: Settlement): void {
    if (settled.confirmed === 0 && settled.restored.length === 0) return;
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

  function jobRunOf(run: PausedRun) {
    const { archiveRecords, completedItems, job, logs, mutatedItems, summary, clientRunId } = run;
    return { archiveRecords, items: completedItems, job, logs, mutatedItems, summary, ...(clientRunId && { clientRunId }) };
  }

  /** The page is idle at once; the run's record follows once its waiting deletes are asked about. */
  function endStopped(whole: PausedRun, connector: ServiceConnector): void {
    void recordStoppedRun(whole, connector);
    batch(() => {
      pausedRun.value = null;
      lastCheckpoint = null;
      runStatus.value = idleStatus();
      queueItems.value = [];
      log.add('warning', "Cleanup stopped. Start a fresh run whenever you're ready.");
      flags.pause = false;
      flags.stop = false;
    });
  }

  function endPaused(run: Segment, whole: PausedRun): void {
    const left = whole.remainingItems.length;
    batch(() => {
      lastCheckpoint = whole;
      pausedRun.value = whole;
      runStatus.value = status(
        {
          phase: 'paused',
          message: pausedText(whole),
          completed: whole.completedItems.length,
          total: run.total,
          finishedAt: whole.pausedAt,
        },
        run,
        whole.activeMs,
      );
      log.add('warning', `Cleanup paused with ${left} items left${left === 0 && pendingDeletes(whole).length > 0 ? ' and deletions to confirm' : ''}.`);
      flags.pause = false;
      flags.stop = false;
    });
  }

  async function endFinished(run: Segment, whole: PausedRun): Promise<void> {
    const preview = run.mode === 'preview';
    runStatus.value = status(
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
      flags.pause = false;
      flags.stop = false;
      runStatus.value = status(
        { phase: 'done', message: preview ? 'Preview ready.' : 'Cleanup finished.', completed: run.total, total: run.total, finishedAt: nowIso() },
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
      flags.pause = false;
      flags.stop = false;
      const checkpoint = lastCheckpoint;
      if (checkpoint) {
        const left = checkpoint.remainingItems.length;
        pausedRun.value = checkpoint;
        runStatus.value = status(
          {
            phase: 'paused',
            message: `Interrupted. Resume from ${left} items left.`,
            completed: checkpoint.completedItems.length,
            total: checkpoint.total,
            startedAt: checkpoint.startedAt,
            finishedAt: new Date(now).toISOString(),
          },
          run,
          checkpoint.activeMs,
        );
        log.add('warning', `Cleanup interrupted and can resume: ${message}`);
        queueItems.value = pushQueueEntry(queueItems.value, {
          id: `run-interrupted-${now}`,
          label: 'Cleanup interrupted',
          meta: detailParts(`${left} items left`),
          content: message,
          status: 'error',
        });
        log.addDiagnostic('error', 'Cleanup interrupted with checkpoint', {
          message,
          completed: checkpoint.completedItems.length,
          remaining: left,
          total: checkpoint.total,
        });
        return;
      }
      runStatus.value = status(
        { phase: 'error', message, completed: run.earlier.completedItems.length, total: run.total, finishedAt: new Date(now).toISOString() },
        run,
        run.earlier.activeMs + (now - run.segmentStart),
      );
      queueItems.value = pushQueueEntry(queueItems.value, {
        id: `run-error-${now}`,
        label: 'Cleanup stopped',
        meta: detailParts('Run error'),
        content: message,
        status: 'error',
      });
      log.addDiagnostic('error', 'Cleanup error', {
        message,
        jobId: run.job.id,
        action: run.job.action,
        account: accountForDiagnostics(run.job),
        filters: run.job.filters,
      });
      log.add('error', message);
    });
  }

  async function run(): Promise<void> {
    if (isWorking(runStatus.value)) return;
    const resuming = runStatus.value.phase === 'paused' && pausedRun.value !== null;
    const segment = decide();
    prepare(segment, resuming);
    try {
      const plan = { ...workspace.plan.value, job: segment.job, items: segment.items };
      const connector = chooseConnector(segment.job);
      const outcome = await runCleanup(
        plan,
        connector,
        {
          shouldPause: () => flags.pause || flags.stop,
          onCheckpoint: (checkpoint) => {
            lastCheckpoint = checkpointRun(segment, checkpoint, checkpoint.nextIndex, 'checkpoint');
            pausedRun.value = lastCheckpoint;
          },
          onProgress: (event) => onProgress(segment, event),
        },
        clock,
      );
      const whole = checkpointRun(segment, outcome, outcome.nextIndex, outcome.paused ? 'paused' : 'checkpoint');
      batch(() => {
        log.addRunLines(outcome.logs);
        history.addRunCopies(outcome.archiveRecords);
        applyResults(segment, outcome);
      });
      if (outcome.paused && flags.stop) return endStopped(whole, connector);
      if (outcome.paused) return endPaused(segment, whole);
      const { settled, end } = await awaitConfirmations(segment, connector, whole);
      if (end === 'gone') return;
      takeSettlement(segment.job, settled);
      if (end === 'stopped') return endStopped(settled.run, connector);
      if (end === 'paused') return endPaused(segment, settled.run);
      await endFinished(segment, settled.run);
      if (segment.mode === 'apply') noteUnconfirmed(settled, notice.value);
    } catch (failure) {
      endInterrupted(segment, failure);
    }
  }

  function pause(): void {
    flags.pause = true;
    runStatus.value = { ...runStatus.value, message: 'Pausing after the current item finishes.', pauseRequested: true };
    log.add('warning', 'Pause requested. Cleanup will stop after the current item.');
    wakeWait?.();
  }

  function stop(): void {
    const held = pausedRun.value;
    batch(() => {
      flags.stop = true;
      flags.pause = true;
      lastCheckpoint = null;
      pausedRun.value = null;
      checkpoints.clear();
      runStatus.value = isWorking(runStatus.value)
        ? { ...runStatus.value, message: 'Stopping after the current item finishes.', pauseRequested: true }
        : idleStatus();
      queueItems.value = [];
      log.add('warning', 'Cleanup stopped. You can start a fresh run.');
    });
    // A paused run is dropped here; a running one is recorded when its current item ends.
    if (held && runStatus.value.phase === 'idle') void recordStoppedRun(held, chooseConnector(held.job));
    wakeWait?.();
  }

  /**
   * Keeps the stored record and the shown status in step with the held paused run; every
   * checkpoint and pause reaches the disk through here.
   */
  function reconcile(): void {
    const held = pausedRun.value;
    const current = phase.value;
    untracked(() => keepInStep(held, current));
  }

  function keepInStep(held: PausedRun | null, current: RunStatus['phase']): void {
    if (held) {
      checkpoints.write(held, { deferrable: WORKING_PHASES.includes(current) && held.id.startsWith('checkpoint-') });
      if (current !== 'idle') return;
      const completed = held.completedItems.length;
      workspace.setJob(held.job);
      runStatus.value = {
        phase: 'paused',
        mode: held.job.dryRun ? 'preview' : 'apply',
        message: pausedText(held),
        completed,
        total: held.total,
        startedAt: held.startedAt,
        finishedAt: held.pausedAt,
        planKey: makePlanKey(held.job, [...held.completedItems, ...held.remainingItems]),
        ...paceFigures(completed, held.total, held.activeMs),
      };
    } else if (!WORKING_PHASES.includes(current)) {
      checkpoints.clear();
    }
  }

  /** A finished or failed status gives way once the plan it ran no longer matches. */
  function resetOnChange(): void {
    const current = runStatus.value;
    if (current.phase !== 'done' && current.phase !== 'error') return;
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
