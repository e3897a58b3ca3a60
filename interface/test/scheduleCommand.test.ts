/**
 * A cleanup saved to run on its own. The quoting is read back the way systemd and cron read it
 * (the shell that cron starts is the real one); the command runs as its own process with a
 * temporary XDG_CONFIG_HOME and a stand-in systemctl first on PATH that records its calls.
 */
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { parseOptions, type CleanupOptions } from '../cli/options';
import { cronLine, scheduledCommand, serviceUnit, timerUnit, unitWord, userSession } from '../cli/schedule';
import { commandBundlePath, runCommandBundle, type CommandEnded } from './commandBundle';

// Each case runs the command a few times, each a fresh process on a possibly loaded machine.
const COMMAND_RUNS_LIMIT_MS = 60_000;

/** Words that must reach the program exactly as written. */
const AWKWARD_WORDS = [
  ['a plain word', '--older-than=30'],
  ['spaces and quotes', `--keyword=it's "done" now`],
  ['a percent sign', '--replacement=100% gone %n %%'],
  ['dollars', '--keyword=$HOME ${HOME} $$ $'],
  ['a semicolon alone', ';'],
  ['a semicolon in a word', '--keyword=a; rm -rf ~'],
  ['backslashes', '--keyword=C:\\path\\\\share\\'],
  ['a backslash before a percent sign', '--keyword=50\\%\\\\%'],
  ['newlines', '--replacement=line one\nline two\n'],
  ['tabs and control characters', '--keyword=a\tb\rc\u0001d'],
  ['shell syntax', '--keyword=`id` $(id) | & > < * ? ~ #'],
  ['text beyond ASCII', '--keyword=café ☕ 𝔘'],
] as const;

/**
 * One ExecStart word as systemd reads it: unquoted with C escapes, then `%%` made one, and in
 * the arguments (not the program's path) `$$` made one.
 */
