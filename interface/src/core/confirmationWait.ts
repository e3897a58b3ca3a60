/**
 * The wait at the end of a run for Reddit to confirm its deletes: asks until each is
 * confirmed or failed, the asks go two minutes without either, or Pause or Stop ends it.
 */
import type { ServiceConnector } from './connector';
import {
  CONFIRM_ASK_INTERVAL_MS,
  CONFIRM_PROGRESS_LIMIT_MS,
  NOT_CONFIRMED_IN_TIME_TEXT,
  STOPPED_BEFORE_CONFIRMED_TEXT,
  askInParts,
  confirmationLine,
  giveUpDeletes,
  joinSettlements,
  nothingSettled,
  pendingDeletes,
  settleDeletes,
  type Settlement,
} from './deleteConfirmation';
import type { Clock } from './environment';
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
  /** Some deletes were settled: the held run moves on and its failures are shown. */
  settledStep(step: Settlement): void;
  /** Deletes given up on for taking too long. */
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

export type ConfirmationWait = ReturnType<typeof createConfirmationWait>;

export function createConfirmationWait({ clock, timers, log, flags }: ConfirmationWaitDeps) {
  /** Ends the wait at once; set only while a wait runs. */
  let wakeWait: (() => void) | null = null;

  function askAbout(connector: ServiceConnector | null, remoteIds: string[]) {
    const confirm = connector?.confirmDeletes?.bind(connector);
    if (!confirm) return Promise.reject(new Error('This run has no connection that can confirm deletes.'));
    return askInParts(confirm, remoteIds);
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

  /** The run's own line on how the wait ended, once every delete it waited for is settled. */
  function closeWait(settled: Settlement): Settlement {
    const line = confirmationLine(clock, settled.confirmed, settled.unconfirmed.length);
    log.addRunLines([line]);
    return { ...settled, run: { ...settled.run, logs: [...settled.run.logs, line] } };
  }

  async function untilSettled(connector: ServiceConnector, whole: PausedRun, views: WaitViews): Promise<{ settled: Settlement; end: WaitEnd }> {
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
        views.givenUp(givenUp);
        return { settled: closeWait(joinSettlements(settled, givenUp)), end: 'settled' };
      }
      views.confirming(settled.run);
      const answer = await untilWoken(askAbout(connector, left));
      const step = answer && !flags.stop ? settleDeletes(settled.run, answer, clock) : nothingSettled(settled.run);
      if (step.confirmed > 0 || step.unconfirmed.length > 0) {
        progressAt = clock.now();
        settled = joinSettlements(settled, step);
        views.settledStep(step);
      }
      if (pendingDeletes(settled.run).length > 0) await untilWoken(timers.sleep(CONFIRM_ASK_INTERVAL_MS));
    }
  }

  /** A stopped run asks once more about what it sent; what is still unknown is not counted. */
  async function settleAtStop(run: PausedRun, connector: ServiceConnector | null): Promise<Settlement> {
    const left = pendingDeletes(run);
    if (left.length === 0) return nothingSettled(run);
    const answer = await askAbout(connector, left).catch(() => null);
    const asked = answer ? settleDeletes(run, answer, clock) : nothingSettled(run);
    const settled = joinSettlements(asked, giveUpDeletes(asked.run, STOPPED_BEFORE_CONFIRMED_TEXT, clock));
    log.addRunLines(settled.lines);
    return closeWait(settled);
  }

  return {
    untilSettled,
    settleAtStop,
    wake(): void {
      wakeWait?.();
    },
  };
}
