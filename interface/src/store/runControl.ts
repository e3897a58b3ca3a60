/** Starting, pausing, resuming and stopping cleanups in the window: which run goes, where it is kept, and its four ends. */
import { batch, computed, effect, signal, untracked } from '@preact/signals';
import { createCleanupRun, whileAwake, type LegEnd, type LegPort, type RunEnding, type RunFlags } from '../core/cleanupRun';
import type { ServiceConnector } from '../core/connector';
import { unconfirmedNotice, type Settlement } from '../core/deleteConfirmation';
import type { Clock, KeyValueStorage } from '../core/environment';
import { checkpointRun, freshLeg, pausedPlanKey, resumedLeg, type RunLeg } from '../core/runLeg';
import type { PausedRun } from '../core/types';
import type { ApiClient } from '../service/api';
import { jobRunOf } from '../service/history';
import type { Desktop } from '../service/desktop';
import type { StorageResult } from '../service/pausedRun';
import { createPausedRunStore } from '../service/pausedRunStore';
import type { PieceStore } from '../service/pieceStore';
import { closingLine, confirmedChanges, stoppedRunLine } from '../words/lastRun';
import { pausedStatus, pausedText, previewRunOf } from '../words/legStatus';
import { idleStatus, type PreviewRun, type RunStatus } from '../words/runStatus';
import type { Accounts } from './accounts';
import type { ActivityLog } from './activityLog';
import type { Connection } from './connection';
import type { LastRun } from './lastRun';
import type { LocalHistory } from './localHistory';
import { createRunDesktop } from './runDesktop';
import { chooseConnector } from './runConnector';
import { createRunResults } from './runResults';
import type { RunState } from './runState';
import { createRunView } from './runView';
import type { TimerSet } from './timerSet';
import type { Workspace } from './workspace';

const WORKING_PHASES: readonly RunStatus['phase'][] = ['planning', 'running', 'saving'];
export const isWorking = (status: RunStatus): boolean => WORKING_PHASES.includes(status.phase);

export const NOT_CONNECTED_TEXT = 'This account is not connected, so nothing was changed.';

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
  desktop: Desktop;
}

export type RunControl = ReturnType<typeof createRunControl>;

