/** What the command says of each item of a real run, as it ends and as Reddit confirms it. */
import { editsToReadBack, FAILED_VERBS, pendingDeletes, pendingUndos, type Settlement, type UnconfirmedDelete } from '../src/core/deleteConfirmation';
import { changeOf, traceItemId } from '../src/core/traces';
import type { CleanupJob, CleanupPlan, ContentItem, RunCheckpoint, RunProgress } from '../src/core/types';
import type { ItemReport, Reporter } from './report';

export const actionNames: Record<CleanupJob['action'], string> = { archive: 'archive', edit: 'replace', delete: 'delete', editDelete: 'replace-delete' };

/** What the run does to an item: the job's action, or for a vote, save or hide the change that undoes it. */
export const actionOf = (job: CleanupJob, item: Pick<ContentItem, 'trace'>): string => (item.trace ? changeOf(item.trace) : actionNames[job.action]);

const DONE_TEXT: Record<UnconfirmedDelete['kind'], (id: string) => string> = {
  delete: (id) => `Deleted ${id} on Reddit.`,
  edit: (id) => `Replaced ${id} on Reddit.`,
  unvote: (id) => `Removed the vote on ${id} on Reddit.`,
  unsave: (id) => `Unsaved ${id} on Reddit.`,
  unhide: (id) => `Unhid ${id} on Reddit.`,
};

/** A change waiting for Reddit's word: the thing it is on and what it is. */
interface Waiting {
  id: string;
  kind: UnconfirmedDelete['kind'];
}

/**
 * Each item's end as the command reports it. A change Reddit took but has yet to show (a
 * delete, a replacement read back later) is reported once the confirmation wait settles it:
 * done when confirmed, unconfirmed when not.
 */
export class ItemLedger {
  readonly failures: string[] = [];
  private readonly action: string;
  /** By what the run's lists of waiting changes hold: the fullname, or a trace item's id. */
  private readonly waiting = new Map<string, Waiting>();
  /** The item that just finished, told once its checkpoint says whether Reddit has to confirm it. */
  private finished: RunProgress | null = null;
  private completed = 0;
  private activeMs = 0;

  constructor(
    private readonly plan: CleanupPlan,
    private readonly report: Reporter,
  ) {
    this.action = actionNames[plan.job.action];
  }

  progress(event: RunProgress, activeMs: number): void {
    if (!event.itemId || (event.phase !== 'finish' && event.phase !== 'skip' && event.phase !== 'kept')) return;
    this.completed = event.completed;
    this.activeMs = activeMs;
    if (event.phase === 'finish') {
      this.finished = event;
      return;
    }
    const action = this.actionOf(event);
    if (event.phase === 'kept') return this.emit({ id: event.itemId, action, result: 'kept', message: event.message });
    this.failures.push(event.message);
    this.emit({ id: event.itemId, action, result: 'failed', message: event.message });
  }

  private actionOf(event: RunProgress): string {
    return event.trace ? changeOf(event.trace) : this.action;
  }

  checkpoint(checkpoint: RunCheckpoint): void {
    const event = this.finished;
    this.finished = null;
    if (!event?.itemId) return;
    const id = event.itemId;
    // The runner adds an item's waiting change last, so only the ends of the lists can name it.
    const waits = this.waitsOn(event, checkpoint);
    if (waits) this.waiting.set(waits.key, { id, kind: waits.kind });
    this.emit({ id, action: this.actionOf(event), result: 'done', message: event.message }, waits !== null);
  }

  private waitsOn(event: RunProgress, checkpoint: RunCheckpoint): { key: string; kind: Waiting['kind'] } | null {
    const id = event.itemId!;
    if (event.trace) {
      const key = traceItemId(event.trace, id);
      return checkpoint.pendingUndos.at(-1) === key ? { key, kind: changeOf(event.trace) } : null;
    }
    if (checkpoint.pendingDeletes.at(-1) === id) return { key: id, kind: 'delete' };
    return checkpoint.pendingEdits.at(-1) === id ? { key: id, kind: 'edit' } : null;
  }

  /** Changes the step settled: those no longer waiting and not refused were confirmed. */
  settle(step: Settlement): void {
    const stillWaiting = new Set([...pendingDeletes(step.run), ...editsToReadBack(step.run), ...pendingUndos(step.run)]);
    const refused = new Map(step.unconfirmed.map((entry) => [`${entry.kind} ${entry.remoteId}`, entry.message]));
    for (const [key, { id, kind }] of [...this.waiting]) {
      if (stillWaiting.has(key)) continue;
      this.waiting.delete(key);
      const action = kind === 'delete' || kind === 'edit' ? this.action : kind;
      const message = refused.get(`${kind} ${id}`);
      if (message === undefined) {
        this.emitJsonOnly({ id, action, result: 'done', message: DONE_TEXT[kind](id) });
        continue;
      }
      const sentence = `Could not ${FAILED_VERBS[kind]} ${id}: ${message}`;
      this.failures.push(sentence);
      this.emitJsonOnly({ id, action, result: 'unconfirmed', message: sentence });
    }
  }

  private emit(report: ItemReport, heldForJson = false): void {
    const progress = { completed: this.completed, total: this.plan.items.length, activeMs: this.activeMs };
    this.report.item(report, progress, heldForJson);
  }

  private emitJsonOnly(report: ItemReport): void {
    this.report.settled(report);
  }
}
