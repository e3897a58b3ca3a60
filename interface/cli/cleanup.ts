/**
 * One cleanup without a window: checks the sign-in, lists the account's items, plans, then
 * previews or applies through the page's own run, confirmation wait and history.
 */
import { createCleanupRun, endingOf, whileAwake, type CleanupRun, type LegPort, type RunEnding, type RunFlags, type WaitTimers } from '../src/core/cleanupRun';
import type { Clock } from '../src/core/environment';
import { buildCleanupPlan } from '../src/core/planning';
import type { RunOrigin } from '../src/core/connector';
import { changesOf, freshLeg } from '../src/core/runLeg';
import type { CleanupPlan, RetryReason } from '../src/core/types';
import type { ApiClient } from '../src/service/api';
import type { Desktop } from '../src/service/desktop';
import { LiveRedditConnector } from '../src/service/connectors';
import { jobRunOf, recordJobRun } from '../src/service/history';
import { desktopAwake, RUN_END_TITLES, runCountsText } from '../src/words/desktop';
import { keptReasonText } from '../src/words/keepRules';
import { retryWaitText } from '../src/words/pace';
import { unfinishedRunText } from '../src/words/unfinishedRuns';
import { actionNames, actionOf, ItemLedger } from './itemLedger';
import { jobFromOptions } from './job';
import type { CleanupOptions } from './options';
import { APPLY_HINT, previewHeading, previewTotal, type Reporter } from './report';
import { listItems, savedKeepRules, serviceUnreachableText, signedInAccount } from './runInputs';

export const EXIT = { finished: 0, failures: 1, refused: 2, stopped: 130 } as const;

export const unreachableText = (message: string) => `Reddit could not be reached: ${message}`;

export interface CommandPorts {
  api: ApiClient;
  clock: Clock;
  timers: WaitTimers;
  report: Reporter;
  /** Set by the first Ctrl-C or SIGTERM; read between items and during the wait. */
  flags: RunFlags;
  /** Lets the signal handler end the confirmation wait at once. */
  onWake(wake: () => void): void;
  newRunId(): string;
  /** What the run asks of the desktop, through the shell. */
  desktop: Desktop;
  /** A scheduled run says when it ended, as nobody watches it. */
  scheduled: boolean;
}

export async function runCommand(options: CleanupOptions, ports: CommandPorts): Promise<number> {
  ports.report.loading();
  await recordUnfinished(ports);
  const ready = await signedInAccount(ports.api, options.contentType);
  if (!ready.ok) return refuse(ports, ready.error);
  const keep = await savedKeepRules(ports.api, ready.value);
  if (!keep.ok) return refuse(ports, serviceUnreachableText(keep.error));
  const asked = jobFromOptions(options, ready.value, ports.clock);
  // Without --replacement, the text the window keeps for the account.
  const replacementText = options.replacement ?? keep.value.replacementText ?? asked.replacementText;
  const job = { ...asked, keep: keep.value, replacementText };
  const listed = await listItems(ports, job, options.wholeHistory);
  if (!listed.ok) return refuse(ports, unreachableText(listed.error));
  const plan = buildCleanupPlan(job, listed.value);
  const origin: RunOrigin = options.scheduled ? 'scheduled' : 'command';
  return job.dryRun ? preview(plan, ports, origin) : apply(plan, ports, origin);
}

/** Runs that ended without recording themselves are recorded before anything else, each said. */
async function recordUnfinished(ports: CommandPorts): Promise<void> {
  try {
    for (const run of await ports.api.recordUnfinishedRuns('command')) ports.report.note(unfinishedRunText(run.changed));
  } catch {
    // The service keeps them for the next start; the sign-in check says why it did not answer.
  }
}

function refuse(ports: CommandPorts, sentence: string): number {
  ports.report.refused(sentence);
  return EXIT.refused;
}