export function createRunControl(deps: RunControlDeps) {
  const { clock, timers, storage, log, workspace, history, lastRun } = deps;
  const { runStatus, pausedRun } = deps.state;
  const previewRun = signal<PreviewRun | null>(null);
  /** False until the stored run is read; nothing is written or cleared before. */
  const restored = signal(false);
  /** A problem the run status shows beside its message: an unsaved history, a refused storage. */
  const notice = signal<string | null>(null);
  const phase = computed(() => runStatus.value.phase);
  const flags: RunFlags = { pause: false, stop: false };
  const results = createRunResults(deps);
  const desktop = createRunDesktop(deps);
  const record = async (run: PausedRun) => {
    const recorded = await history.record(jobRunOf(run));
    return recorded.ok ? null : recorded.notice;
  };
  const cleanupRun = createCleanupRun({ clock, timers, log, flags, canPause: true, record });
  const view = createRunView({ ...deps, results, runStatus, rest: (ms: number) => cleanupRun.rest(ms) });
  const { queueItems } = view;
  let lastCheckpoint: PausedRun | null = null;

  let runsStarted = 0;
  const newRunId = () => `run-${clock.now()}-${(runsStarted += 1)}-${Math.floor(deps.random() * 0x100000000).toString(16)}`;

  const clearFlags = () => Object.assign(flags, { pause: false, stop: false });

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

  function decide(): RunLeg {
    const paused = pausedRun.value;
    if (runStatus.value.phase === 'paused' && paused) return resumedLeg(paused, clock.now(), newRunId);
    const plan = workspace.plan.value;
    const applyingPreview = previewRun.value?.planKey === workspace.planKey.value && plan.job.dryRun;
    return freshLeg(plan, applyingPreview, clock.now(), newRunId());
  }

  function prepare(leg: RunLeg, resuming: boolean): void {
    batch(() => {
      clearFlags();
      lastRun.started();
      lastCheckpoint = resuming ? pausedRun.value : null;
      pausedRun.value = null;
      notice.value = null;
      view.preparing(leg, resuming);
    });
  }

  /** The run's place is kept as it moves: on disk after each item, in the held run as Reddit confirms. */
  function legPort(leg: RunLeg): LegPort {
    return {
      ...view.port(leg),
      // The next item starts once this one's place is on disk.
      checkpoint: async (checkpoint) => {
        if (flags.stop) return;
        lastCheckpoint = checkpointRun(leg, checkpoint, checkpoint.nextIndex, 'checkpoint', clock.now());
        noteWrite(await stored.write(lastCheckpoint));
      },
      // Progress is kept on disk as it comes, so a page closed now resumes with only what still waits.
      settledStep: (step) =>
        batch(() => {
          lastCheckpoint = step.run;
          pausedRun.value = step.run;
          view.showUnconfirmed(step);
        }),
    };
  }

  /** Deletes Reddit did not confirm are named beside the run, with any other notice. */
  function noteUnconfirmed(settled: Settlement, other: string | null): void {
    const text = [unconfirmedNotice(settled), other].filter(Boolean).join(' ');
    if (text) notice.value = text;
  }

  /** The line says at once that the run stopped; what Reddit confirmed of it follows with its record. */
  async function showStopped(run: PausedRun, recorded: Promise<RunEnding>): Promise<void> {
    if (run.job.dryRun) return;
    const correct = lastRun.ended(stoppedRunLine(run.completedItems.length, run.total), confirmedChanges(run.summary));
    const ending = await recorded;
    results.takeSettlement(run.job, ending.settlement);
    correct(closingLine(ending), confirmedChanges(ending.settlement.run.summary));
    noteUnconfirmed(ending.settlement, ending.notice);
  }

  /** The page is idle at once; the run's record follows once its waiting changes are asked about. */
  function endStopped({ run, recorded }: Extract<LegEnd, { end: 'stopped' }>): void {
    void showStopped(run, recorded);
    batch(() => {
      pausedRun.value = null;
      lastCheckpoint = null;
      view.stopped();
      clearFlags();
    });
  }

  /** A pause is over once the run's place is on disk. */
  async function endPaused(leg: RunLeg, whole: PausedRun, reason?: string): Promise<void> {
    noteWrite(await stored.write(whole));
    batch(() => {
      lastCheckpoint = whole;
      pausedRun.value = whole;
      view.paused(leg, whole, reason);
      clearFlags();
    });
  }

  function endFinished(leg: RunLeg, ending: RunEnding): void {
    const preview = leg.mode === 'preview';
    const whole = ending.settlement.run;
    const now = clock.now();
    batch(() => {
      if (ending.notice) notice.value = ending.notice;
      previewRun.value = preview ? previewRunOf(leg, whole, now) : null;
      // With no paused run held and the run done, the reconciliation removes the stored record.
      pausedRun.value = null;
      lastCheckpoint = null;
      clearFlags();
      view.finished(leg, whole, now);
    });
    if (preview) return;
    noteUnconfirmed(ending.settlement, notice.value);
    lastRun.ended(closingLine(ending), confirmedChanges(whole.summary));
  }

  function endInterrupted(leg: RunLeg, failure: unknown): void {
    const message = failure instanceof Error && failure.message ? failure.message : 'Cleanup failed.';
    view.settle();
    batch(() => {
      clearFlags();
      if (lastCheckpoint) pausedRun.value = lastCheckpoint;
      view.interrupted(leg, lastCheckpoint, message);
    });
  }

  async function carryLeg(leg: RunLeg, connector: ServiceConnector): Promise<void> {
    const ended = await cleanupRun.runLeg(leg, connector, legPort(leg));
    if (ended.end === 'stopped') endStopped(ended);
    else if (ended.end === 'paused') await endPaused(leg, ended.run, ended.reason);
    else if (ended.end === 'finished') endFinished(leg, ended.ending);
    // A pause the run made itself (Reddit silent, a full disk, the service gone) has a reason.
    if (ended.end === 'paused' && ended.reason) desktop.ended('paused', ended.run.summary);
    if (ended.end === 'finished') desktop.ended('finished', ended.ending.settlement.run.summary);
  }

  /** Only a real run keeps the computer awake, and only while it works: its word that nothing can goes with it. */
  async function carryAwake(leg: RunLeg, connector: ServiceConnector): Promise<void> {
    let unkept: string | null = null;
    const awake = desktop.awake((sentence) => {
      unkept = sentence;
      notice.value = notice.value ?? sentence;
    });
    try {
      await whileAwake(leg.mode !== 'preview', awake, () => carryLeg(leg, connector));
    } catch (failure) {
      desktop.ended('failed', lastCheckpoint?.summary ?? null);
      throw failure;
    } finally {
      if (unkept !== null && notice.value === unkept) notice.value = null;
    }
  }

  async function run(): Promise<void> {
    if (!restored.value) await restoring;
    if (isWorking(runStatus.value)) return;
    const resuming = runStatus.value.phase === 'paused' && pausedRun.value !== null;
    const leg = decide();
    const connector = chooseConnector(deps, leg.job, leg);
    // Refused before anything starts, so a held paused run stays as it was.
    if (!connector) return view.showError(leg, NOT_CONNECTED_TEXT, clock.now());
    prepare(leg, resuming);
    try {
      await carryAwake(leg, connector);
    } catch (failure) {
      endInterrupted(leg, failure);
    }
  }

  function pause(): void {
    flags.pause = true;
    runStatus.value = { ...runStatus.value, message: 'Pausing after the current item finishes.', pauseRequested: true };
    log.add('warning', 'Pause requested. Cleanup will stop after the current item.');
    cleanupRun.wake();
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
    if (held && runStatus.value.phase === 'idle') void showStopped(held, cleanupRun.recordStopped(held, chooseConnector(deps, held.job)));
    cleanupRun.wake();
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
    /** The paused run the window holds, once the stored one is read. */
    heldRun: restoring.then(() => pausedRun.value),
    run,
    pause,
    stop,
    watch(): () => void {
      const disposers = [effect(reconcile), effect(resetOnChange)];
      return () => disposers.forEach((dispose) => dispose());
    },
  };
}
