/** Records shared by the connectors, planning, the runner, the paused-run store and run control. */
import type { ContentItem as ListedItem, Trace, TraceChange } from './contract';

export type ServiceId = 'reddit' | 'discord';
export type ContentType = 'post' | 'comment' | 'message';
/** The account's own items (all, post, comment), one of its traces, all four, or everything together. */
export type ContentTypeFilter = ContentType | 'all' | Trace | 'traces' | 'everything';
export type CleanupAction = 'archive' | 'edit' | 'delete' | 'editDelete';
export type LogLevel = 'info' | 'success' | 'warning' | 'error';

/**
 * An item as the service lists it, widened for the page: any service, members the page's own
 * items may lack, and what a run learnt of it. Edits and copies use the raw title and body; the
 * display forms are for reading.
 */
export interface ContentItem extends Omit<ListedItem, 'service' | 'type' | 'displayBody' | 'awards' | 'stickied' | 'raw'> {
  service: ServiceId;
  type: ContentType;
  displayBody?: string;
  awards?: boolean;
  stickied?: boolean;
  deleted?: boolean;
  archived?: boolean;
  edited?: boolean;
  raw?: Record<string, unknown>;
}

export interface ServiceAccount {
  id: string;
  service: ServiceId;
  username?: string;
  displayName: string;
  status: string;
  archivedCount: number;
  deletedCount: number;
  lastRunAt?: string;
  note?: string;
}

/** Why a change waits before it is sent again. */
export type RetryReason = 'asked' | 'unreachable';

export interface ActionResult {
  itemId: string;
  action: 'archive' | 'edit' | 'delete' | TraceChange;
  ok: boolean;
  message: string;
  /** A change Reddit accepted that is not yet seen done: it counts once it is confirmed. */
  pending?: boolean;
  /** A passing failure (a rate limit, Reddit out of reach): no result of the item; try it again after this wait. */
  retryAfterMs?: number;
  /** Why the wait: Reddit asked for it, or gave no answer at all. */
  retryReason?: RetryReason;
}

/** Reddit's word on deletes sent earlier: every asked id in exactly one list. */
export interface DeleteConfirmations {
  confirmed: string[];
  waiting: string[];
  failed: { thingId: string; message: string }[];
}

export interface CleanupFilters {
  service: ServiceId;
  accountId: string;
  contentType: ContentTypeFilter;
  keyword?: string;
  locationIncludes?: string;
  /** First local calendar day, YYYY-MM-DD, or empty for no lower bound. */
  from: string;
  /** Last local calendar day, YYYY-MM-DD, or empty for no upper bound. */
  to: string;
  /** Only these items, by id, such as those a check found back on Reddit. */
  itemIds?: string[];
}

export interface CleanupJob {
  id: string;
  action: CleanupAction;
  dryRun: boolean;
  archiveFirst: boolean;
  replacementText: string;
  filters: CleanupFilters;
  /** Absent in jobs stored before keep rules: every rule off. */
  keep?: KeepRules;
  /** Absent for as fast as Reddit allows. */
  pace?: Pace;
}

export type Pace = 'gentle';

export interface CleanupPlan {
  job: CleanupJob;
  items: ContentItem[];
  /** About how many calls to Reddit the run makes: its changes and their read-backs. */
  estimatedApiCalls: number;
  warnings: string[];
  /** Matched items the keep rules leave alone, in plan order, each with the first rule that keeps it. */
  kept: KeptItem[];
}

export interface RunLogEntry {
  id: string;
  time: string;
  level: LogLevel;
  message: string;
}

export interface ArchiveRecord {
  id: string;
  item: ContentItem;
  archivedAt: string;
  jobId: string;
  action: CleanupAction;
}

/** A preview changes nothing; apply is the real run. */
export type RunMode = 'preview' | 'apply';

export type RunPhase = 'start' | 'action' | 'archive' | 'skip' | 'kept' | 'finish' | 'pause';

export interface RunProgress {
  completed: number;
  total: number;
  message: string;
  itemId?: string;
  itemType?: ContentType;
  item?: ContentItem;
  phase: RunPhase;
  /** The change under way, on the steps that send one. */
  action?: 'edit' | 'delete';
  /** Set when the item is a vote, save or hide: what it is. */
  trace?: Trace;
  /** This segment's counts so far. */
  summary?: RunSummary;
}

