/**
 * A scheduled run that did not run, or ended with failures, kept in the app's data directory
 * where the local service finds it at the window's next start. Only the latest is kept.
 */
import { renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { EXIT } from './cleanup';
import type { Reporter } from './report';

export const DATA_DIR_VARIABLE = 'VELDANE_DATA_DIR';
export const SCHEDULED_OUTCOME_FILE = 'scheduled-cleanup.json';

export type ScheduledOutcome = { at: string; sentence: string } | { at: string; failures: number };

/** The reporter, passing everything on, and what it heard that a scheduled run keeps. */
export function watchedReporter(report: Reporter): { report: Reporter; heard: { sentence?: string; failures: number } } {
  const heard: { sentence?: string; failures: number } = { failures: 0 };
  return {
    heard,
    report: {
      ...report,
      refused: (sentence) => {
        heard.sentence = sentence;
        report.refused(sentence);
      },
      summary: (summary, exitCode, failures) => {
        heard.failures = failures.length;
        report.summary(summary, exitCode, failures);
      },
    },
  };
}

/** What a scheduled run that ended with this code keeps, if anything. */
export function outcomeToKeep(exitCode: number, heard: { sentence?: string; failures: number }, at: Date): ScheduledOutcome | null {
  if (exitCode === EXIT.refused) return { at: at.toISOString(), sentence: heard.sentence ?? 'The cleanup could not start.' };
  if (exitCode === EXIT.failures) return { at: at.toISOString(), failures: heard.failures };
  return null;
}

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
