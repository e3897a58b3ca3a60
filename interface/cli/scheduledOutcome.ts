/**
 * A scheduled run that did not run, was stopped, or ended with failures, kept in the app's data
 * directory where the local service finds it at the window's next start. Only the latest is kept.
 */
import { renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { EXIT } from './cleanup';
import type { Reporter } from './report';

export const DATA_DIR_VARIABLE = 'VELDANE_DATA_DIR';
export const SCHEDULED_OUTCOME_FILE = 'scheduled-cleanup.json';

export type ScheduledOutcome = { at: string; sentence: string } | { at: string; unfinished: string } | { at: string; failures: number };

interface Count {
  completed: number;
  total: number;
}

/** What a run said that its record needs: its refusal, its failures, how far it got. */
export interface Heard {
  sentence?: string;
  failures: number;
  /** Items done of those planned: where the run stopped, or where it was at its last item. */
  reached?: Count;
}

/** The reporter, passing everything on, and what it heard that a scheduled run keeps. */
export function watchedReporter(report: Reporter): { report: Reporter; heard: Heard } {
  const heard: Heard = { failures: 0 };
  return {
    heard,
    report: {
      ...report,
      refused: (sentence) => {
        heard.sentence = sentence;
        report.refused(sentence);
      },
      item: (itemReport, progress, held) => {
        heard.reached = { completed: progress.completed, total: progress.total };
        report.item(itemReport, progress, held);
      },
      stopped: (completed, total) => {
        heard.reached = { completed, total };
        report.stopped(completed, total);
      },
      summary: (summary, exitCode, failures) => {
        heard.failures = failures.length;
        report.summary(summary, exitCode, failures);
      },
    },
  };
}

/** What a scheduled run that ended with this code keeps, if anything. */
export function outcomeToKeep(exitCode: number, heard: Heard, at: Date): ScheduledOutcome | null {
  if (exitCode === EXIT.refused) return { at: at.toISOString(), sentence: heard.sentence ?? 'The cleanup could not start.' };
  if (exitCode === EXIT.stopped) return { at: at.toISOString(), unfinished: stoppedSentence(heard.reached) };
  if (exitCode === EXIT.failures) return { at: at.toISOString(), failures: heard.failures };
  return null;
}

const stoppedSentence = (reached: Count | undefined) =>
  reached ? `It was stopped after ${reached.completed} of ${reached.total} items.` : 'It was stopped before it finished an item.';

export function keepOutcome(dataDir: string, outcome: ScheduledOutcome): void {
  const path = join(dataDir, SCHEDULED_OUTCOME_FILE);
  const temporary = `${path}.${process.pid}.tmp`;
  try {
    writeFileSync(temporary, `${JSON.stringify(outcome)}\n`);
    renameSync(temporary, path);
  } finally {
    rmSync(temporary, { force: true });
  }
}