/** The command holds no paused run: a pause Reddit forces ends the run as a stop does. */
function commandRun(ports: CommandPorts): CleanupRun {
  const { report } = ports;
  const run = createCleanupRun({
    clock: ports.clock,
    timers: ports.timers,
    flags: ports.flags,
    log: { addRunLines: (lines) => lines.forEach(report.runLine) },
    canPause: false,
    record: async (whole) => {
      const recorded = await recordJobRun(ports.api, jobRunOf(whole));
      return recorded.ok ? null : `${whole.job.dryRun ? 'The preview' : 'The run'} was not saved in Veldane's history: ${recorded.error}`;
    },
  });
  ports.onWake(run.wake);
  return run;
}

async function preview(plan: CleanupPlan, ports: CommandPorts, origin: RunOrigin): Promise<number> {
  if (plan.items.length > 0) ports.report.note(previewHeading(plan.job));
  for (const item of plan.items) {
    const action = actionOf(plan.job, item);
    ports.report.previewItem(item, { id: item.remoteId, action, result: 'would-change', message: `Would ${action} ${item.type} ${item.remoteId}.` });
  }
  const action = actionNames[plan.job.action];
  for (const { item, reason } of plan.kept) {
    ports.report.previewItem(item, { id: item.remoteId, action, result: 'kept', message: keptReasonText(reason) });
  }
  for (const warning of plan.warnings) ports.report.note(warning);
  const ending = await carry(plan, ports, origin, commandRun(ports), {});
  ports.report.note(plan.items.length === 0 ? 'Nothing matches these options.' : APPLY_HINT);
  if (plan.items.length > 0) ports.report.note(previewTotal(plan.job, plan.items));
  ports.report.summary(ending.settlement.run.summary, EXIT.finished, []);
  return EXIT.finished;
}

async function apply(plan: CleanupPlan, ports: CommandPorts, origin: RunOrigin): Promise<number> {
  const { report, clock } = ports;
  const items = new ItemLedger(plan, report);
  const run = commandRun(ports);
  const started = clock.now();
  const ending = await whileAwake(true, desktopAwake(ports.desktop, (sentence) => report.warning(sentence)), () => carry(plan, ports, origin, run, {
    progress: (event) => items.progress(event, clock.now() - started),
    checkpoint: (checkpoint) => items.checkpoint(checkpoint),
    waitBeforeRetry: (ms, reason) => waitBeforeRetry(ports, run, ms, reason),
    itemsDone: (outcome) => {
      if (!outcome.paused) report.runLine(outcome.logs.at(-1)!);
    },
    settledStep: (step) => items.settle(step),
    givenUp: (step) => items.settle(step),
  }));
  const { run: whole } = ending.settlement;
  items.settle(ending.settlement);
  if (ending.notice) report.note(ending.notice);
  const stopped = ending.how === 'stopped';
  if (stopped) report.stopped(whole.completedItems.length, plan.items.length);
  const exitCode = stopped ? EXIT.stopped : items.failures.length > 0 ? EXIT.failures : EXIT.finished;
  report.summary(whole.summary, exitCode, items.failures);
  if (ports.scheduled) await ports.desktop.notify(RUN_END_TITLES[stopped ? 'failed' : 'finished'], runCountsText(whole.summary));
  return exitCode;
}

/** The plan run through to its record. */
async function carry(plan: CleanupPlan, ports: CommandPorts, origin: RunOrigin, run: CleanupRun, port: LegPort): Promise<RunEnding> {
  const leg = freshLeg(plan, false, ports.clock.now(), ports.newRunId());
  const ending = await endingOf(await run.runLeg(leg, new LiveRedditConnector(ports.api, changesOf(leg, origin)), port));
  // The command holds no paused run and its timers never go away, so each of its runs finishes or stops.
  if (!ending) throw new Error('The cleanup ended without finishing or stopping.');
  return ending;
}

/** Reddit asked for a pause: say so and sit it out, unless Ctrl-C ends it. */
async function waitBeforeRetry(ports: CommandPorts, run: CleanupRun, ms: number, reason: RetryReason): Promise<boolean> {
  if (ports.flags.stop) return false;
  ports.report.note(retryWaitText(ms, reason));
  return run.rest(ms);
}
