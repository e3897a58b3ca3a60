/** What the command says of each item of a real run, as it ends and as Reddit confirms it. */
import { editsToReadBack, pendingDeletes, type Settlement } from '../src/core/deleteConfirmation';
import type { CleanupJob, CleanupPlan, RunCheckpoint, RunProgress } from '../src/core/types';
import type { ItemReport, Reporter } from './report';

export const actionNames: Record<CleanupJob['action'], string> = { archive: 'archive', edit: 'replace', delete: 'delete', editDelete: 'replace-delete' };

/**
 * Each item's end as the command reports it. A change Reddit took but has yet to show (a
 * delete, a replacement read back later) is reported once the confirmation wait settles it:
 * done when confirmed, unconfirmed when not.
 */
export class ItemLedger {
  readonly failures: string[] = [];
  private readonly action: string;
  private readonly waiting = new Map<string, 'delete' | 'edit'>();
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
    if (event.phase === 'kept') return this.emit({ id: event.itemId, action: this.action, result: 'kept', message: event.message });
    this.failures.push(event.message);
    this.emit({ id: event.itemId, action: this.action, result: 'failed', message: event.message });
  }

  checkpoint(checkpoint: RunCheckpoint): void {
    const event = this.finished;
    this.finished = null;
    if (!event?.itemId) return;
    const id = event.itemId;
    // The runner adds an item's waiting change last, so only the ends of the lists can name it.
    const waits = checkpoint.pendingDeletes.at(-1) === id ? 'delete' : checkpoint.pendingEdits.at(-1) === id ? 'edit' : null;
    if (waits) this.waiting.set(id, waits);
    this.emit({ id, action: this.action, result: 'done', message: event.message }, waits !== null);
  }

  /** Changes the step settled: those no longer waiting and not refused were confirmed. */
  settle(step: Settlement): void {
    const stillWaiting = new Set([...pendingDeletes(step.run), ...editsToReadBack(step.run)]);
    const refused = new Map(step.unconfirmed.map((entry) => [entry.remoteId, entry.message]));
    for (const [id, change] of [...this.waiting]) {
      if (stillWaiting.has(id)) continue;
      this.waiting.delete(id);
      const message = refused.get(id);
      if (message === undefined) {
        this.emitJsonOnly({ id, action: this.action, result: 'done', message: `${change === 'delete' ? 'Deleted' : 'Replaced'} ${id} on Reddit.` });
        continue;
      }
      const sentence = `Could not ${change === 'delete' ? 'delete' : 'replace'} ${id}: ${message}`;
      this.failures.push(sentence);
      this.emitJsonOnly({ id, action: this.action, result: 'unconfirmed', message: sentence });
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
