/**
 * A cleanup saved to run on its own: the systemd user units that run it, and the crontab line
 * that does the same where systemd is not there. Every argument is quoted so that nothing in
 * it (a keyword, a replacement text, the program's own path) can change what is run.
 */
import { optionArgs, type CleanupOptions } from './options';

export type Frequency = 'daily' | 'weekly';

export const FREQUENCIES: readonly Frequency[] = ['daily', 'weekly'];
export const SERVICE_UNIT = 'veldane-cleanup.service';
export const TIMER_UNIT = 'veldane-cleanup.timer';

/** What the timer runs: the program itself, as a cleanup that applies and says it was scheduled. */
export function scheduledCommand(executable: string, options: CleanupOptions): string[] {
  return [executable, '--cleanup', ...optionArgs(options), '--yes', '--scheduled'];
}

/**
 * systemd takes the program's path only when it holds no quotes, backslashes or control
 * characters, whatever the quoting.
 */
export function unitCanRun(executable: string): boolean {
  return executable.startsWith('/') && !/["'\\\u0000-\u001f\u007f]/.test(executable);
}

// Words systemd reads as they are: none holds a quote, an escape, a specifier, a variable or a
// separator. The first word is the program's absolute path, so no prefix can start it.
const PLAIN_WORD = /^[A-Za-z0-9_/.,:=+@-]+$/;
const UNIT_ESCAPES: Record<string, string> = { '\\': '\\\\', '"': '\\"', '\n': '\\n', '\r': '\\r', '\t': '\\t', '%': '%%' };

/**
 * One word of ExecStart: C escapes inside double quotes, `%` doubled, and `$` doubled in the
 * arguments, where systemd puts variables in; it reads the program's path without them.
 */
export function unitWord(word: string, role: 'argument' | 'program' = 'argument'): string {
  if (PLAIN_WORD.test(word)) return word;
  const escape = (char: string) => (char === '$' && role === 'argument' ? '$$' : (UNIT_ESCAPES[char] ?? (isControl(char) ? `\\x${hex(char)}` : char)));
  return `"${[...word].map(escape).join('')}"`;
}

const isControl = (char: string) => char < ' ' || char === '\u007f';
const hex = (char: string) => char.charCodeAt(0).toString(16).padStart(2, '0');

export function serviceUnit([program, ...args]: readonly string[]): string {
  return [
    '[Unit]',
    `Description=Veldane cleanup, started by ${TIMER_UNIT}`,
    '',
    '[Service]',
    'Type=oneshot',
    // A stop (at shutdown) reaches the desktop program alone, which passes it on once and keeps
    // the local service up until the cleanup has recorded how far it got.
    'KillMode=mixed',
    `ExecStart=${[unitWord(program!, 'program'), ...args.map((arg) => unitWord(arg))].join(' ')}`,
    '',
  ].join('\n');
}

export function timerUnit(frequency: Frequency): string {
  return [
    '[Unit]',
    `Description=Veldane's ${frequency} cleanup`,
    '',
    '[Timer]',
    `OnCalendar=${frequency}`,
    'Persistent=true',
    'RandomizedDelaySec=1h',
    '',
    '[Install]',
    'WantedBy=timers.target',
    '',
  ].join('\n');
}

/** When a saved timer runs. */
export function calendarOf(timer: string): string | null {
  return /^OnCalendar=(.*)$/m.exec(timer)?.[1] ?? null;
}

/** The command line a saved service runs, as systemd reads it. */
export function execStartOf(service: string): string | null {
  return /^ExecStart=(.*)$/m.exec(service)?.[1] ?? null;
}

// The shell variable that holds a newline, for words that contain one: a crontab line cannot.
const NEWLINE_VARIABLE = 'nl';
const NEWLINE_SETUP = `${NEWLINE_VARIABLE}=$(printf '\\n.'); ${NEWLINE_VARIABLE}=\${${NEWLINE_VARIABLE}\\%.}; `;

/**
 * One word for the shell cron starts, in single quotes. Cron ends the command at a bare `%`
 * and some crons fold `\\` into one backslash, so the only backslash written before anything
 * but a quote is the one that keeps a `%` for the shell, and that one always follows a quote.
 */
export function cronWord(word: string): string {
  const body = [...word]
    .map((char) => {
      if (char === "'") return `'"'"'`;
      if (char === '\\') return `\\''`;
      if (char === '%') return `'\\%'`;
      if (char === '\n') return `'"$${NEWLINE_VARIABLE}"'`;
      return char;
    })
    .join('');
  return `'${body}'`;
}

/**
 * What cron does not pass on of the desktop session and a scheduled run needs: the user's
 * runtime folder, and the session bus where one runs there (the keyring and the notifications
 * are reached on it).
 */
export interface UserSession {
  runtimeDir: string;
  busAddress: string | null;
}

export function userSession(uid: number, exists: (path: string) => boolean): UserSession {
  const runtimeDir = `/run/user/${uid}`;
  const bus = `${runtimeDir}/bus`;
  return { runtimeDir, busAddress: exists(bus) ? `unix:path=${bus}` : null };
}

export function cronLine(frequency: Frequency, command: readonly string[], session: UserSession): string {
  const setup = command.some((word) => word.includes('\n')) ? NEWLINE_SETUP : '';
  const variables: [string, string][] = [['XDG_RUNTIME_DIR', session.runtimeDir]];
  if (session.busAddress) variables.push(['DBUS_SESSION_BUS_ADDRESS', session.busAddress]);
  const assignments = variables.map(([name, value]) => `${name}=${cronWord(value)} `).join('');
  return `@${frequency} ${setup}${assignments}${command.map(cronWord).join(' ')}`;
}
