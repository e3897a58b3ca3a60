/**
 * `--schedule`, `--unschedule` and `--schedules`: the cleanup saved as a systemd user timer,
 * removed, or shown. The shell hands over its own path; no local service is needed.
 */
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { EXIT } from './cleanup';
import { parseOptions, unknownOptionText } from './options';
import type { Streams } from './report';
import {
  FREQUENCIES,
  SERVICE_UNIT,
  TIMER_UNIT,
  cronLine,
  calendarOf,
  userSession,
  execStartOf,
  scheduledCommand,
  serviceUnit,
  timerUnit,
  unitCanRun,
  type Frequency,
} from './schedule';

export const EXECUTABLE_VARIABLE = 'VELDANE_EXECUTABLE';
export const SCHEDULE_OPTIONS = ['--schedule', '--unschedule', '--schedules'];

export const FREQUENCY_TEXT = '--schedule must be daily or weekly.';
export const NOTHING_SCHEDULED_TEXT = 'No cleanup is scheduled.';
export const REMOVED_TEXT = 'The scheduled cleanup was removed.';
const NO_EXECUTABLE_TEXT = 'Scheduling needs Veldane itself: run it as veldane-desktop --schedule.';
const NO_UNIT_DIRECTORY_TEXT = 'Neither XDG_CONFIG_HOME nor HOME names a folder, so Veldane cannot tell where systemd keeps your timers.';
const NO_NEXT_RUN_TEXT = 'systemd has not set a time for the next run yet.';
export const NO_SESSION_BUS_TEXT =
  'A scheduled run needs a logged-in desktop session to reach the keyring that holds your Reddit sign-in, and none runs here now.';
export const noSystemdText = (frequency: Frequency) =>
  `No systemd user instance answers here, so nothing was saved. To run this cleanup ${frequency} with cron, add this line with crontab -e:`;
const unsafePathText = (path: string) => `systemd cannot run a program whose path holds quotes, backslashes or control characters (${path}), so nothing was saved.`;
const notSavedText = (dir: string, message: string) => `The schedule could not be saved in ${dir}: ${message}`;
const refusedBySystemdText = (message: string) => `systemd did not take the schedule, so nothing was saved: ${message}`;
const notRemovedText = (message: string) => `systemd did not stop the scheduled cleanup, so it was left in place: ${message}`;
const nextRunText = (when: string) => `Next run: ${when}.`;

type Outcome = { ok: true; output: string } | { ok: false; error: string };

interface Places {
  env: NodeJS.ProcessEnv;
  streams: Streams;
}

export function isScheduleCommand(args: readonly string[]): boolean {
  return SCHEDULE_OPTIONS.includes(args[0]?.split('=')[0] ?? '');
}

export function runScheduling(args: readonly string[], places: Places): number {
  const [first = '', ...rest] = args;
  if (first === '--schedule') return schedule(rest[0], rest.slice(1), places);
  if (first.startsWith('--schedule=')) return schedule(first.slice('--schedule='.length), rest, places);
  if (rest.length > 0) return refuse(places, unknownOptionText(rest[0]!));
  return first === '--unschedule' ? unschedule(places) : showSchedule(places);
}

function refuse({ streams }: Places, sentence: string): number {
  streams.err(`${sentence}\n`);
  return EXIT.refused;
}

/**
 * $XDG_CONFIG_HOME/systemd/user, or ~/.config/systemd/user when that is unset or relative; none
 * without an absolute home either, rather than a folder relative to wherever this runs.
 */
export function unitDirectory(env: NodeJS.ProcessEnv): string | null {
  if (env.XDG_CONFIG_HOME?.startsWith('/')) return join(env.XDG_CONFIG_HOME, 'systemd', 'user');
  return env.HOME?.startsWith('/') ? join(env.HOME, '.config', 'systemd', 'user') : null;
}

function systemctl(env: NodeJS.ProcessEnv, ...args: string[]): Outcome {
  const run = spawnSync('systemctl', ['--user', ...args], { env, encoding: 'utf8' });
  if (run.error) return { ok: false, error: run.error.message };
  if (run.status !== 0) return { ok: false, error: (run.stderr || run.stdout).trim() || `systemctl ended with ${run.status}` };
  return { ok: true, output: run.stdout.trim() };
}

const systemdAnswers = (env: NodeJS.ProcessEnv) => systemctl(env, 'show', '--property=Version').ok;

function nextRun(env: NodeJS.ProcessEnv): string {
  const next = systemctl(env, 'show', TIMER_UNIT, '--property=NextElapseUSecRealtime', '--value');
  return next.ok && next.output && next.output !== 'n/a' ? nextRunText(next.output) : NO_NEXT_RUN_TEXT;
}

