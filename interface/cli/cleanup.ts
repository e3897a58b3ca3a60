/**
 * One cleanup without a window: checks the sign-in, lists the account's items, plans, then
 * previews or applies through the page's own runner, confirmation wait and history.
 */
import { createConfirmationWait, type ConfirmationWait, type RunFlags, type WaitTimers } from '../src/core/confirmationWait';
import { editsToReadBack, pendingDeletes, type Settlement } from '../src/core/deleteConfirmation';
import type { Clock } from '../src/core/environment';
import { joinFound } from '../src/core/foundItems';
import { buildCleanupPlan } from '../src/core/planning';
import { runCleanup } from '../src/core/runner';
import type {
  CleanupJob,
  CleanupPlan,
  ContentItem,
  KeepRules,
  PausedRun,
  RunCheckpoint,
  RunOutcome,
  RunProgress,
} from '../src/core/types';
import type { ApiClient } from '../src/service/api';
import { LiveRedditConnector, listRedditItems } from '../src/service/connectors';
import { jobRunOf, recordJobRun } from '../src/service/history';
import { errorText } from '../src/service/request';
import { keptReasonText } from '../src/words/keepRules';
import { retryWaitText } from '../src/words/pace';
import { jobFromOptions } from './job';
import type { CleanupOptions } from './options';
import { APPLY_HINT, type ItemReport, type Reporter } from './report';

export const EXIT = { finished: 0, failures: 1, refused: 2, stopped: 130 } as const;

export const NOT_SIGNED_IN_TEXT = 'Veldane is not signed in to Reddit. Open Veldane and connect the account first.';
export const NO_KEYRING_TEXT = 'Veldane cannot reach the system keyring, so it cannot use the saved sign-in.';
export const unreachableText = (message: string) => `Reddit could not be reached: ${message}`;
export const serviceUnreachableText = (message: string) => `Veldane's local service did not answer: ${message}`;
const SWEEP_POLL_MS = 1_000;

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
}

type Step<T> = { ok: true; value: T } | { ok: false; error: string };

export async function runCommand(options: CleanupOptions, ports: CommandPorts): Promise<number> {
  const ready = await signedInAccount(ports.api);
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
  return job.dryRun ? preview(plan, ports) : apply(plan, ports);
}

function refuse(ports: CommandPorts, sentence: string): number {
  ports.report.refused(sentence);
  return EXIT.refused;
}

/** The signed-in account's id, or the sentence that says why there is none. */
async function signedInAccount(api: ApiClient): Promise<Step<string>> {
  try {
    const config = await api.fetchRedditConfig();
    if (!config.configured) return { ok: false, error: config.message ?? 'Veldane has no Reddit app yet.' };
    const status = await api.fetchRedditStatus();
    if (status.connected && status.account) return { ok: true, value: status.account.id };
    return { ok: false, error: status.keyringUnavailable ? NO_KEYRING_TEXT : NOT_SIGNED_IN_TEXT };
  } catch (failure) {
    return { ok: false, error: serviceUnreachableText(errorText(failure)) };
  }
}

/** Without them a run could touch what the person asked to keep, so a failure refuses the run. */
async function savedKeepRules(api: ApiClient, accountId: string): Promise<Step<KeepRules>> {
  try {
    return { ok: true, value: await api.fetchKeepRules(accountId) };
  } catch (failure) {
    return { ok: false, error: errorText(failure) };
  }
}

async function listItems(ports: CommandPorts, job: CleanupJob, wholeHistory: boolean): Promise<Step<ContentItem[]>> {
  try {
    const { items } = await listRedditItems(ports.api, job.filters);
    if (!wholeHistory) return { ok: true, value: items };
    return await searchDeeper(ports, items);
  } catch (failure) {
    return { ok: false, error: errorText(failure) };
  }
}

