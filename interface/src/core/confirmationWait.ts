/**
 * The wait at the end of a run for Reddit to confirm its deletes and replacements: asks until
 * each is confirmed or failed, the asks go two minutes without either, or Pause or Stop ends it.
 */
import type { ServiceConnector } from './connector';
import {
  CONFIRM_ASK_INTERVAL_MS,
  CONFIRM_PROGRESS_LIMIT_MS,
  EDIT_NOT_CONFIRMED_IN_TIME_TEXT,
  NOT_CONFIRMED_IN_TIME_TEXT,
  STOPPED_BEFORE_CONFIRMED_TEXT,
  STOPPED_BEFORE_EDIT_CONFIRMED_TEXT,
  STOPPED_BEFORE_UNDO_CONFIRMED_TEXT,
  UNDO_NOT_CONFIRMED_IN_TIME_TEXT,
  pendingUndos,
  settleUndos,
  undoKindsWaiting,
  askInParts,
  confirmationLine,
  giveUpChanges,
  joinSettlements,
  nothingSettled,
  pendingChanges,
  pendingDeletes,
  editsToReadBack,
  settleDeletes,
  settleEdits,
  type Settlement,
} from './deleteConfirmation';
import type { Clock } from './environment';
import { undoOf, type TraceChange } from './traces';
import type { PausedRun, RunLogEntry } from './types';

/** Pause and Stop as the person asked for them; read between items and during the wait. */
export interface RunFlags {
  pause: boolean;
  stop: boolean;
}

export type WaitEnd = 'settled' | 'paused' | 'stopped' | 'gone';

/** What the page shows while the wait goes on. */
export interface WaitViews {
  confirming(held: PausedRun): void;
  /** Some changes were settled: the held run moves on and its failures are shown. */
  settledStep(step: Settlement): void;
  /** Changes given up on for taking too long. */
  givenUp(step: Settlement): void;
}

/** The wait's timers: a sleep that answers false once they are gone, as when the page closes. */
export interface WaitTimers {
  sleep(ms: number): Promise<boolean>;
  readonly disposed: boolean;
}

interface ConfirmationWaitDeps {
  clock: Clock;
  timers: WaitTimers;
  log: { addRunLines(lines: readonly RunLogEntry[]): void };
  flags: RunFlags;
}