function schedule(frequency: string | undefined, optionArgs: string[], places: Places): number {
  const { env, streams } = places;
  const chosen = FREQUENCIES.find((known) => known === frequency);
  if (!chosen) return refuse(places, FREQUENCY_TEXT);
  const parsed = parseOptions(optionArgs);
  if (!parsed.ok) return refuse(places, parsed.error);
  const executable = env[EXECUTABLE_VARIABLE];
  if (!executable) return refuse(places, NO_EXECUTABLE_TEXT);
  const command = scheduledCommand(executable, parsed.options);
  if (!systemdAnswers(env)) {
    const session = userSession(process.getuid?.() ?? 0, existsSync);
    streams.err(`${noSystemdText(chosen)}\n`);
    streams.out(`${cronLine(chosen, command, session)}\n`);
    if (!session.busAddress) streams.err(`${NO_SESSION_BUS_TEXT}\n`);
    return EXIT.refused;
  }
  if (!unitCanRun(executable)) return refuse(places, unsafePathText(executable));
  const dir = unitDirectory(env);
  if (!dir) return refuse(places, NO_UNIT_DIRECTORY_TEXT);
  const saved = saveUnits(dir, serviceUnit(command), timerUnit(chosen));
  if (!saved.ok) return refuse(places, notSavedText(dir, saved.error));
  const started = startTimer(env);
  if (!started.ok) {
    removeUnits(dir);
    systemctl(env, 'daemon-reload');
    return refuse(places, refusedBySystemdText(started.error));
  }
  streams.out(`${describe(dir)}\n${nextRun(env)}\n`);
  return EXIT.finished;
}

function saveUnits(dir: string, service: string, timer: string): Outcome {
  try {
    mkdirSync(dir, { recursive: true });
    writeAtomically(join(dir, SERVICE_UNIT), service);
    writeAtomically(join(dir, TIMER_UNIT), timer);
    return { ok: true, output: '' };
  } catch (failure) {
    removeUnits(dir);
    return { ok: false, error: failure instanceof Error ? failure.message : String(failure) };
  }
}

/** A unit systemd reads is either the old one or the new one, never half of one. */
function writeAtomically(path: string, text: string): void {
  const temporary = `${path}.${process.pid}.tmp`;
  try {
    writeFileSync(temporary, text, { mode: 0o644 });
    renameSync(temporary, path);
  } finally {
    rmSync(temporary, { force: true });
  }
}

/** A timer already running is restarted so that a changed frequency takes effect at once. */
function startTimer(env: NodeJS.ProcessEnv): Outcome {
  for (const args of [['daemon-reload'], ['enable', TIMER_UNIT], ['restart', TIMER_UNIT]]) {
    const step = systemctl(env, ...args);
    if (!step.ok) return step;
  }
  return { ok: true, output: '' };
}

function removeUnits(dir: string): void {
  for (const unit of [SERVICE_UNIT, TIMER_UNIT]) rmSync(join(dir, unit), { force: true });
  // The link enabling the timer, left behind when systemd could not disable it itself.
  rmSync(join(dir, 'timers.target.wants', TIMER_UNIT), { force: true });
}

function unschedule(places: Places): number {
  const { env, streams } = places;
  const dir = unitDirectory(env);
  if (!dir) return refuse(places, NO_UNIT_DIRECTORY_TEXT);
  if (!existsSync(join(dir, SERVICE_UNIT)) && !existsSync(join(dir, TIMER_UNIT))) {
    streams.out(`${NOTHING_SCHEDULED_TEXT}\n`);
    return EXIT.finished;
  }
  const answers = systemdAnswers(env);
  if (answers) {
    const stopped = systemctl(env, 'disable', '--now', TIMER_UNIT);
    if (!stopped.ok) return refuse(places, notRemovedText(stopped.error));
  }
  removeUnits(dir);
  if (answers) systemctl(env, 'daemon-reload');
  streams.out(`${REMOVED_TEXT}\n`);
  return EXIT.finished;
}

function showSchedule(places: Places): number {
  const { env, streams } = places;
  const dir = unitDirectory(env);
  if (!dir) return refuse(places, NO_UNIT_DIRECTORY_TEXT);
  if (!existsSync(join(dir, SERVICE_UNIT)) || !existsSync(join(dir, TIMER_UNIT))) {
    streams.out(`${NOTHING_SCHEDULED_TEXT}\n`);
    return EXIT.finished;
  }
  const next = systemdAnswers(env) ? nextRun(env) : 'No systemd user instance answers here, so it does not run.';
  streams.out(`${describe(dir)}\n${next}\n`);
  return EXIT.finished;
}

/** The saved cleanup in one line: how often, and the command it runs. */
function describe(dir: string): string {
  const read = (unit: string) => readFileSync(join(dir, unit), 'utf8');
  const frequency = calendarOf(read(TIMER_UNIT)) ?? 'at no set time';
  return `A cleanup runs ${frequency}: ${execStartOf(read(SERVICE_UNIT)) ?? 'a command this Veldane did not write'}`;
}
