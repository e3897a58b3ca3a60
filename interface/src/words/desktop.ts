/** What the page says of the desktop: the shell's own state, and a run's asks of it. */
import type { AwakePort } from '../core/cleanupRun';
import type { RunSummary } from '../core/types';
import type { Desktop } from '../service/desktop';

export const LOCK_UNAVAILABLE_TEXT = 'Veldane could not take its lock, so a scheduled cleanup could run at the same time.';

/** The reason the desktop shows for being kept awake. */
export const KEEP_AWAKE_REASON = 'Veldane is cleaning up your Reddit history';
export const NOT_KEPT_AWAKE_TEXT = 'Veldane could not keep the computer awake; it may sleep during this run.';
/** The desktop asked to keep the computer awake; `unkept` hears the sentence when nothing can. */
export function desktopAwake(desktop: Desktop, unkept: (sentence: string) => void): AwakePort {
  return {
    hold: () => desktop.runActivity(true, KEEP_AWAKE_REASON).then((awake) => (awake === false && unkept(NOT_KEPT_AWAKE_TEXT), awake)),
    release: () => desktop.runActivity(false, KEEP_AWAKE_REASON),
  };
}
export const LID_TEXT = "Veldane keeps the computer awake while it works. Closing a laptop's lid still puts it to sleep.";
/** A run estimated to take longer than this is one people walk away from. */
export const LID_NOTE_AFTER_MS = 10 * 60_000;

export type RunEndKind = 'finished' | 'paused' | 'failed';

export const RUN_END_TITLES: Record<RunEndKind, string> = {
  finished: 'Cleanup finished',
  paused: 'Cleanup paused',
  failed: 'Cleanup did not finish',
};

export const NOTHING_CHANGED_TEXT = 'Nothing was changed.';

/** The run's counts as its closing line has them, those that are not zero: "12 deleted, 2 skipped." */
export function runCountsText({ archived, edited, deleted, skipped, kept }: Pick<RunSummary, 'archived' | 'edited' | 'deleted' | 'skipped' | 'kept'>): string {
  const parts = [
    [archived, 'saved'],
    [edited, 'replaced'],
    [deleted, 'deleted'],
    [skipped, 'skipped'],
    [kept, 'kept by your rules'],
  ] as const;
  const said = parts.filter(([count]) => count > 0).map(([count, word]) => `${count} ${word}`);
  return said.length > 0 ? `${said.join(', ')}.` : NOTHING_CHANGED_TEXT;
}
