/** A real run's asks of the desktop: the computer kept awake while it works, and word of its end. */
import type { RunSummary } from '../core/types';
import type { Desktop } from '../service/desktop';
import { KEEP_AWAKE_REASON, NOTHING_CHANGED_TEXT, NOT_KEPT_AWAKE_TEXT, RUN_END_TITLES, runCountsText, type RunEndKind } from '../words/desktop';

export type RunDesktop = ReturnType<typeof createRunDesktop>;

export function createRunDesktop({ desktop }: { desktop: Desktop }) {
  return {
    /** The run works; `unkept` hears the sentence to show when nothing keeps the computer awake. */
    working(unkept: (sentence: string) => void): void {
      void desktop.runActivity(true, KEEP_AWAKE_REASON).then((awake) => awake === false && unkept(NOT_KEPT_AWAKE_TEXT));
    },
    /** It paused, stopped, ended or failed: a wait for the person is no work. */
    resting(): void {
      void desktop.runActivity(false, KEEP_AWAKE_REASON);
    },
    /** The shell shows it only while the window is not the active one. */
    ended(kind: RunEndKind, summary: RunSummary | null): void {
      void desktop.notify(RUN_END_TITLES[kind], summary ? runCountsText(summary) : NOTHING_CHANGED_TEXT);
    },
  };
}