function systemdReads(word: string, role: 'argument' | 'program' = 'argument'): string {
  let text = word;
  if (word.startsWith('"')) {
    expect(word.endsWith('"') && word.length > 1, word).toBe(true);
    const escapes: Record<string, string> = { n: '\n', r: '\r', t: '\t', '\\': '\\', '"': '"' };
    text = word.slice(1, -1).replace(/\\(x[0-9a-f]{2}|.)|"/g, (match, escape: string | undefined) => {
      if (escape === undefined) throw new Error(`A bare quote inside ${word}`);
      if (escape.startsWith('x') && escape.length === 3) return String.fromCharCode(parseInt(escape.slice(1), 16));
      if (!(escape in escapes)) throw new Error(`An unknown escape ${match} in ${word}`);
      return escapes[escape]!;
    });
  } else {
    expect(word).toMatch(/^[^\s"'\\%$;]+$/);
  }
  const specifiersResolved = text.replace(/%(.?)/g, (_, next: string) => {
    if (next !== '%') throw new Error(`A specifier %${next} in ${word}`);
    return '%';
  });
  if (role === 'program') return specifiersResolved;
  return specifiersResolved.replace(/\$(.?)/g, (_, next: string) => {
    if (next !== '$') throw new Error(`A variable $${next} in ${word}`);
    return '$';
  });
}

/**
 * What cron hands the shell: the command up to its first bare `%`, each `\%` made a `%`; some
 * crons also fold `\\` into one backslash.
 */
function cronHandsShell(line: string, foldsBackslashes: boolean): string {
  let command = '';
  let escaped = false;
  for (const char of line.replace(/^@\w+ /, '')) {
    if (escaped) {
      escaped = false;
      command = char === '%' || (foldsBackslashes && char === '\\') ? command.slice(0, -1) + char : command + char;
      continue;
    }
    if (char === '%') break;
    escaped = char === '\\';
    command += char;
  }
  return command;
}

let places: string;
beforeAll(() => {
  places = mkdtempSync(join(tmpdir(), 'veldane-schedule-'));
});
afterAll(() => rmSync(places, { recursive: true, force: true }));

/** A program that prints the arguments it was given, each ended by a NUL. */
function argumentPrinter(dir: string): string {
  mkdirSync(dir, { recursive: true });
  const path = join(dir, 'veldane-desktop');
  writeFileSync(path, `#!/bin/sh\nfor arg in "$@"; do printf '%s\\0' "$arg"; done\n`);
  chmodSync(path, 0o755);
  return path;
}

describe('the saved command reaches the program word for word', () => {
  it.each(AWKWARD_WORDS)('in ExecStart: %s', (_, word) => {
    expect(systemdReads(unitWord(word))).toBe(word);
  });

  it.each(['/opt/Veldane 100% $HOME/veldane-desktop', '/usr/bin/veldane-desktop'])('as the program in ExecStart: %s', (path) => {
    expect(systemdReads(unitWord(path, 'program'), 'program')).toBe(path);
  });

  it('in the crontab line, read by cron either way and run by the shell', () => {
    // A path with a space, a quote and what cron and the shell would both read as their own.
    const program = argumentPrinter(join(places, "cron's 100% $HOME dir"));
    const words = AWKWARD_WORDS.map(([, word]) => word);
    const line = cronLine('daily', [program, ...words], userSession(1000, () => true));
    expect(line).not.toContain('\n');
    for (const folds of [false, true]) {
      const run = spawnSync('/bin/sh', ['-c', cronHandsShell(line, folds)], { encoding: 'utf8' });
      expect(run.stderr).toBe('');
      expect(run.stdout.split('\0').slice(0, -1)).toEqual(words);
    }
  });
});

describe('the crontab line hands the run the desktop session', () => {
  it.each([
    ['a session bus', true, ['DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus', 'XDG_RUNTIME_DIR=/run/user/1000']],
    ['no session bus', false, ['XDG_RUNTIME_DIR=/run/user/1000']],
  ])('where the user has %s', (_, bus, expected) => {
    const session = userSession(1000, (path) => bus && path === '/run/user/1000/bus');
    const run = spawnSync('/bin/sh', ['-c', cronHandsShell(cronLine('daily', ['/usr/bin/env'], session), false)], { encoding: 'utf8', env: {} });
    const set = run.stdout.split('\n').filter((line) => /^(XDG_RUNTIME_DIR|DBUS_SESSION_BUS_ADDRESS)=/.test(line)).sort();
    expect(set).toEqual(expected);
  });
});

const options = (args: string[]): CleanupOptions => {
  const parsed = parseOptions(args);
  if (!parsed.ok) throw new Error(parsed.error);
  return parsed.options;
};

describe('the units', () => {
  it('run the cleanup with its options, --yes and --scheduled, daily or weekly', () => {
    const command = scheduledCommand('/usr/bin/veldane-desktop', options(['--older-than', '30', '--type', 'comments', '--action', 'delete', '--no-copy', '--yes']));
    expect(serviceUnit(command)).toContain(
      '\nExecStart=/usr/bin/veldane-desktop --cleanup --action=delete --older-than=30 --type=comments --no-copy --yes --scheduled\n',
    );
    // Only the program the timer started hears a stop; its local service must outlive the cleanup's record.
    expect(serviceUnit(command)).toMatch(/^KillMode=mixed$/m);
    for (const frequency of ['daily', 'weekly'] as const) {
      expect(timerUnit(frequency)).toMatch(new RegExp(`\\[Timer\\]\\nOnCalendar=${frequency}\\nPersistent=true\\nRandomizedDelaySec=1h\\n`));
    }
  });

  it('give back the same options when the scheduled run reads them', () => {
    const given = ['--from', '2024-01-01', '--to=2024-06-30', '--action', 'replace-delete', '--type', 'posts', '--keyword', ';', '--location-contains', 'r/x', '--replacement', '--yes', '--pace', 'gentle', '--whole-history', '--json'];
    const [, cleanup, ...again] = scheduledCommand('/usr/bin/veldane-desktop', options(given));
    expect(cleanup).toBe('--cleanup');
    expect(options(again)).toEqual({ ...options(given), apply: true, scheduled: true });
  });
});

describe('--schedule, --schedules and --unschedule', () => {
  let home: string;
  let program: string;
  let calls: string;
  let fakeBin: string;
  const unitDir = () => join(home, 'config', 'systemd', 'user');
  const unit = (name: string) => join(unitDir(), name);
  const recorded = () => (existsSync(calls) ? readFileSync(calls, 'utf8').trim().split('\n') : []);

  beforeEach(() => {
    home = mkdtempSync(join(places, 'home-'));
    program = argumentPrinter(join(home, 'Veldane 100% $5'));
    calls = join(home, 'systemctl-calls');
    fakeBin = join(home, 'bin');
    mkdirSync(fakeBin);
    const systemctl = join(fakeBin, 'systemctl');
    writeFileSync(
      systemctl,
      [
        '#!/bin/sh',
        'printf \'%s\\n\' "$*" >> "$CALLS"',
        '[ "$FAKE_SYSTEMD" = none ] && { echo "Failed to connect to bus: No medium found" >&2; exit 1; }',
        '[ -n "$FAKE_FAIL" ] && [ "$2" = "$FAKE_FAIL" ] && { echo "Unit veldane-cleanup.timer failed." >&2; exit 1; }',
        'case "$*" in *NextElapseUSecRealtime*) echo "Wed 2026-12-16 00:17:42 UTC" ;; *Version*) echo 252 ;; esac',
        'exit 0',
      ].join('\n'),
    );
    chmodSync(systemctl, 0o755);
  });
  afterEach(() => rmSync(home, { recursive: true, force: true }));

  function run(args: string[], extra: Record<string, string> = {}): Promise<CommandEnded> {
    const env = { PATH: `${fakeBin}:/usr/bin:/bin`, HOME: home, XDG_CONFIG_HOME: join(home, 'config'), VELDANE_EXECUTABLE: program, CALLS: calls, ...extra };
    return runCommandBundle(args, env);
  }

  const CLEANUP = ['--action', 'delete', '--older-than', '30', '--keyword', `50% "off"; $HOME \\ it's`];

  it('saves the units, enables and starts the timer, and says when it next runs', async () => {
    const scheduled = await run(['--schedule', 'weekly', ...CLEANUP]);
    expect({ code: scheduled.code, stderr: scheduled.stderr }).toEqual({ code: 0, stderr: '' });
    expect(scheduled.stdout).toMatch(/^A cleanup runs weekly: .+\nNext run: Wed 2026-12-16 00:17:42 UTC\.\n$/);
    expect(recorded()).toEqual([
      '--user show --property=Version',
      '--user daemon-reload',
      '--user enable veldane-cleanup.timer',
      '--user restart veldane-cleanup.timer',
      '--user show veldane-cleanup.timer --property=NextElapseUSecRealtime --value',
    ]);
    const service = readFileSync(unit('veldane-cleanup.service'), 'utf8');
    const execStart = /^ExecStart=(.*)$/m.exec(service)![1]!;
    const [path, ...words] = execStart.match(/"(?:[^"\\]|\\.)*"|[^ ]+/g)!;
    expect(systemdReads(path!, 'program')).toBe(program);
    expect(words.map((word) => systemdReads(word))).toEqual(['--cleanup', '--action=delete', '--older-than=30', `--keyword=${CLEANUP.at(-1)}`, '--yes', '--scheduled']);
    expect(readFileSync(unit('veldane-cleanup.timer'), 'utf8')).toBe(timerUnit('weekly'));

    const verify = spawnSync('systemd-analyze', ['verify', unit('veldane-cleanup.service'), unit('veldane-cleanup.timer')], { encoding: 'utf8' });
    if (verify.error) return; // systemd-analyze is not installed here
    expect({ status: verify.status, stderr: verify.stderr }).toEqual({ status: 0, stderr: '' });

    const shown = await run(['--schedules']);
    expect(shown.stdout).toBe(scheduled.stdout);
  }, COMMAND_RUNS_LIMIT_MS);

  it('--unschedule disables the timer and removes both units', async () => {
    expect((await run(['--schedule=daily', ...CLEANUP])).code).toBe(0);
    const removed = await run(['--unschedule']);
    expect({ code: removed.code, stdout: removed.stdout }).toEqual({ code: 0, stdout: 'The scheduled cleanup was removed.\n' });
    expect(recorded().slice(-2)).toEqual(['--user disable --now veldane-cleanup.timer', '--user daemon-reload']);
    expect([existsSync(unit('veldane-cleanup.service')), existsSync(unit('veldane-cleanup.timer'))]).toEqual([false, false]);
    for (const args of [['--schedules'], ['--unschedule']]) {
      expect(await run(args)).toEqual({ code: 0, stdout: 'No cleanup is scheduled.\n', stderr: '' });
    }
  }, COMMAND_RUNS_LIMIT_MS);

  it.each([
    ['a systemctl that reaches no user instance', { FAKE_SYSTEMD: 'none' }, () => {}],
    ['no systemctl at all', {}, () => rmSync(join(fakeBin, 'systemctl'))],
  ])('with %s it writes nothing and prints the crontab line instead', async (_, extra, setUp) => {
    setUp();
    const { code, stdout, stderr } = await run(['--schedule', 'daily', ...CLEANUP], extra);
    expect(code).toBe(2);
    const session = userSession(process.getuid!(), existsSync);
    const keyring = session.busAddress
      ? ''
      : 'A scheduled run needs a logged-in desktop session to reach the keyring that holds your Reddit sign-in, and none runs here now.\n';
    expect(stderr).toBe(`No systemd user instance answers here, so nothing was saved. To run this cleanup daily with cron, add this line with crontab -e:\n${keyring}`);
    expect(stdout).toBe(`${cronLine('daily', scheduledCommand(program, options(CLEANUP)), session)}\n`);
    expect(existsSync(unitDir())).toBe(false);
  }, COMMAND_RUNS_LIMIT_MS);

  it.each([
    [['--schedule', 'hourly', '--action', 'delete'], '--schedule must be daily or weekly.'],
    [['--schedule', 'daily', '--action', 'delete', '--bogus'], 'Unknown option --bogus. Run veldane-desktop --help for the options.'],
    [['--schedule', 'daily', '--older-than', '30'], '--action is required: replace, delete or replace-delete.'],
    [['--schedule', 'daily', '--action', 'delete', '--older-than', '30', '--from', '2024-01-01'], 'Use --older-than or --from/--to, not both.'],
    [['--unschedule', '--now'], 'Unknown option --now. Run veldane-desktop --help for the options.'],
  ])('%j is refused before anything is written or asked of systemd', async (args, sentence) => {
    expect(await run(args)).toEqual({ code: 2, stdout: '', stderr: `${sentence}\n` });
    expect(recorded()).toEqual([]);
    expect(existsSync(unitDir())).toBe(false);
  }, COMMAND_RUNS_LIMIT_MS);

  it('does not guess where the units go when neither XDG_CONFIG_HOME nor HOME is absolute', async () => {
    const sentence = 'Neither XDG_CONFIG_HOME nor HOME names a folder, so Veldane cannot tell where systemd keeps your timers.\n';
    for (const args of [['--schedule', 'daily', ...CLEANUP], ['--schedules'], ['--unschedule']]) {
      const finished = spawnSync(process.execPath, [commandBundlePath(), ...args], {
        cwd: home,
        env: { PATH: fakeBin, HOME: 'home', XDG_CONFIG_HOME: 'config', VELDANE_EXECUTABLE: program, CALLS: calls },
        encoding: 'utf8',
      });
      expect({ code: finished.status, stderr: finished.stderr }).toEqual({ code: 2, stderr: sentence });
    }
    expect([existsSync(join(home, 'home')), existsSync(join(home, 'config', 'systemd'))]).toEqual([false, false]);
  }, COMMAND_RUNS_LIMIT_MS);

  it('leaves no units behind when systemd will not enable the timer', async () => {
    const { code, stderr } = await run(['--schedule', 'daily', ...CLEANUP], { FAKE_FAIL: 'enable' });
    expect(code).toBe(2);
    expect(stderr).toBe('systemd did not take the schedule, so nothing was saved: Unit veldane-cleanup.timer failed.\n');
    expect([existsSync(unit('veldane-cleanup.service')), existsSync(unit('veldane-cleanup.timer'))]).toEqual([false, false]);
    expect(recorded().at(-1)).toBe('--user daemon-reload');
  }, COMMAND_RUNS_LIMIT_MS);
});
