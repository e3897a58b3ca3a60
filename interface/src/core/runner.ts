/** Carries out a plan item by item through one connector, as a preview or for real. */
import type { ServiceConnector } from './connector';
import { clockTime } from './dates';
import type { Clock } from './environment';
import { keepTest } from './keepRules';
import { GENTLE_CHANGE_GAP_MS } from './pace';
import { isPlaceholderText } from './planning';
import { changeOf, keepsCopyOf, UNDONE_COUNTS, type Trace } from './traces';
import type {
  ActionResult,
  ArchiveRecord,
  CleanupJob,
  CleanupPlan,
  ContentItem,
  KeepReason,
  LogLevel,
  RetryReason,
  RunCheckpoint,
  RunLogEntry,
  RunOutcome,
  RunPhase,
  RunProgress,
  RunSummary,
} from './types';

export interface RunCallbacks {
  /** Read at every boundary between items. */
  shouldPause?: () => boolean;
  /**
   * Waits out a passing failure before the same change is sent again; false when Pause or Stop
   * ended the wait. Without it such a failure pauses the run.
   */
  waitBeforeRetry?: (ms: number, reason: RetryReason) => Promise<boolean>;
  /**
   * Sits out the gap a gentle run leaves before its next change; false when Pause or Stop ended
   * it. Without it a gentle run goes at full pace.
   */
  restBetweenChanges?: (ms: number) => Promise<boolean>;
  onProgress?: (progress: RunProgress) => void;
  /** The next item waits for what this returns to settle. */
  onCheckpoint?: (checkpoint: RunCheckpoint) => unknown;
}

/** What a pass reads of its plan. */
export type PassPlan = Pick<CleanupPlan, 'job' | 'items' | 'kept'>;

const PREVIEW_VERBS = { edit: 'replace', editDelete: 'replace then delete', delete: 'delete' } as const;
const UNDO_VERBS: Record<Trace, string> = { upvoted: 'remove the upvote from', downvoted: 'remove the downvote from', saved: 'unsave', hidden: 'unhide' };

export const REDDIT_SILENT_TEXT = 'Reddit has not answered for a while. Resume when you want to try again.';
/** Passing failures in a row, over more than this long, pause the run instead of waiting on. */
const SILENT_FAILURES = 5;
const SILENT_FAILURES_MS = 10 * 60_000;

export async function runCleanup(
  plan: PassPlan,
  connector: ServiceConnector,
  callbacks: RunCallbacks = {},
  clock: Clock,
): Promise<RunOutcome> {
  return new PlanPass(plan, connector, callbacks, clock).execute();
}

/** The run's closing sentence: what it changed, what waits for Reddit's word, what it left. */
export function finishedText(summary: RunSummary, waiting: { edits: number; deletes: number; undos?: number }): string {
  const { archived, edited, deleted, skipped, kept } = summary;
  const waitingPart =
    (waiting.edits > 0 ? `, ${waiting.edits} replaced but not yet confirmed` : '') +
    (waiting.deletes > 0 ? `, ${waiting.deletes} deleted but not yet confirmed` : '') +
    ((waiting.undos ?? 0) > 0 ? `, ${waiting.undos} cleared but not yet confirmed` : '');
  const keptPart = kept > 0 ? `, ${kept} kept by your rules` : '';
  const undone = ([
    [summary.unvoted, 'votes removed'],
    [summary.unsaved, 'unsaved'],
    [summary.unhidden, 'unhidden'],
  ] as const).filter(([count]) => (count ?? 0) > 0).map(([count, what]) => `, ${count} ${what}`).join('');
  return `${summary.dryRun ? 'Preview' : 'Cleanup'} finished: ${archived} saved, ${edited} replaced, ${deleted} deleted${waitingPart}, ${skipped} skipped${keptPart}${undone}.`;
}

/** How one item ended: finished, or cut short by a failed step. */
type ItemEnd = { phase: 'finish' | 'skip' | 'kept'; message: string; item?: ContentItem };
/** An item not done: the run pauses before it and takes it up again from the start. */
type Held = { phase: 'held'; reason?: string };
/** The item as replaced, or as it was when it already carried the replacement. */
type Replaced = { working: ContentItem };

