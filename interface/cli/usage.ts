/** What `veldane-desktop --help` prints: every mode and every cleanup option, one line each. */
import { TYPE_NAMES } from './options';

type Row = readonly [usage: string, text: string];

const MODES: readonly Row[] = [
  ['(none)', "Open Veldane's window."],
  ['--cleanup OPTIONS', 'Preview a cleanup without a window; --yes applies it.'],
  ['--schedule daily|weekly OPTIONS', 'Run that cleanup daily or weekly with systemd.'],
  ['--schedules', 'Show the scheduled cleanup and its next run.'],
  ['--unschedule', 'Remove the scheduled cleanup.'],
  ['--export-copies FILE [--format F]', 'Save every saved copy to FILE: json, csv or html, by its name.'],
  ['--version, -V', 'Print the version.'],
  ['--help, -h', 'Print this help.'],
];

export const OPTION_ROWS: readonly Row[] = [
  ['--action replace|delete|replace-delete', 'Replace the text, delete, or both (votes, saves and hides need none).'],
  ['--older-than DAYS', 'Items from before the last DAYS days.'],
  ['--from YYYY-MM-DD', 'Items from that day on.'],
  ['--to YYYY-MM-DD', 'Items up to that day.'],
  ['--type WHICH', `Which items: ${TYPE_NAMES.join(', ')} (all unless given).`],
  ['--keyword TEXT', 'Only items containing TEXT.'],
  ['--location-contains TEXT', 'Only items whose subreddit contains TEXT.'],
  ['--replacement TEXT', "The text put in place of yours (Veldane's own if not given)."],
  ['--pace full|gentle', 'Gentle leaves 6 seconds between changes, about 10 a minute (full unless given).'],
  ['--no-copy', 'Do not save a copy of each item first.'],
  ['--whole-history', "Search past Reddit's listing limit first."],
  ['--yes', 'Apply the changes instead of previewing them.'],
  ['--json', 'One JSON object per line.'],
  ['--scheduled', 'As the timer runs it: waits up to an hour for the window.'],
];

const WIDTH = Math.max(...[...MODES, ...OPTION_ROWS].map(([usage]) => usage.length)) + 2;
const table = (rows: readonly Row[]) => rows.map(([usage, text]) => `  ${usage.padEnd(WIDTH)}${text}`).join('\n');

export const USAGE_TEXT = `Usage: veldane-desktop [MODE] [OPTIONS]\n\nModes:\n${table(MODES)}\n\nCleanup options:\n${table(OPTION_ROWS)}\n`;

/** As the shell reads it too: --help or -h anywhere, since no value is ever spelt so. */
export const asksForHelp = (args: readonly string[]) => args.some((arg) => arg === '--help' || arg === '-h');