export function createConfirmationWait({ clock, timers, log, flags }: ConfirmationWaitDeps) {
  /** Ends the wait at once; set only while a wait runs. */
  let wakeWait: (() => void) | null = null;

  function confirmerOf(connector: ServiceConnector | null, kind: 'deletes' | 'edits' | TraceChange) {
    if (kind === 'deletes') return connector?.confirmDeletes?.bind(connector);
    if (kind === 'edits') return connector?.confirmEdits?.bind(connector);
    const confirm = connector?.confirmUndos?.bind(connector);
    return confirm && ((remoteIds: string[]) => confirm(kind, remoteIds));
  }

  function askAbout(connector: ServiceConnector | null, kind: 'deletes' | 'edits' | TraceChange, remoteIds: string[]) {
    const confirm = confirmerOf(connector, kind);
    if (!confirm) return Promise.reject(new Error('This run has no connection that can confirm its changes.'));
    return askInParts(confirm, remoteIds);
  }

  /**
   * One ask about every waiting change: deletes first, so that a replacement whose delete failed
   * is read back in the same round. `guard` ends an ask early; a failed ask settles nothing.
   */
  async function askOnce(connector: ServiceConnector | null, run: PausedRun, guard: <T>(promise: Promise<T>) => Promise<T | null>): Promise<Settlement> {
    let step = nothingSettled(run);
    const deletes = pendingDeletes(run);
    if (deletes.length > 0) {
      const answer = await guard(askAbout(connector, 'deletes', deletes));
      if (!answer) return step;
      step = settleDeletes(run, answer, clock);
    }
    const edits = editsToReadBack(step.run);
    if (edits.length > 0) {
      const answer = await guard(askAbout(connector, 'edits', edits));
      if (!answer) return step;
      step = joinSettlements(step, settleEdits(step.run, answer, clock));
    }
    for (const change of undoKindsWaiting(step.run)) {
      const remoteIds = pendingUndos(step.run).flatMap((id) => (undoOf(id)?.change === change ? [undoOf(id)!.remoteId] : []));
      const answer = await guard(askAbout(connector, change, remoteIds));
      if (!answer) return step;
      step = joinSettlements(step, settleUndos(step.run, change, answer, clock));
    }
    return step;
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

  /** The run's own line on how the wait ended, once every change it waited for is settled. */
  function closeWait(settled: Settlement): Settlement {
    const line = confirmationLine(clock, settled);
    log.addRunLines([line]);
    return { ...settled, run: { ...settled.run, logs: [...settled.run.logs, line] } };
  }

  async function untilSettled(connector: ServiceConnector, whole: PausedRun, views: WaitViews): Promise<{ settled: Settlement; end: WaitEnd }> {
    let settled = nothingSettled(whole);
    if (pendingChanges(whole) === 0) return { settled, end: 'settled' };
    // A pause asked for during the last item came too late to stop it; the wait is not an item.
    if (!flags.stop) flags.pause = false;
    let progressAt = clock.now();
    for (;;) {
      if (pendingChanges(settled.run) === 0) return { settled: closeWait(settled), end: 'settled' };
      if (flags.stop) return { settled, end: 'stopped' };
      if (flags.pause) return { settled, end: 'paused' };
      if (timers.disposed) return { settled, end: 'gone' };
      if (clock.now() - progressAt >= CONFIRM_PROGRESS_LIMIT_MS) {
        const givenUp = giveUpChanges(settled.run, { delete: NOT_CONFIRMED_IN_TIME_TEXT, edit: EDIT_NOT_CONFIRMED_IN_TIME_TEXT, undo: UNDO_NOT_CONFIRMED_IN_TIME_TEXT }, clock);
        views.givenUp(givenUp);
        return { settled: closeWait(joinSettlements(settled, givenUp)), end: 'settled' };
      }
      views.confirming(settled.run);
      // An answer that comes after Stop is left to the stop's own ask.
      const step = await askOnce(connector, settled.run, async (promise) => {
        const answer = await untilWoken(promise);
        return flags.stop ? null : answer;
      });
      if (step.confirmed > 0 || step.confirmedEdits > 0 || step.confirmedUndos > 0 || step.unconfirmed.length > 0) {
        progressAt = clock.now();
        settled = joinSettlements(settled, step);
        views.settledStep(step);
      }
      if (pendingChanges(settled.run) > 0) await untilWoken(timers.sleep(CONFIRM_ASK_INTERVAL_MS));
    }
  }

  /** A stopped run asks once more about what it sent; what is still unknown is not counted. */
  async function settleAtStop(run: PausedRun, connector: ServiceConnector | null): Promise<Settlement> {
    if (pendingChanges(run) === 0) return nothingSettled(run);
    const asked = await askOnce(connector, run, (promise) => promise.catch(() => null));
    const givenUp = giveUpChanges(asked.run, { delete: STOPPED_BEFORE_CONFIRMED_TEXT, edit: STOPPED_BEFORE_EDIT_CONFIRMED_TEXT, undo: STOPPED_BEFORE_UNDO_CONFIRMED_TEXT }, clock);
    const settled = joinSettlements(asked, givenUp);
    log.addRunLines(settled.lines);
    return closeWait(settled);
  }

  return {
    untilSettled,
    settleAtStop,
    /** Sleeps ms; false at once when Pause or Stop is asked for meanwhile, or the page goes away. */
    async rest(ms: number): Promise<boolean> {
      return (await untilWoken(timers.sleep(ms))) === true;
    },
    wake(): void {
      wakeWait?.();
    },
  };
}
