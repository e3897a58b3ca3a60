/** The line under the Run button about the last real run, and what it says of outside archives. */
import type { RunSummary } from '../core/types';
import archiveLinks from './archiveLinks.json';

export const lastRunText = (closingLine: string): string => `Last run: ${closingLine}`;

export const stoppedRunLine = (done: number, total: number): string => `Cleanup stopped after ${done} of ${total} items.`;

/** The runner's closing line, then the wait's word on what Reddit confirmed when the run waited for it. */
export const closingLine = (runnerLine: string, confirmation?: string): string => (confirmation ? `${runnerLine} ${confirmation}` : runnerLine);

/** Changes Reddit confirmed: a copy saved or an item kept changes nothing there. */
export const confirmedChanges = (summary: Pick<RunSummary, 'deleted' | 'edited'>): number => summary.deleted + summary.edited;

export const ARCHIVES_TEXT =
  'Reddit no longer shows what you removed, but public archives may keep copies made when it was posted. You can ask them to remove it:';

/** The shell opens these addresses and no others: it builds its list from the same file. */
export const ARCHIVE_LINKS: readonly { label: string; url: string }[] = archiveLinks;

export const linkFailureText = (label: string, message: string): string => `Could not open ${label} in your browser: ${message}`;
