/**
 * Writes a run's place to storage after every item, unless writing has grown costly next to the
 * run itself. The record of a run over a whole history is megabytes, and writing it after each
 * of hundreds of fast items took most of the page's time. Then the newest checkpoint waits until
 * writing has cost at most a tenth of the time since the last write, and at the latest it is
 * written when the page goes away (the timers' disposal wakes the wait).
 */
import type { Clock } from '../core/environment';
import type { PausedRun } from '../core/types';
import type { TimerSet } from './timerSet';

// The wait after a write, in multiples of what the write took.
const WAIT_PER_WRITE_COST = 9;

export interface CheckpointWrites {
  /** Writes the run now, or soon when it is only a checkpoint and writing is costly. */
  write(run: PausedRun, options: { deferrable: boolean }): void;
  /** Removes the stored record, and with it any checkpoint still waiting to be written. */
  clear(): void;
}

interface Deps {
  clock: Clock;
  timers: TimerSet;
  store(run: PausedRun): void;
  remove(): void;
}

export function createCheckpointWrites({ clock, timers, store, remove }: Deps): CheckpointWrites {
  let waiting: PausedRun | null = null;
  let waking = false;
  let nextWriteAt = Number.NEGATIVE_INFINITY;

  function writeNow(run: PausedRun): void {
    waiting = null;
    const start = clock.now();
    store(run);
    const end = clock.now();
    nextWriteAt = end + (end - start) * WAIT_PER_WRITE_COST;
  }

  function wakeAtNextWrite(): void {
    if (waking) return;
    waking = true;
    void timers.sleep(Math.max(0, nextWriteAt - clock.now())).then(() => {
      waking = false;
      if (waiting) writeNow(waiting);
    });
  }

  return {
    write(run, { deferrable }) {
      if (!deferrable || clock.now() >= nextWriteAt) {
        writeNow(run);
        return;
      }
      waiting = run;
      wakeAtNextWrite();
    },
    clear() {
      waiting = null;
      remove();
    },
  };
}
