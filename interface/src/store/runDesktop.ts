/** A real run's asks of the desktop: the computer kept awake while it works, and word of its end. */
import type { AwakePort } from '../core/cleanupRun';
import type { RunSummary } from '../core/types';
import type { Desktop } from '../service/desktop';
import { desktopAwake, NOTHING_CHANGED_TEXT, RUN_END_TITLES, runCountsText, type RunEndKind } from '../words/desktop';

export type RunDesktop = ReturnType<typeof createRunDesktop>;

export function createRunDesktop({ desktop }: { desktop: Desktop }) {
  return {
    /** The run works while held. */
    awake: (unkept: (sentence: string) => void): AwakePort => desktopAwake(desktop, unkept),
    /** The shell shows it only while the window is not the active one. */
    ended(kind: RunEndKind, summary: RunSummary | null): void {
      void desktop.notify(RUN_END_TITLES[kind], summary ? runCountsText(summary) : NOTHING_CHANGED_TEXT);
    },
  };
}
