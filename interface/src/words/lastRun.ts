/** The line under the Run button about the last real run, and what it says of outside archives. */
import type { RunEnding } from '../core/cleanupRun';
import { confirmationText, pendingDeletes, pendingEdits, pendingUndos } from '../core/deleteConfirmation';
import { finishedText } from '../core/runner';
import type { RunSummary } from '../core/types';
import archiveLinks from './archiveLinks.json';

export const lastRunText = (closingLine: string): string => `Last run: ${closingLine}`;

export const stoppedRunLine = (done: number, total: number): string => `Cleanup stopped after ${done} of ${total} items.`;

/** How the run ended and what it changed, counted once Reddit confirmed it, then what Reddit confirmed when the run waited for it. */
export function closingLine({ how, ran, settlement, waited }: RunEnding): string {
  const settled = settlement.run;
  const ended =
    how === 'stopped'
      ? stoppedRunLine(ran.completedItems.length, ran.total)
      : finishedText(settled.summary, { edits: pendingEdits(settled).length, deletes: pendingDeletes(settled).length, undos: pendingUndos(settled).length });
  return waited ? `${ended} ${confirmationText(settlement)}` : ended;
}

/** Changes Reddit confirmed: a copy saved or an item kept changes nothing there. */
export const confirmedChanges = (summary: Pick<RunSummary, 'deleted' | 'edited'>): number => summary.deleted + summary.edited;

export const ARCHIVES_TEXT =
  'Reddit no longer shows what you removed, but public archives may keep copies made when it was posted. You can ask them to remove it:';

/** The shell opens these addresses and no others: it builds its list from the same file. */
export const ARCHIVE_LINKS: readonly { label: string; url: string }[] = archiveLinks;

export const linkFailureText = (label: string, message: string): string => `Could not open ${label} in your browser: ${message}`;