/** The service's search past the listing limit, waited for to its end. */
async function searchDeeper(ports: CommandPorts, listed: ContentItem[]): Promise<Step<ContentItem[]>> {
  ports.report.note('Searching deeper into the account history.');
  let state = await ports.api.startSweep();
  while (state.state === 'running') {
    if (ports.flags.stop) state = await ports.api.cancelSweep();
    else if (await ports.timers.sleep(SWEEP_POLL_MS)) state = await ports.api.fetchSweep();
  }
  if (state.state === 'failed') return { ok: false, error: state.message ?? 'the deeper search failed.' };
  if (state.message) ports.report.note(state.message);
  return { ok: true, value: joinFound(listed, state.items ?? []).items };
}

const actionNames: Record<CleanupJob['action'], string> = { archive: 'archive', edit: 'replace', delete: 'delete', editDelete: 'replace-delete' };

async function preview(plan: CleanupPlan, ports: CommandPorts): Promise<number> {
  const action = actionNames[plan.job.action];
  for (const item of plan.items) {
    ports.report.previewItem(item, { id: item.remoteId, action, result: 'would-change', message: `Would ${action} ${item.type} ${item.remoteId}.` });
  }
  for (const { item, reason } of plan.kept) {
    ports.report.previewItem(item, { id: item.remoteId, action, result: 'kept', message: keptReasonText(reason) });
  }
  for (const warning of plan.warnings) ports.report.note(warning);
  const started = ports.clock.now();
  const outcome = await runCleanup(plan, new LiveRedditConnector(ports.api), {}, ports.clock);
  await record(ports, wholeRun(plan, outcome, started, ports), outcome);
  ports.report.note(plan.items.length === 0 ? 'Nothing matches these options.' : APPLY_HINT);
  ports.report.summary(outcome.summary, EXIT.finished, []);
  return EXIT.finished;
}

/** The run as the history and the confirmation wait hold it. */
function wholeRun(plan: CleanupPlan, outcome: RunOutcome, started: number, ports: CommandPorts): PausedRun {
  const now = ports.clock.now();
  return {
    id: `command-${plan.job.id}`,
    job: plan.job,
    completedItems: plan.items.slice(0, outcome.nextIndex),
    remainingItems: plan.items.slice(outcome.nextIndex),
    archiveRecords: outcome.archiveRecords,
    logs: outcome.logs,
    mutatedItems: outcome.mutatedItems,
    pendingDeletes: outcome.pendingDeletes,
    pendingEdits: outcome.pendingEdits,
    summary: outcome.summary,
    total: plan.items.length,
    activeMs: now - started,
    startedAt: new Date(started).toISOString(),
    pausedAt: new Date(now).toISOString(),
    clientRunId: ports.newRunId(),
  };
}

async function apply(plan: CleanupPlan, ports: CommandPorts): Promise<number> {
  const { report, clock } = ports;
  const items = new ItemLedger(plan, ports);
  const wait = createConfirmationWait({ clock, timers: ports.timers, flags: ports.flags, log: { addRunLines: (lines) => lines.forEach(report.runLine) } });
  ports.onWake(wait.wake);
  const started = clock.now();
  const outcome = await runCleanup(
    plan,
    new LiveRedditConnector(ports.api),
    {
      shouldPause: () => ports.flags.stop,
      onProgress: (event) => items.progress(event, clock.now() - started),
      onCheckpoint: (checkpoint) => items.checkpoint(checkpoint),
      waitBeforeRetry: (ms) => waitBeforeRetry(ports, wait, ms),
    },
    clock,
  );
  const whole = wholeRun(plan, outcome, started, ports);
  const connector = new LiveRedditConnector(ports.api);
  let settled: Settlement;
  let stopped = outcome.paused;
  if (stopped) {
    settled = await wait.settleAtStop(whole, connector);
  } else {
    report.runLine(outcome.logs.at(-1)!);
    const waited = await wait.untilSettled(connector, whole, { confirming: () => {}, settledStep: (step) => items.settle(step), givenUp: (step) => items.settle(step) });
    stopped = waited.end === 'stopped';
    settled = stopped ? await wait.settleAtStop(waited.settled.run, connector) : waited.settled;
  }
  items.settle(settled);
  await record(ports, settled.run, outcome);
  if (stopped) report.stopped(settled.run.completedItems.length, plan.items.length);
  const exitCode = stopped ? EXIT.stopped : items.failures.length > 0 ? EXIT.failures : EXIT.finished;
  report.summary(settled.run.summary, exitCode, items.failures);
  return exitCode;
}