/** One pass of the runner over a plan's items, from the first it is given to the end or a pause. */
class PlanPass {
  private readonly job: CleanupJob;
  private readonly items: readonly ContentItem[];
  private readonly preview: boolean;
  private readonly runName: string;
  private readonly logs: RunLogEntry[] = [];
  private readonly archiveRecords: ArchiveRecord[] = [];
  private readonly mutatedItems: ContentItem[] = [];
  /** Deletes Reddit accepted; run control confirms them before the run counts them. */
  private readonly pendingDeletes: string[] = [];
  /** Replacements Reddit accepted; they count once Reddit shows the new text. */
  private readonly pendingEdits: string[] = [];
  /** Trace items whose undoing Reddit accepted; they count once Reddit shows them undone. */
  private readonly pendingUndos: string[] = [];
  private readonly counts = { archived: 0, edited: 0, deleted: 0, skipped: 0, kept: 0, completed: 0, unvoted: 0, unsaved: 0, unhidden: 0 };
  private readonly keeps: ((item: ContentItem) => KeepReason | null) | null;
  /** The saved copy of the item at work, carried with its changes. */
  private copy: ArchiveRecord | undefined;
  /** The passing failures in a row and when the first of them came. */
  private silence = { count: 0, since: 0 };
  /** When this pass last sent Reddit a change. */
  private lastChangeAt: number | null = null;

  constructor(
    plan: PassPlan,
    private readonly connector: ServiceConnector,
    private readonly callbacks: RunCallbacks,
    private readonly clock: Clock,
  ) {
    this.job = plan.job;
    this.items = plan.items;
    this.preview = plan.job.dryRun;
    this.runName = this.preview ? 'Preview' : 'Cleanup';
    this.counts.kept = plan.kept.length;
    this.keeps = keepTest(plan.job.keep);
  }

  async execute(): Promise<RunOutcome> {
    const total = this.items.length;
    this.log('info', `${this.runName} started for ${total} matching items.`);
    this.progress('start', `${this.preview ? 'Previewing' : 'Applying'} ${total} matching items.`);

    for (const [index, item] of this.items.entries()) {
      if (this.pauseRequested()) return this.pause(index);
      // The rules as the job holds them, once more: an item may have changed since it was planned.
      const end = this.keeps?.(item) ? this.keep(item) : await this.handleWhole(item);
      if (end.phase === 'held') return this.pause(index, end.reason);
      this.counts.completed += 1;
      if (end.phase === 'skip') this.counts.skipped += 1;
      this.progress(end.phase, end.message, item, end.item);
      await this.callbacks.onCheckpoint?.(this.checkpoint(index + 1));
    }

    const waiting = { edits: this.pendingEdits.length, deletes: this.pendingDeletes.length, undos: this.pendingUndos.length };
    this.log(this.preview ? 'info' : 'success', finishedText(this.summary(), waiting));
    this.progress('finish', `${this.runName} finished.`);
    return this.outcome(false, total);
  }

  private keep(item: ContentItem): ItemEnd {
    this.counts.kept += 1;
    this.log('info', `Kept ${item.type} ${item.remoteId} by your rules.`);
    return { phase: 'kept', message: `Kept ${item.type} ${item.remoteId} by your rules.` };
  }

  /** A held item leaves nothing behind, so that taking it up again does not count it twice. */
  private async handleWhole(item: ContentItem): Promise<ItemEnd | Held> {
    const before = {
      counts: { ...this.counts },
      archiveRecords: this.archiveRecords.length,
      mutatedItems: this.mutatedItems.length,
      pendingDeletes: this.pendingDeletes.length,
      pendingEdits: this.pendingEdits.length,
      pendingUndos: this.pendingUndos.length,
    };
    const end = await this.handle(item);
    if (end.phase !== 'held') return end;
    Object.assign(this.counts, before.counts);
    this.archiveRecords.length = before.archiveRecords;
    this.mutatedItems.length = before.mutatedItems;
    this.pendingDeletes.length = before.pendingDeletes;
    this.pendingEdits.length = before.pendingEdits;
    this.pendingUndos.length = before.pendingUndos;
    return end;
  }

  private async handle(item: ContentItem): Promise<ItemEnd | Held> {
    this.progress('action', `${this.preview ? 'Checking' : 'Processing'} ${item.type} ${item.remoteId}.`, item);
    this.copy = undefined;
    if (item.trace) return this.handleTrace(item, item.trace);
    if (this.job.archiveFirst || this.job.action === 'archive') {
      const failedCopy = await this.saveCopy(item);
      if (failedCopy) return failedCopy;
    }
    if (this.job.action === 'archive') return this.finishArchive(item);
    if (this.preview) return this.previewAction(item);

    if (this.job.action === 'delete') return this.remove(item, undefined);
    const replaced = await this.replace(item);
    if ('phase' in replaced) return replaced;
    if (this.job.action === 'editDelete') return this.remove(item, replaced);
    this.mutatedItems.push(replaced.working);
    return { phase: 'finish', message: `Finished ${item.type} ${item.remoteId}.`, item: replaced.working };
  }

