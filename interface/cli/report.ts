/**
 * What the command prints: on a terminal one progress line rewritten in place, otherwise one
 * line per item; with --json one object per line. Errors and the items that failed go to
 * standard error.
 */
import { formatDate } from '../src/core/dates';
import { paceFigures } from '../src/core/pace';
import type { ContentItem, RunLogEntry, RunSummary } from '../src/core/types';
import { summarizeItem } from '../src/words/format';
import { paceText, timeLeftText } from '../src/words/pace';

export const APPLY_HINT = 'Add --yes to apply these changes.';
const PREVIEW_TEXT_LENGTH = 80;

export type ItemResult = 'done' | 'kept' | 'failed' | 'unconfirmed' | 'would-change';

export interface ItemReport {
  id: string;
  action: string;
  result: ItemResult;
  message: string;
}

export interface Streams {
  out(text: string): void;
  err(text: string): void;
  /** Whether standard output is a terminal, where the progress line is rewritten in place. */
  terminal: boolean;
}

export interface Reporter {
  /** One item of a preview, as the list shows it. */
  previewItem(item: ContentItem, report: ItemReport): void;
  /**
   * One item of a real run reached its end. A delete waiting for Reddit's confirmation is
   * held: the object --json prints for it waits for `settled`.
   */
  item(report: ItemReport, progress: { completed: number; total: number; activeMs: number }, held: boolean): void;
  /** A held delete was confirmed or given up on. */
  settled(report: ItemReport): void;
  /** A line of the run's own log: its closing line, the confirmations. */
  runLine(entry: RunLogEntry): void;
  /** A word to the person, outside the run's log. */
  note(text: string): void;
  /** Something the run goes on without; the sentence goes to standard error. */
  warning(sentence: string): void;
  /** A stopped run ended after this many of its planned items. */
  stopped(completed: number, total: number): void;
  summary(summary: RunSummary, exitCode: number, failures: readonly string[]): void;
  /** The command could not run; the sentence goes to standard error. */
  refused(sentence: string): void;
}

export function previewLine(item: ContentItem): string {
  return [item.type, item.location, formatDate(item.createdAt), summarizeItem(item, PREVIEW_TEXT_LENGTH)].join('  ');
}

export function progressLine(completed: number, total: number, activeMs: number): string {
  const status = { phase: 'running' as const, mode: 'apply' as const, message: '', completed, total, ...paceFigures(completed, total, activeMs) };
  return `${completed} of ${total} items · ${paceText(status)} · ${timeLeftText(status)}`;
}

export function createReporter(streams: Streams, json: boolean): Reporter {
  return json ? jsonReporter(streams) : textReporter(streams);
}

function jsonReporter({ out, err }: Streams): Reporter {
  const print = (value: Record<string, unknown>) => out(`${JSON.stringify(value)}\n`);
  const itemRecord = (report: ItemReport) => print({ type: 'item', ...report });
  return {
    previewItem: (_item, report) => itemRecord(report),
    item: (report, _progress, held) => {
      if (!held) itemRecord(report);
    },
    settled: itemRecord,
    runLine: () => {},
    note: () => {},
    warning: (sentence) => err(`${sentence}\n`),
    stopped: () => {},
    summary: (summary, exitCode, failures) => {
      for (const failure of failures) err(`${failure}\n`);
      print({ type: 'summary', ...summary, exitCode });
    },
    refused: (sentence) => {
      err(`${sentence}\n`);
      print({ type: 'summary', exitCode: 2, error: sentence });
    },
  };
}

function textReporter({ out, err, terminal }: Streams): Reporter {
  let lineOpen = false;
  const endLine = () => {
    if (lineOpen) out('\n');
    lineOpen = false;
  };
  const line = (text: string) => {
    endLine();
    out(`${text}\n`);
  };
  return {
    previewItem: (item, report) => line(report.result === 'kept' ? `${report.message}  ${previewLine(item)}` : previewLine(item)),
    item: (report, { completed, total, activeMs }) => {
      if (!terminal) return line(`${completed}/${total} ${report.message}`);
      out(`\r\u001b[2K${progressLine(completed, total, activeMs)}`);
      lineOpen = true;
    },
    settled: () => {},
    runLine: (entry) => line(entry.message),
    note: line,
    warning: (sentence) => {
      endLine();
      err(`${sentence}\n`);
    },
    stopped: (completed, total) => line(`Stopped after ${completed} of ${total} items.`),
    summary: (_summary, _exitCode, failures) => {
      endLine();
      for (const failure of failures) err(`${failure}\n`);
    },
    refused: (sentence) => {
      endLine();
      err(`${sentence}\n`);
    },
  };
}