/** Reddit asked for a pause: say so and sit it out, unless Ctrl-C ends it. */
async function waitBeforeRetry(ports: CommandPorts, wait: ConfirmationWait, ms: number): Promise<boolean> {
  if (ports.flags.stop) return false;
  ports.report.note(retryWaitText(ms));
  return wait.rest(ms);
}

async function record(ports: CommandPorts, run: PausedRun, outcome: RunOutcome): Promise<void> {
  const recorded = await recordJobRun(ports.api, jobRunOf(run));
  if (!recorded.ok) ports.report.note(`${outcome.summary.dryRun ? 'The preview' : 'The run'} was not saved in Veldane's history: ${recorded.error}`);
}

/**
 * Each item's end as the command reports it. A change Reddit took but has yet to show (a
 * delete, a replacement read back later) is reported once the confirmation wait settles it:
 * done when confirmed, unconfirmed when not.
 */
class ItemLedger {
  readonly failures: string[] = [];
  private readonly action: string;
  private readonly waiting = new Map<string, 'delete' | 'edit'>();
  /** The item that just finished, told once its checkpoint says whether Reddit has to confirm it. */
  private finished: RunProgress | null = null;
  private completed = 0;
  private activeMs = 0;

  constructor(
    private readonly plan: CleanupPlan,
    private readonly ports: CommandPorts,
  ) {
    this.action = actionNames[plan.job.action];
  }

  progress(event: RunProgress, activeMs: number): void {
    if (!event.itemId || (event.phase !== 'finish' && event.phase !== 'skip' && event.phase !== 'kept')) return;
    this.completed = event.completed;
    this.activeMs = activeMs;
    if (event.phase === 'finish') {
      this.finished = event;
      return;
    }
    if (event.phase === 'kept') return this.emit({ id: event.itemId, action: this.action, result: 'kept', message: event.message });
    this.failures.push(event.message);
    this.emit({ id: event.itemId, action: this.action, result: 'failed', message: event.message });
  }

  checkpoint(checkpoint: RunCheckpoint): void {
    const event = this.finished;
    this.finished = null;
    if (!event?.itemId) return;
    const id = event.itemId;
    // The runner adds an item's waiting change last, so only the ends of the lists can name it.
    const waits = checkpoint.pendingDeletes.at(-1) === id ? 'delete' : checkpoint.pendingEdits.at(-1) === id ? 'edit' : null;
    if (waits) this.waiting.set(id, waits);
    this.emit({ id, action: this.action, result: 'done', message: event.message }, waits !== null);
  }

  /** Changes the step settled: those no longer waiting and not refused were confirmed. */
  settle(step: Settlement): void {
    const stillWaiting = new Set([...pendingDeletes(step.run), ...editsToReadBack(step.run)]);
    const refused = new Map(step.unconfirmed.map((entry) => [entry.remoteId, entry.message]));
    for (const [id, change] of [...this.waiting]) {
      if (stillWaiting.has(id)) continue;
      this.waiting.delete(id);
      const message = refused.get(id);
      if (message === undefined) {
        this.emitJsonOnly({ id, action: this.action, result: 'done', message: `${change === 'delete' ? 'Deleted' : 'Replaced'} ${id} on Reddit.` });
        continue;
      }
      const sentence = `Could not ${change === 'delete' ? 'delete' : 'replace'} ${id}: ${message}`;
      this.failures.push(sentence);
      this.emitJsonOnly({ id, action: this.action, result: 'unconfirmed', message: sentence });
    }
  }

  private emit(report: ItemReport, heldForJson = false): void {
    const progress = { completed: this.completed, total: this.plan.items.length, activeMs: this.activeMs };
    this.ports.report.item(report, progress, heldForJson);
  }

  private emitJsonOnly(report: ItemReport): void {
    this.ports.report.settled(report);
  }
}
