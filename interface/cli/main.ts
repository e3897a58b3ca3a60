/**
 * The cleanup command, run by the desktop shell with the bundled runtime. The shell hands it
 * the local service's address and caller token in its environment, never on the command line.
 */
import { randomUUID } from 'node:crypto';
import type { RunFlags } from '../src/core/cleanupRun';
import type { Timers } from '../src/core/environment';
import { createApiClient } from '../src/service/api';
import { createDesktop } from '../src/service/desktop';
import { EXIT, runCommand } from './cleanup';
import { parseOptions, type ParsedOptions } from './options';
import { createReporter, type Reporter, type Streams } from './report';
import { DATA_DIR_VARIABLE, keepOutcome, outcomeToKeep, watchedReporter, type ScheduledOutcome } from './scheduledOutcome';
import { isExportCommand, runCopiesExport } from './exportCopies';
import { isScheduleCommand, runScheduling } from './scheduling';
import { shellChannel } from './shellChannel';
import { asksForHelp, USAGE_TEXT } from './usage';

export const ADDRESS_VARIABLE = 'VELDANE_API_URL';
export const TOKEN_VARIABLE = 'VELDANE_API_TOKEN';
const STOPPING_TEXT = 'Stopping after the current item. Press Ctrl-C again to stop at once.';
const NO_SERVICE_TEXT = `The cleanup needs Veldane's local service: run it as veldane-desktop --cleanup.`;

const timers: Timers = { setTimeout: (callback, ms) => setTimeout(callback, ms), clearTimeout: (handle) => clearTimeout(handle as NodeJS.Timeout) };

/**
 * A terminal that was closed, or a reader that went away, must not end the run before it has
 * recorded itself: what would have been said there is dropped.
 */
function outliveLostStreams(): void {
  for (const stream of [process.stdout, process.stderr]) stream.on('error', () => {});
}

async function main(): Promise<number> {
  outliveLostStreams();
  const streams: Streams = {
    out: (text) => process.stdout.write(text),
    err: (text) => process.stderr.write(text),
    terminal: process.stdout.isTTY === true,
  };
  const args = process.argv.slice(2);
  if (asksForHelp(args)) {
    streams.out(USAGE_TEXT);
    return EXIT.finished;
  }
  if (isScheduleCommand(args)) return runScheduling(args, { env: process.env, streams });
  if (isExportCommand(args)) return runCopiesExport(args, { baseUrl: process.env[ADDRESS_VARIABLE], token: process.env[TOKEN_VARIABLE], streams });
  const parsed = parseOptions(args);
  const { report, heard } = watchedReporter(createReporter(streams, args.includes('--json')));
  const scheduled = parsed.ok ? parsed.options.scheduled : args.includes('--scheduled');
  const end = (code: number) => {
    if (scheduled) keepForTheWindow(outcomeToKeep(code, heard, new Date()), streams);
    return code;
  };
  try {
    return end(await cleanup(parsed, streams, report, () => process.exit(end(EXIT.stopped))));
  } catch (failure) {
    report.refused(failure instanceof Error ? failure.message : String(failure));
    return end(EXIT.refused);
  }
}

/** `stopNow` ends the process at the second Ctrl-C, SIGTERM or SIGHUP, with what the run reached kept. */
async function cleanup(parsed: ParsedOptions, streams: Streams, report: Reporter, stopNow: () => never): Promise<number> {
  if (!parsed.ok) {
    report.refused(parsed.error);
    return EXIT.refused;
  }
  const baseUrl = process.env[ADDRESS_VARIABLE];
  const token = process.env[TOKEN_VARIABLE];
  if (!baseUrl) {
    report.refused(NO_SERVICE_TEXT);
    return EXIT.refused;
  }
  // Nothing below this process needs the token.
  delete process.env[TOKEN_VARIABLE];

  const flags: RunFlags = { pause: false, stop: false };
  let wake = () => {};
  const onStop = () => {
    if (flags.stop) stopNow();
    flags.stop = true;
    streams.err(`\n${STOPPING_TEXT}\n`);
    wake();
  };
  // A closed terminal hangs up: a stop like Ctrl-C.
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP'] as const) process.on(signal, onStop);

  return runCommand(parsed.options, {
    api: createApiClient({ baseUrl, fetch: (input, init) => fetch(input, init), timers, apiToken: () => token, bridge: undefined }),
    clock: Date,
    timers: { sleep: (ms) => new Promise((resolve) => setTimeout(() => resolve(true), ms)), disposed: false },
    report,
    flags,
    onWake: (callback) => {
      wake = callback;
    },
    newRunId: () => `run-${Date.now()}-cli-${randomUUID()}`,
    desktop: createDesktop(shellChannel(process.env)),
    scheduled: parsed.options.scheduled,
  });
}

/** The window shows a scheduled run that did not run, was stopped or ended with failures at its next start. */
function keepForTheWindow(outcome: ScheduledOutcome | null, streams: Streams): void {
  const dataDir = process.env[DATA_DIR_VARIABLE];
  if (!outcome || !dataDir) return;
  try {
    keepOutcome(dataDir, outcome);
  } catch (failure) {
    streams.err(`Veldane's window will not hear of this run: ${failure instanceof Error ? failure.message : String(failure)}\n`);
  }
}

main().then(
  (code) => {
    process.exitCode = code;
  },
  (failure: unknown) => {
    process.stderr.write(`${failure instanceof Error ? failure.message : String(failure)}\n`);
    process.exitCode = EXIT.refused;
  },
);
