import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { jobFromOptions } from '../cli/job';
import { OPTION_NAMES, parseOptions, TYPE_NAMES } from '../cli/options';
import { OPTION_ROWS } from '../cli/usage';
import { fixedClock } from './fixtures';
import { ROOT } from './liveServices';

describe("the cleanup command's options at the edges of what it refuses", () => {
  it.each([
    ['a --from from before Reddit began', ['--action', 'delete', '--from', '1990-01-01'], { from: '1990-01-01', to: '' }],
    ['a --to on the first day of June 2005', ['--action', 'delete', '--to', '2005-06-01'], { from: '', to: '2005-06-01' }],
    ['--from and --to, each once', ['--action', 'delete', '--from=2005-01-01', '--to', '2024-01-01'], { from: '2005-01-01', to: '2024-01-01' }],
  ])('takes %s', (_, args, range) => {
    const parsed = parseOptions(args);
    expect(parsed.ok && { from: parsed.options.from, to: parsed.options.to }).toEqual(range);
  });

  it.each([
    ['replace', 'edit'],
    ['replace-delete', 'editDelete'],
  ] as const)('takes a --replacement with --action %s', (action, planned) => {
    const parsed = parseOptions(['--replacement', ' [removed] ', `--action=${action}`]);
    expect(parsed.ok && { action: parsed.options.action, replacement: parsed.options.replacement }).toEqual({ action: planned, replacement: ' [removed] ' });
  });

  it.each([
    ['upvotes', 'upvoted'],
    ['downvotes', 'downvoted'],
    ['saved', 'saved'],
    ['hidden', 'hidden'],
    ['traces', 'traces'],
  ] as const)('takes --type %s without an action, since votes, saves and hides are undone whatever it is', (type, planned) => {
    const parsed = parseOptions(['--type', type, '--yes']);
    expect(parsed.ok && parsed.options.contentType).toBe(planned);
  });

  it.each([
    [['--action', 'delete'], undefined],
    [['--action', 'delete', '--pace', 'full'], undefined],
    [['--action', 'delete', '--pace=gentle'], 'gentle'],
  ])('%j runs at the pace asked for', (args, pace) => {
    const parsed = parseOptions(args);
    expect(parsed.ok && parsed.options.pace).toBe(pace);
    expect(parsed.ok && jobFromOptions(parsed.options, 'reddit:alice', fixedClock(0)).pace).toBe(pace);
  });

  it('refuses a pace it does not know', () => {
    expect(parseOptions(['--action', 'delete', '--pace', 'slow'])).toEqual({ ok: false, error: '--pace must be full or gentle.' });
  });

  it('takes --type everything with an action for the account\'s own items, and refuses it without one', () => {
    const parsed = parseOptions(['--type=everything', '--action', 'delete']);
    expect(parsed.ok && parsed.options.contentType).toBe('everything');
    expect(parseOptions(['--type=everything'])).toEqual({ ok: false, error: '--action is required: replace, delete or replace-delete.' });
    expect(parseOptions(['--type=likes'])).toEqual({
      ok: false,
      error: '--type must be all, posts, comments, upvotes, downvotes, saved, hidden, traces or everything.',
    });
  });
});

describe('the help, the man page and the README', () => {
  const MODES = ['--cleanup', '--schedule', '--schedules', '--unschedule', '--version', '-V', '--help', '-h'];
  const manPage = readFileSync(join(ROOT, 'packaging', 'linux', 'veldane-desktop.1.in'), 'utf8')
    .replace(/\\f[BIRP]/g, '')
    .replaceAll('\\-', '-')
    // As the reader sees it: `.BI --type " all|posts"` is `--type all|posts`.
    .replaceAll('"', '')
    .replace(/[ \t]+/g, ' ');
  const readme = readFileSync(join(ROOT, 'README.md'), 'utf8');
  const helpOptions = OPTION_ROWS.map(([usage]) => usage.split(' ')[0]!);

  it('the help has a line for each option the command takes, and none it does not', () => {
    expect([...helpOptions].sort()).toEqual([...OPTION_NAMES].sort());
  });

  it.each([
    ['the man page', manPage],
    ['the README', readme],
  ])('%s names every mode and option the help lists', (_, text) => {
    const named = (option: string) => new RegExp(`(^|[^\\w-])${option}(?![\\w-])`, 'm').test(text);
    expect([...MODES, ...helpOptions].filter((option) => !named(option))).toEqual([]);
    expect(text).toContain(`--type ${TYPE_NAMES.join('|')}`);
  });
});
