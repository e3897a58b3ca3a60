/**
 * A whole cleanup run, the window's and the command's alike: each leg through the runner, the wait
 * for Reddit to confirm what it changed, a pause or a stop, and the record handed to the caller.
 */
import type { ServiceConnector } from './connector';
import { createConfirmationWait, type RunFlags, type WaitTimers, type WaitViews } from './confirmationWait';
import { nothingSettled, pendingChanges, type Settlement } from './deleteConfirmation';
import type { Clock } from './environment';
import { checkpointRun, type RunLeg } from './runLeg';
import { runCleanup } from './runner';
import type { PausedRun, RetryReason, RunCheckpoint, RunLogEntry, RunOutcome, RunProgress } from './types';

export type { RunFlags, WaitTimers } from './confirmationWait';

export interface CleanupRunDeps {
  clock: Clock;
  timers: WaitTimers;
  flags: RunFlags;
  log: { addRunLines(lines: readonly RunLogEntry[]): void };
  /** Hands the run's record on; the sentence to show when it was not kept. */
  record(run: PausedRun): Promise<string | null>;
  /** False where nothing can hold a paused run: a pause then ends the run as a stop does. */
  canPause: boolean;
}

/** What one leg tells its caller as it goes; every part is optional. */
export interface LegPort extends Partial<WaitViews> {
  progress?(event: RunProgress): void;
  /** At each item's end; the next item starts once what this returns settles. */
  checkpoint?(checkpoint: RunCheckpoint): unknown;
  /** Reddit asked for a wait before the same change is sent again; false when it was cut short. */
  waitBeforeRetry?(ms: number, reason: RetryReason): Promise<boolean>;
  /** The leg's items are through, or it paused or stopped between them. */
  itemsDone?(outcome: RunOutcome, whole: PausedRun): void;
  /** What the wait for confirmations settled, however the wait ended. */
  settled?(settlement: Settlement): void;
  /** The run is through and its record about to be handed on. */
  recording?(run: PausedRun): void;
}

/** A run that went to its end or was stopped: what its closing line is built from. */
export interface RunEnding {
  how: 'finished' | 'stopped';
  /** The run as its items left it, before any wait. */
  ran: PausedRun;
  /** What the wait settled; its run is the one recorded. */
  settlement: Settlement;
  /** Reddit had changes to confirm when the items were through. */
  waited: boolean;
  /** Why the history did not take the record, when it did not. */
  notice: string | null;
}

export type LegEnd =
  | { end: 'finished'; ending: RunEnding }
  | { end: 'paused'; run: PausedRun; reason?: string }
  /** `recorded` settles once the run's record is handed on. */
  | { end: 'stopped'; run: PausedRun; recorded: Promise<RunEnding> }
  /** The page went away during the wait. */
  | { end: 'gone' };

export type CleanupRun = ReturnType<typeof createCleanupRun>;

export function createCleanupRun(deps: CleanupRunDeps) {
  const { clock, flags } = deps;
  const wait = createConfirmationWait(deps);

  async function runLeg(leg: RunLeg, connector: ServiceConnector, port: LegPort = {}): Promise<LegEnd> {
    const outcome = await runCleanup(
      leg,
      connector,
      {
        shouldPause: () => flags.pause || flags.stop,
        restBetweenChanges: wait.rest,
        ...(port.checkpoint && { onCheckpoint: port.checkpoint }),
        ...(port.progress && { onProgress: port.progress }),
        ...(port.waitBeforeRetry && { waitBeforeRetry: port.waitBeforeRetry }),
      },
      clock,
    );
    const whole = checkpointRun(leg, outcome, outcome.nextIndex, outcome.paused ? 'paused' : 'checkpoint', clock.now());
    port.itemsDone?.(outcome, whole);
    if (outcome.paused) return pausedOrStopped(whole, connector, outcome.pauseReason);
    const { settled, end } = await wait.untilSettled(connector, whole, waitViews(port));
    if (end === 'gone') return { end };
    port.settled?.(settled);
    if (end !== 'settled') return pausedOrStopped(settled.run, connector);
    port.recording?.(settled.run);
    const notice = await deps.record(settled.run);
    return { end: 'finished', ending: { how: 'finished', ran: whole, settlement: settled, waited: pendingChanges(whole) > 0, notice } };
  }

  function pausedOrStopped(run: PausedRun, connector: ServiceConnector, reason?: string): LegEnd {
    if (flags.stop || !deps.canPause) return { end: 'stopped', run, recorded: recordStopped(run, connector) };
    return reason ? { end: 'paused', run, reason } : { end: 'paused', run };
  }

  /**
   * A stopped real run that changed items or saved copies keeps its record, so its copies reach
   * the history; its changes still waiting get one last ask first, so that it counts only those gone.
   */
  async function recordStopped(run: PausedRun, connector: ServiceConnector | null): Promise<RunEnding> {
    const stopped = { how: 'stopped', ran: run } as const;
    const unchanged = run.mutatedItems.length === 0 && run.archiveRecords.length === 0;
    // A stopped preview keeps no record.
    if (run.job.dryRun || unchanged) return { ...stopped, settlement: nothingSettled(run), waited: false, notice: null };
    const waited = pendingChanges(run) > 0;
    const settlement = await wait.settleAtStop(run, connector);
    return { ...stopped, settlement, waited, notice: await deps.record(settlement.run) };
  }

  return {
    runLeg,
    recordStopped,
    /** Sleeps ms; false at once when Pause or Stop is asked for meanwhile, or the page goes away. */
    rest: wait.rest,
    /** Ends a rest or a wait for confirmations at once, so that a pause or stop is seen. */
    wake: wait.wake,
  };
}

/** How a run that went to its end or was stopped ended; null for a paused run or one whose page went away. */
export async function endingOf(ended: LegEnd): Promise<RunEnding | null> {
  if (ended.end === 'finished') return ended.ending;
  return ended.end === 'stopped' ? ended.recorded : null;
}

function waitViews(port: LegPort): WaitViews {
  return {
    confirming: (held) => port.confirming?.(held),
    settledStep: (step) => port.settledStep?.(step),
    givenUp: (step) => port.givenUp?.(step),
  };
}

/** What keeps the computer awake; `hold` answers false when nothing can. */
export interface AwakePort {
  hold(): Promise<boolean | null>;
  release(): unknown;
}

/** Only a real run keeps the computer awake, and only while it works: let go however it ends. */
export async function whileAwake<T>(real: boolean, awake: AwakePort, work: () => Promise<T>): Promise<T> {
  if (!real) return work();
  await awake.hold();
  try {
    return await work();
  } finally {
    await awake.release();
  }
}