export interface RunSummary {
  jobId: string;
  matched: number;
  archived: number;
  edited: number;
  deleted: number;
  skipped: number;
  /** Items the keep rules left alone: those planned out and those caught at run time. */
  kept: number;
  /** Deletes Reddit accepted but never confirmed: neither deleted nor skipped. */
  unconfirmed: number;
  /** Traces undone, as Reddit showed by a read-back; absent in summaries from before traces. */
  unvoted?: number;
  unsaved?: number;
  unhidden?: number;
  dryRun: boolean;
}

export interface RunCheckpoint {
  archiveRecords: ArchiveRecord[];
  completed: number;
  logs: RunLogEntry[];
  mutatedItems: ContentItem[];
  nextIndex: number;
  /** remoteIds of the deletes sent so far that wait for Reddit's confirmation. */
  pendingDeletes: string[];
  /** remoteIds of the replacements sent so far that wait for Reddit to show them. */
  pendingEdits: string[];
  /** Ids of the trace items whose undoing was sent and waits for Reddit to show it. */
  pendingUndos: string[];
  summary: RunSummary;
  total: number;
}

export interface RunOutcome {
  archiveRecords: ArchiveRecord[];
  logs: RunLogEntry[];
  mutatedItems: ContentItem[];
  paused: boolean;
  /** Why the run paused itself, when nobody asked it to. */
  pauseReason?: string;
  nextIndex: number;
  pendingDeletes: string[];
  pendingEdits: string[];
  pendingUndos: string[];
  summary: RunSummary;
}

export interface PausedRun {
  id: string;
  job: CleanupJob;
  completedItems: ContentItem[];
  remainingItems: ContentItem[];
  archiveRecords: ArchiveRecord[];
  logs: RunLogEntry[];
  mutatedItems: ContentItem[];
  summary: RunSummary;
  total: number;
  activeMs: number;
  startedAt: string;
  pausedAt: string;
  /** Absent in records written before runs had ids of their own. */
  clientRunId?: string;
  /** remoteIds of deletes sent but not yet confirmed; absent in records written before deletes were confirmed later. */
  pendingDeletes?: string[];
  /** remoteIds of replacements sent but not yet seen on Reddit. */
  pendingEdits?: string[];
  /** Ids of trace items whose undoing was sent but is not yet seen on Reddit. */
  pendingUndos?: string[];
}

export interface JobRunRecord {
  archiveRecords: ArchiveRecord[];
  items: ContentItem[];
  job: CleanupJob;
  logs: RunLogEntry[];
  mutatedItems: ContentItem[];
  summary: RunSummary;
  /** Made once per run, so that the history stores a run sent twice only once. */
  clientRunId?: string;
  /** Which share of a run too large for one request this body carries. */
  part?: { index: number; count: number };
}

export const replacesText = (action: CleanupAction): boolean => action === 'edit' || action === 'editDelete';

export interface RateLimitState {
  remaining?: number;
  resetAt?: string;
  note?: string;
}

export interface PaceFigures {
  activeMs: number;
  remaining: number;
  /** Absent until an item has finished after some working time. */
  averageItemMs?: number;
  estimatedRemainingMs?: number;
}

/** What the person keeps out of every cleanup. */
export interface KeepRules {
  /** Item ids the person pinned by hand. */
  pinned: string[];
  /** As typed; text that is not a whole number means off. */
  minScore: string;
  awards: boolean;
  /** Distinguished and stickied items. */
  distinguished: boolean;
  /** One phrase a line. */
  phrases: string;
  /** Names separated by commas or spaces, with or without r/. */
  subreddits: string;
  /** What replaces the account's texts, kept with its rules; absent for the default. */
  replacementText?: string;
  /** The account's pace, kept with its rules; absent for as fast as Reddit allows. */
  pace?: Pace;
}

export type KeepReason =
  | { rule: 'pinned' }
  | { rule: 'score'; score: number; atLeast: number }
  | { rule: 'awards' }
  | { rule: 'distinguished' }
  | { rule: 'stickied' }
  | { rule: 'phrase'; phrase: string }
  | { rule: 'subreddit'; location: string };

export interface KeptItem {
  item: ContentItem;
  reason: KeepReason;
}
