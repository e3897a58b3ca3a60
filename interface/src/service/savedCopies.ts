/** The page's side of the saved copies the service keeps: a filtered page of them, forgetting, how long they stay. */
import { dayEnd, dayStart } from '../core/dates';
import type { ArchiveRecord } from '../core/types';
import type { CopyAction, CopySort, KeepCopiesDays } from '../core/contract';

export type { CopyAction, CopySort, KeepCopiesDays };

/** What the Saved Copies table shows: its search, its filters and its order. */
export interface CopyFilters {
  q: string;
  action: CopyAction | 'all';
  /** Local calendar days written YYYY-MM-DD; empty for an open end. */
  from: string;
  to: string;
  sort: CopySort;
}

export const NO_COPY_FILTERS: CopyFilters = Object.freeze({ q: '', action: 'all', from: '', to: '', sort: 'newest' });

export interface CopyPage {
  records: ArchiveRecord[];
  /** The copies the filters leave. */
  total: number;
  /** Every saved copy. */
  saved: number;
}

/** The filters as the service takes them: the days as the instants they start and end at here. */
export function copyFilterParams({ q, action, from, to, sort }: CopyFilters): Record<string, string> {
  const params: Record<string, string> = { sort };
  if (q.trim()) params.q = q;
  if (action !== 'all') params.action = action;
  if (from) params.savedFrom = new Date(dayStart(from)).toISOString();
  // The service takes the end as the first instant after it.
  if (to) params.savedBefore = new Date(dayEnd(to) + 1000).toISOString();
  return params;
}

export function copyPagePath(filters: CopyFilters, offset: number, limit: number): string {
  return `/api/archive?${new URLSearchParams({ ...copyFilterParams(filters), offset: String(offset), limit: String(limit) })}`;
}

/** An answer without its counts is a failure, not an empty history. */
export function copyPageOf(answer: Record<string, unknown>): CopyPage {
  const { records, total, saved } = answer;
  if (!Array.isArray(records) || typeof total !== 'number' || typeof saved !== 'number') {
    throw new Error('Veldane API answered without the saved copies.');
  }
  return { records: records as ArchiveRecord[], total, saved };
}

export type ExportFormat = 'json' | 'csv' | 'html';

/** A one-time address the service made for one export. */
export interface CopiesExport {
  url: string;
  fileName: string;
  count: number;
}

export function copiesExportOf(answer: Record<string, unknown>, baseUrl: string): CopiesExport {
  const { path, fileName, count } = answer;
  if (typeof path !== 'string' || typeof fileName !== 'string' || typeof count !== 'number') {
    throw new Error('Veldane API answered without the export.');
  }
  return { url: baseUrl + path, fileName, count };
}

/** How the shell's Save dialog ended: the file written, or the person chose none. */
export type WindowSave = { saved: true; path: string } | { saved: false };

export function windowSaveOf(answer: unknown): WindowSave {
  const path = (answer as { path?: unknown } | null)?.path;
  return typeof path === 'string' && path !== '' ? { saved: true, path } : { saved: false };
}
