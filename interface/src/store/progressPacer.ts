/**
 * How often a run's progress reaches the screen. A run Reddit answers at once ends dozens of
 * items a second; drawing each would cost the page more than the run, and no one reads that fast.
 */
import type { Clock } from '../core/environment';
import type { QueueItem, RunStatus } from '../words/runStatus';
import { QUEUE_LIMIT } from '../words/runQueue';
import type { TimerSet } from './timerSet';

/** At most one drawing of the run's progress per this long. */
export const PROGRESS_SHOWN_EVERY_MS = 100;
/**
 * A step inside an item (saving its copy, deleting it) is shown only once the item has been at
 * it this long, so an item Reddit answers at once is shown when it ends.
 */
export const STEP_SHOWN_AFTER_MS = 50;

export interface ProgressUpdate {
  /** Read when drawn, so it reflects everything that changed meanwhile. */
  status: () => RunStatus;
  entry: QueueItem | null;
  /** A step inside an item rather than its end. */
  step: boolean;
}

/** `draw` receives the status and the queue entries to add, oldest first. */
export function createProgressPacer(clock: Clock, timers: TimerSet, draw: (status: RunStatus, entries: QueueItem[]) => void) {
  let shownAt = -Infinity;
  let status: (() => RunStatus) | null = null;
  // Every item that ended since the last drawing keeps its entry, up to what the queue shows.
  let ended: QueueItem[] = [];
  let step: QueueItem | null = null;
  let cancel = () => {};

  function drawNow(): void {
    cancel();
    const current = status;
    const entries = step ? [...ended, step] : ended;
    [status, ended, step] = [null, [], null];
    if (!current) return;
    // A message about the run itself is rare and takes no item's turn.
    if (entries.length > 0) shownAt = clock.now();
    draw(current(), entries);
  }

  return {
    offer(update: ProgressUpdate): void {
      cancel();
      status = update.status;
      step = update.step ? update.entry : null;
      if (!update.step && update.entry) ended = [...ended, update.entry].slice(-QUEUE_LIMIT);
      const now = clock.now();
      const due = Math.max(shownAt + PROGRESS_SHOWN_EVERY_MS, update.step ? now + STEP_SHOWN_AFTER_MS : now);
      if (due <= now) drawNow();
      else cancel = timers.after(due - now, drawNow);
    },
    /** Items that ended are drawn now; a step under way is dropped, as what the run does next replaces it. */
    settle(): void {
      step = null;
      if (ended.length > 0) return drawNow();
      cancel();
      status = null;
    },
  };
}
