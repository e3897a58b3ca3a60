/** The cleanup command's options, read from its arguments; a bad one is refused with its sentence. */
import { dayStart } from '../src/core/dates';
import { holdsOnlyTraces } from '../src/core/traces';
import type { CleanupAction, ContentTypeFilter } from '../src/core/types';

export interface CleanupOptions {
  action: CleanupAction;
  olderThanDays?: number;
  from: string;
  to: string;
  contentType: ContentTypeFilter;
  keyword: string;
  locationIncludes: string;
  replacement?: string;
  /** Absent for as fast as Reddit allows. */
  pace?: 'gentle';
  copyFirst: boolean;
  wholeHistory: boolean;
  apply: boolean;
  json: boolean;
  scheduled: boolean;
}

export type ParsedOptions = { ok: true; options: CleanupOptions } | { ok: false; error: string };

export const ACTION_TEXT = '--action must be replace, delete or replace-delete.';
export const ACTION_REQUIRED_TEXT = '--action is required: replace, delete or replace-delete.';
export const DAYS_TEXT = '--older-than needs a whole number of days.';
export const DATES_TEXT = '--from and --to need dates written YYYY-MM-DD.';
export const BOTH_RANGES_TEXT = 'Use --older-than or --from/--to, not both.';
export const REVERSED_TEXT = '--from must be a day on or before --to.';
export const PACE_TEXT = '--pace must be full or gentle.';
export const TYPE_TEXT = '--type must be all, posts, comments, upvotes, downvotes, saved, hidden, traces or everything.';
export const BEFORE_REDDIT_TEXT = '--to is before June 2005, when Reddit began, so nothing could match.';
export const REPLACEMENT_UNUSED_TEXT = '--replacement only goes with --action replace or replace-delete.';
export const BLANK_REPLACEMENT_TEXT = "--replacement cannot be blank: leave it out to use Veldane's own text.";
export const unknownOptionText = (option: string) => `Unknown option ${option}. Run veldane-desktop --help for the options.`;
const givenTwiceText = (option: string) => `${option} was given twice: give each option once.`;
const needsTextText = (option: string) => `${option} needs a text after it.`;

const ACTIONS: Record<string, CleanupAction> = { replace: 'edit', delete: 'delete', 'replace-delete': 'editDelete' };
const TYPES: Record<string, ContentTypeFilter> = {
  all: 'all',
  posts: 'post',
  comments: 'comment',
  upvotes: 'upvoted',
  downvotes: 'downvoted',
  saved: 'saved',
  hidden: 'hidden',
  traces: 'traces',
  everything: 'everything',
};
export const TYPE_NAMES = Object.keys(TYPES);
const WHOLE_DAYS = /^\d{1,6}$/;
// A --from as early as one likes stays allowed: it only widens the range.
const REDDIT_BEGAN = '2005-06-01';

type Draft = Omit<CleanupOptions, 'action'> & { action?: CleanupAction; rangeGiven: boolean };

const FLAGS: Record<string, (draft: Draft) => void> = {
  '--no-copy': (draft) => void (draft.copyFirst = false),
  '--whole-history': (draft) => void (draft.wholeHistory = true),
  '--yes': (draft) => void (draft.apply = true),
  '--json': (draft) => void (draft.json = true),
  '--scheduled': (draft) => void (draft.scheduled = true),
};

/** Each takes the option's value, or is missing, and answers the sentence that refuses it, if any. */
const VALUED: Record<string, (draft: Draft, value: string | undefined) => string | null> = {
  '--action': (draft, value) => {
    const action = value === undefined ? undefined : ACTIONS[value];
    if (!action) return ACTION_TEXT;
    draft.action = action;
    return null;
  },
  '--older-than': (draft, value) => {
    if (value === undefined || !WHOLE_DAYS.test(value)) return DAYS_TEXT;
    draft.olderThanDays = Number(value);
    return null;
  },
  '--from': (draft, value) => dateInto(draft, 'from', value),
  '--to': (draft, value) => dateInto(draft, 'to', value) ?? (dayStart(draft.to) < dayStart(REDDIT_BEGAN) ? BEFORE_REDDIT_TEXT : null),
  '--type': (draft, value) => {
    const type = value === undefined ? undefined : TYPES[value];
    if (!type) return TYPE_TEXT;
    draft.contentType = type;
    return null;
  },
  '--keyword': (draft, value) => textInto(draft, 'keyword', '--keyword', value),
  '--location-contains': (draft, value) => textInto(draft, 'locationIncludes', '--location-contains', value),
  '--replacement': (draft, value) => textInto(draft, 'replacement', '--replacement', value),
  '--pace': (draft, value) => {
    if (value !== 'full' && value !== 'gentle') return PACE_TEXT;
    if (value === 'gentle') draft.pace = value;
    return null;
  },
};

