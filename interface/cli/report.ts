/**
 * What the command prints: on a terminal one progress line rewritten in place, otherwise one
 * line per item; with --json one object per line. Errors and the items that failed go to
 * standard error.
 */
import { formatDate } from '../src/core/dates';
import { RECENT_PACE_ITEMS, recentPaceFigures, type PaceSample } from '../src/core/pace';
import { pluralize } from '../src/core/text';
import { holdsOnlyTraces } from '../src/core/traces';
import type { CleanupAction, CleanupJob, ContentItem, RunLogEntry, RunSummary } from '../src/core/types';
import { summarizeItem } from '../src/words/format';
import { paceText, timeLeftText } from '../src/words/pace';

export const APPLY_HINT = 'Add --yes to apply these changes.';
export const LOADING_TEXT = 'Loading your Reddit history…';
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
  /** The history is being read: on a terminal, said until the first item's progress replaces it. */
  loading(): void;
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

/** `samples` are the run's latest items, oldest first; the time left follows their pace. */
export function progressLine(samples: readonly PaceSample[], total: number): string {
  const completed = samples.at(-1)?.completed ?? 0;
  const status = { phase: 'running' as const, mode: 'apply' as const, message: '', completed, total, ...recentPaceFigures(samples, total) };
  return `${completed} of ${total} items · ${paceText(status)} · ${timeLeftText(status)}`;
}

const wouldBe: Record<CleanupAction, string> = { archive: 'saved', edit: 'replaced', delete: 'deleted', editDelete: 'replaced, then deleted' };

/** Votes, saves and hides alone are cleared, whatever the action. */
const wouldBeOf = (job: Pick<CleanupJob, 'action' | 'filters'>): string => (holdsOnlyTraces(job.filters.contentType) ? 'cleared' : wouldBe[job.action]);

export const previewHeading = (job: Pick<CleanupJob, 'action' | 'filters'>): string => `Items that would be ${wouldBeOf(job)}, with their type, subreddit, date and text:`;

/** The account's own items under the action's verb; its votes, saves and hides are cleared whatever the action. */
export function previewTotal(job: Pick<CleanupJob, 'action' | 'filters'>, items: readonly ContentItem[]): string {
  const own = items.filter((item) => !item.trace);
  if (own.length === 0) return countedTotal(items, 'cleared');
  const total = countedTotal(own, wouldBeOf(job));
  const traces = items.length - own.length;
  return traces === 0 ? total : `${total} ${pluralize(traces, 'vote, save or hide', 'votes, saves and hides')} would be cleared.`;
}

function countedTotal(items: readonly ContentItem[], verb: string): string {
  const count = (type: ContentItem['type']) => items.filter((item) => item.type === type).length;
  const kinds = `${pluralize(count('post'), 'post', 'posts')}, ${pluralize(count('comment'), 'comment', 'comments')}`;
  return `${pluralize(items.length, 'item', 'items')} would be ${verb}: ${kinds}.`;
}

export function createReporter(streams: Streams, json: boolean): Reporter {
  return json ? jsonReporter(streams) : textReporter(streams);
}

function jsonReporter({ out, err }: Streams): Reporter {
  const print = (value: Record<string, unknown>) => out(`${JSON.stringify(value)}\n`);
  const itemRecord = (report: ItemReport) => print({ type: 'item', ...report });
  return {
    loading: () => {},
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
  const samples: PaceSample[] = [];
  return {
    loading: () => {
      if (!terminal) return;
      out(LOADING_TEXT);
      lineOpen = true;
    },
    previewItem: (item, report) => line(report.result === 'kept' ? `${report.message}  ${previewLine(item)}` : previewLine(item)),
    item: (report, { completed, total, activeMs }) => {
      if (!terminal) return line(`${completed}/${total} ${report.message}`);
      samples.push({ completed, activeMs });
      if (samples.length > RECENT_PACE_ITEMS + 1) samples.shift();
      out(`\r\u001b[2K${progressLine(samples, total)}`);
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
