/** The words of the Clean Up view's deeper search and export import. */
import type { SweepState } from '../service/api';
import type { ReadingProgress } from '../core/redditExport';
import { countText, pluralize } from '../core/text';
import { durationText } from './pace';

export type OutcomeTone = 'success' | 'warning' | 'error';

export interface ReachOutcome {
  tone: OutcomeTone;
  text: string;
}

export const EXPORT_REQUEST_TEXT =
  'Ask Reddit for your data at reddit.com/settings/data-request; it emails a link to a zip, often within a few days. Choose that zip here, or its comments.csv and posts.csv.';

export function limitNote(held: number, account: string, reached: boolean): { title: string; text: string } {
  const has = `Veldane has ${pluralize(held, 'item', 'items')} of ${account}`;
  return reached
    ? { title: 'Older items loaded', text: `Reddit lists only the newest items of an account, about 1,000. ${has}, older ones included.` }
    : { title: 'Older items did not load', text: `Reddit lists only the newest items of an account, about 1,000, so older ones did not load. ${has}.` };
}

export function sweepProgressText(state: SweepState): string {
  if (state.listingsTotal <= 0) return 'Starting the search...';
  const parts = [
    `Found ${pluralize(state.found, 'item', 'items')}`,
    `${state.listingsDone} of ${state.listingsTotal} listings searched`,
  ];
  if (state.remainingMs !== null && state.remainingMs > 0) parts.push(`about ${durationText(state.remainingMs)} left`);
  return parts.join(' · ');
}

/** Whole per cent done; nothing while the total is not known yet. */
export function progressPercent(done: number, total: number): number {
  return total > 0 ? Math.min(100, Math.round((done / total) * 100)) : 0;
}

const foundLine = (added: number) =>
  added > 0 ? `The ${pluralize(added, 'item', 'items')} found so far ${added === 1 ? 'is' : 'are'} added.` : 'Nothing new was found.';

function doneLine(added: number, held: number): string {
  return added > 0
    ? `Search deeper found ${pluralize(added, 'older item', 'older items')}. Veldane now has ${pluralize(held, 'item', 'items')} of this account.`
    : 'Search deeper found nothing beyond the items already loaded.';
}

/** A finished search may carry the service's note, such as a listing it had to leave. */
const withNote = (line: string, note: string | undefined): string => (note ? `${line} ${note}` : line);

export function sweepOutcome(state: SweepState, added: number, held: number): ReachOutcome {
  switch (state.state) {
    case 'done':
      return { tone: 'success', text: withNote(doneLine(added, held), state.message) };
    case 'cancelled':
      return { tone: 'warning', text: `Search deeper was cancelled after ${state.listingsDone} of ${state.listingsTotal} listings. ${foundLine(added)}` };
    case 'failed':
      return { tone: 'error', text: `${state.message || 'Search deeper stopped before the end.'} ${foundLine(added)}` };
    default:
      return { tone: 'error', text: 'Search deeper stopped: Veldane API no longer runs it, perhaps after a restart. Start it again.' };
  }
}

export interface ImportProgress {
  looked: number;
  total: number;
  /** The file being read, until the export's ids are all read. */
  reading: ReadingProgress | null;
}

export function importProgressText({ looked, total, reading }: ImportProgress): string {
  if (reading) return `Reading ${reading.file}: ${reading.percent} %`;
  return total === 0 ? 'Reading the export...' : `Looking up ${countText(looked)} of ${pluralize(total, 'item', 'items')} on Reddit...`;
}

export function importPercent({ looked, total, reading }: ImportProgress): number {
  return reading ? reading.percent : progressPercent(looked, total);
}

export interface ImportCounts {
  listed: number;
  added: number;
  gone: number;
  notYours: number;
}

export function importOutcomeText({ listed, added, gone, notYours }: ImportCounts): string {
  const already = listed - added - gone - notYours;
  const parts = [
    `${countText(added)} added`,
    ...([
      [already, 'already loaded'],
      [gone, 'no longer on Reddit'],
      [notYours, 'written by another account'],
    ] as const)
      .filter(([count]) => count > 0)
      .map(([count, what]) => `${countText(count)} ${what}`),
  ];
  return `The export lists ${pluralize(listed, 'item', 'items')}: ${parts.join(', ')}.`;
}

export function importFailureText(reason: string, progress: ImportProgress, added: number): string {
  return `${reason} Veldane looked up ${countText(progress.looked)} of ${pluralize(progress.total, 'item', 'items')} of the export before that. ${foundLine(added)} Import it again for the rest.`;
}