/** Every option a cleanup takes. */
export const OPTION_NAMES: readonly string[] = [...Object.keys(VALUED), ...Object.keys(FLAGS)];

function dateInto(draft: Draft, which: 'from' | 'to', value: string | undefined): string | null {
  if (value === undefined || Number.isNaN(dayStart(value))) return DATES_TEXT;
  draft[which] = value;
  draft.rangeGiven = true;
  return null;
}

function textInto(draft: Draft, key: 'keyword' | 'locationIncludes' | 'replacement', option: string, value: string | undefined): string | null {
  if (value === undefined) return needsTextText(option);
  draft[key] = value;
  return null;
}

export function parseOptions(args: readonly string[]): ParsedOptions {
  const draft: Draft = {
    from: '',
    to: '',
    contentType: 'all',
    keyword: '',
    locationIncludes: '',
    copyFirst: true,
    wholeHistory: false,
    apply: false,
    json: false,
    scheduled: false,
    rangeGiven: false,
  };
  // A second value would silently win over the first.
  const given = new Set<string>();
  for (let index = 0; index < args.length; index += 1) {
    const [name, inline] = splitInline(args[index]!);
    const flag = inline === undefined ? FLAGS[name] : undefined;
    const take = VALUED[name];
    if (!flag && !take) return { ok: false, error: unknownOptionText(name) };
    if (given.has(name)) return { ok: false, error: givenTwiceText(name) };
    given.add(name);
    if (flag) {
      flag(draft);
      continue;
    }
    const value = inline ?? args[index + 1];
    if (inline === undefined) index += 1;
    const refused = take!(draft, value);
    if (refused) return { ok: false, error: refused };
  }
  return finish(draft);
}

/** `--name=value` as well as `--name value`; a flag given a value is no option we know. */
function splitInline(arg: string): [string, string | undefined] {
  const equals = arg.indexOf('=');
  if (!arg.startsWith('--') || equals < 0) return [arg, undefined];
  return [arg.slice(0, equals), arg.slice(equals + 1)];
}

const nameOf = <T,>(table: Record<string, T>, value: T) => Object.keys(table).find((name) => table[name] === value)!;

/**
 * The arguments that give these options again, each value joined to its name so that no value
 * stands alone as a word of its own. `--yes` and `--scheduled` are left to the caller.
 */
export function optionArgs(options: CleanupOptions): string[] {
  const args = [`--action=${nameOf(ACTIONS, options.action)}`];
  if (options.olderThanDays !== undefined) args.push(`--older-than=${options.olderThanDays}`);
  if (options.from) args.push(`--from=${options.from}`);
  if (options.to) args.push(`--to=${options.to}`);
  if (options.contentType !== 'all') args.push(`--type=${nameOf(TYPES, options.contentType)}`);
  if (options.keyword) args.push(`--keyword=${options.keyword}`);
  if (options.locationIncludes) args.push(`--location-contains=${options.locationIncludes}`);
  if (options.replacement !== undefined) args.push(`--replacement=${options.replacement}`);
  if (options.pace) args.push(`--pace=${options.pace}`);
  if (!options.copyFirst) args.push('--no-copy');
  if (options.wholeHistory) args.push('--whole-history');
  if (options.json) args.push('--json');
  return args;
}

function finish(draft: Draft): ParsedOptions {
  const { rangeGiven, ...options } = draft;
  // Votes, saves and hides are undone whatever the action, so they need none.
  const action = draft.action ?? (holdsOnlyTraces(options.contentType) ? 'delete' : undefined);
  if (!action) return { ok: false, error: ACTION_REQUIRED_TEXT };
  if (rangeGiven && options.olderThanDays !== undefined) return { ok: false, error: BOTH_RANGES_TEXT };
  if (options.from && options.to && dayStart(options.from) > dayStart(options.to)) return { ok: false, error: REVERSED_TEXT };
  if (options.replacement !== undefined && action === 'delete') return { ok: false, error: REPLACEMENT_UNUSED_TEXT };
  if (options.replacement?.trim() === '') return { ok: false, error: BLANK_REPLACEMENT_TEXT };
  return { ok: true, options: { ...options, action } };
}