  /** A vote, save or hide is undone whatever the action; only a saved item gets a copy first. */
  private async handleTrace(item: ContentItem, trace: Trace): Promise<ItemEnd | Held> {
    if ((this.job.archiveFirst || this.job.action === 'archive') && keepsCopyOf(item)) {
      const failedCopy = await this.saveCopy(item);
      if (failedCopy) return failedCopy;
    }
    if (this.preview) {
      this.log('info', `Would ${UNDO_VERBS[trace]} ${item.type} ${item.remoteId} in ${item.location}`);
      return { phase: 'finish', message: `Checked ${item.type} ${item.remoteId}.` };
    }
    const undo = this.connector.undoTrace?.bind(this.connector);
    if (!undo) return this.skip({ itemId: item.id, action: changeOf(trace), ok: false, message: `This service cannot ${UNDO_VERBS[trace]} a ${item.type}.` });
    this.progress('action', `Clearing ${item.type} ${item.remoteId}.`, item);
    const result = await this.send(() => undo(item));
    if ('phase' in result) return result;
    if (!result.ok) return { ...this.skip(result), item };
    // Gone from the list now; run control brings it back if Reddit keeps it.
    const cleared: ContentItem = { ...item, deleted: true };
    if (result.pending) this.pendingUndos.push(item.id);
    else this.counts[UNDONE_COUNTS[changeOf(trace)]] += 1;
    this.mutatedItems.push(cleared);
    this.log('info', result.message);
    return { phase: 'finish', message: result.message, item: cleared };
  }

  /** Returns how the item ended when the copy failed, nothing when the run goes on with it. */
  private async saveCopy(item: ContentItem): Promise<ItemEnd | undefined> {
    if (this.preview) {
      this.log('info', `Would save a copy of ${item.type} ${item.remoteId}`);
      return undefined;
    }
    this.progress('archive', `Saving a copy of ${item.type} ${item.remoteId}.`, item);
    const result = await this.connector.archiveItem(item);
    if (!result.ok) return this.skip(result);
    this.counts.archived += 1;
    this.copy = {
      id: `archive-${this.job.id}-${item.id}`,
      item,
      archivedAt: new Date(this.clock.now()).toISOString(),
      jobId: this.job.id,
      action: this.job.action,
    };
    this.archiveRecords.push(this.copy);
    return undefined;
  }

  private finishArchive(item: ContentItem): ItemEnd {
    if (this.preview) {
      this.log('info', `Would save copy of ${item.type} in ${item.location}`);
      return { phase: 'finish', message: `Checked ${item.type} ${item.remoteId}.` };
    }
    this.mutatedItems.push({ ...item, archived: true });
    this.log('success', `Saved copy of ${item.type} in ${item.location}`);
    return { phase: 'finish', message: `Saved ${item.type} ${item.remoteId}.` };
  }

  private previewAction(item: ContentItem): ItemEnd {
    const verb = PREVIEW_VERBS[this.job.action as keyof typeof PREVIEW_VERBS];
    this.log('info', `Would ${verb} ${item.type} ${item.remoteId} in ${item.location}`);
    return { phase: 'finish', message: `Checked ${item.type} ${item.remoteId}.` };
  }

  /** Sends one change, again while Reddit asks to wait; held when the run is to pause instead. */
  private async send(call: () => Promise<ActionResult>): Promise<ActionResult | Held> {
    if (!(await this.spacedFromLastChange())) return { phase: 'held' };
    for (;;) {
      this.lastChangeAt = this.clock.now();
      const result = await call();
      if (result.retryAfterMs === undefined) {
        this.silence = { count: 0, since: 0 };
        return result;
      }
      this.log('warning', result.message);
      const now = this.clock.now();
      if (this.silence.count === 0) this.silence.since = now;
      this.silence.count += 1;
      if (this.silence.count >= SILENT_FAILURES && now - this.silence.since > SILENT_FAILURES_MS) {
        return { phase: 'held', reason: REDDIT_SILENT_TEXT };
      }
      const waited = (await this.callbacks.waitBeforeRetry?.(result.retryAfterMs, result.retryReason ?? 'asked')) ?? false;
      if (!waited || this.pauseRequested()) return { phase: 'held' };
    }
  }

  /** A gentle run's changes keep their distance; reading back and listing do not count. */
  private async spacedFromLastChange(): Promise<boolean> {
    if (this.job.pace !== 'gentle' || this.lastChangeAt === null || !this.callbacks.restBetweenChanges) return true;
    const gap = GENTLE_CHANGE_GAP_MS - (this.clock.now() - this.lastChangeAt);
    if (gap <= 0) return true;
    return (await this.callbacks.restBetweenChanges(gap)) && !this.pauseRequested();
  }

  private async replace(item: ContentItem): Promise<ItemEnd | Held | Replaced> {
    const { action, archiveFirst, replacementText } = this.job;
    if (action === 'editDelete' && isPlaceholderText(item.body, replacementText)) {
      this.log('info', `Skipped replacement for ${item.type} ${item.remoteId}; placeholder already applied.`);
      return { working: { ...item, archived: archiveFirst } };
    }
    this.progress('action', `Replacing ${item.type} ${item.remoteId}.`, item, undefined, 'edit');
    const result = await this.send(() => this.connector.editItem(item, replacementText, this.copy));
    if ('phase' in result) return result;
    if (!result.ok) return { ...this.skip(result), item };
    // A pending replacement counts once Reddit shows it, or once the delete after it is confirmed.
    if (result.pending) this.pendingEdits.push(item.remoteId);
    else this.counts.edited += 1;
    this.log(result.pending ? 'info' : 'success', result.message);
    // The decoded form belonged to the old text; the placeholder reads as it is.
    const { displayBody: _oldBody, ...kept } = item;
    return { working: { ...kept, body: replacementText, archived: archiveFirst, edited: true } };
  }

  private async remove(item: ContentItem, replaced: Replaced | undefined): Promise<ItemEnd | Held> {
    const working = replaced?.working;
    const current = working ?? item;
    this.progress('action', `Deleting ${item.type} ${item.remoteId}.`, item, current, 'delete');
    const result = await this.send(() => this.connector.deleteItem(item, this.copy));
    if ('phase' in result) return result;
    if (!result.ok) {
      // A replacement that went through stays recorded even though the delete did not; one
      // still pending is read back, the delete no longer being its proof.
      if (working) this.mutatedItems.push(working);
      return { ...this.skip(result), item: current };
    }
    const { edited: _edited, ...withoutEdited } = current;
    const deletedCopy: ContentItem = {
      ...withoutEdited,
      archived: this.job.archiveFirst,
      ...(working?.edited !== undefined && { edited: working.edited }),
      deleted: true,
    };
    // The copy is recorded as deleted now; run control takes it back if Reddit keeps the item.
    if (result.pending) this.pendingDeletes.push(item.remoteId);
    else this.counts.deleted += 1;
    this.mutatedItems.push(deletedCopy);
    this.log(result.pending ? 'info' : 'success', result.message);
    return { phase: 'finish', message: result.message, item: deletedCopy };
  }

  private skip(result: ActionResult): ItemEnd {
    this.log('warning', result.message);
    return { phase: 'skip', message: result.message };
  }

  private pauseRequested(): boolean {
    return this.callbacks.shouldPause?.() === true;
  }

  private pause(nextIndex: number, reason?: string): RunOutcome {
    const { completed } = this.counts;
    const total = this.items.length;
    this.log('warning', reason ?? `Cleanup paused after ${completed} of ${total} items.`);
    this.progress('pause', reason ?? `Paused with ${total - completed} items remaining.`);
    const outcome = this.outcome(true, nextIndex);
    return reason ? { ...outcome, pauseReason: reason } : outcome;
  }

  private log(level: LogLevel, message: string): void {
    const now = this.clock.now();
    this.logs.push({ id: `run-log-${now}-${this.logs.length}`, time: clockTime(new Date(now)), level, message });
  }

  private progress(phase: RunPhase, message: string, about?: ContentItem, item?: ContentItem, action?: RunProgress['action']): void {
    const event: RunProgress = { completed: this.counts.completed, total: this.items.length, message, phase, summary: this.summary() };
    if (action) event.action = action;
    if (about) {
      event.itemId = about.remoteId;
      event.itemType = about.type;
      if (about.trace) event.trace = about.trace;
    }
    if (item) event.item = item;
    this.callbacks.onProgress?.(event);
  }

  private summary(): RunSummary {
    const { archived, edited, deleted, skipped, kept, completed } = this.counts;
    const undone = Object.values(UNDONE_COUNTS).filter((field) => this.counts[field] > 0).map((field) => [field, this.counts[field]]);
    return { jobId: this.job.id, matched: completed, archived, edited, deleted, skipped, kept, unconfirmed: 0, ...Object.fromEntries(undone), dryRun: this.job.dryRun };
  }

  private checkpoint(nextIndex: number): RunCheckpoint {
    return {
      archiveRecords: [...this.archiveRecords],
      completed: this.counts.completed,
      logs: [...this.logs],
      mutatedItems: [...this.mutatedItems],
      nextIndex,
      pendingDeletes: [...this.pendingDeletes],
      pendingEdits: [...this.pendingEdits],
      pendingUndos: [...this.pendingUndos],
      summary: this.summary(),
      total: this.items.length,
    };
  }

  private outcome(paused: boolean, nextIndex: number): RunOutcome {
    return {
      archiveRecords: [...this.archiveRecords],
      logs: [...this.logs],
      mutatedItems: [...this.mutatedItems],
      paused,
      nextIndex,
      pendingDeletes: [...this.pendingDeletes],
      pendingEdits: [...this.pendingEdits],
      pendingUndos: [...this.pendingUndos],
      summary: this.summary(),
    };
  }
}
