/** Checks of what the paused run reads back from storage, which may be damaged or older. */
import type { ArchiveRecord, ContentItem, PausedRun, RunLogEntry, RunSummary } from '../core/types';

// Only this page writes these, always whole; anything less is damage, not an older format.
type Check = (value: unknown) => boolean;

export const isText: Check = (value) => typeof value === 'string';
export const isNumber: Check = (value) => typeof value === 'number' && Number.isFinite(value);
const isBoolean: Check = (value) => typeof value === 'boolean';
const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const oneOf =
  (...allowed: string[]): Check =>
  (value) =>
    allowed.includes(value as string);
export const listOf =
  (entry: Check): Check =>
  (value) =>
    Array.isArray(value) && value.every(entry);
export const shaped =
  (fields: Record<string, Check>, optional: Record<string, Check> = {}): Check =>
  (value) =>
    isRecord(value) &&
    Object.entries(fields).every(([name, check]) => check(value[name])) &&
    Object.entries(optional).every(([name, check]) => value[name] === undefined || check(value[name]));

const isItem = shaped({
  id: isText,
  service: oneOf('reddit', 'discord'),
  type: oneOf('post', 'comment', 'message'),
  remoteId: isText,
  accountId: isText,
  body: isText,
  location: isText,
  createdAt: isText,
});

const isJob = shaped({
  id: (value) => isText(value) && value !== '',
  action: oneOf('archive', 'edit', 'delete', 'editDelete'),
  dryRun: isBoolean,
  archiveFirst: isBoolean,
  replacementText: isText,
  filters: shaped(
    {
      service: oneOf('reddit', 'discord'),
      accountId: isText,
      contentType: oneOf('all', 'post', 'comment', 'message', 'upvoted', 'downvoted', 'saved', 'hidden', 'traces', 'everything'),
      from: isText,
      to: isText,
    },
    { keyword: isText, locationIncludes: isText, itemIds: listOf(isText) },
  ),
}, {
  keep: shaped({ pinned: listOf(isText), minScore: isText, awards: isBoolean, distinguished: isBoolean, phrases: isText, subreddits: isText }),
});

const isArchiveRecordShape = shaped({ id: isText, item: isItem, archivedAt: isText, jobId: isText, action: isText });
const isLogEntryShape = shaped({ id: isText, time: isText, level: isText, message: isText });

const isSummaryShape = shaped(
  {
    jobId: isText,
    matched: isNumber,
    archived: isNumber,
    edited: isNumber,
    deleted: isNumber,
    skipped: isNumber,
    dryRun: isBoolean,
  },
  { unconfirmed: isNumber, kept: isNumber, unvoted: isNumber, unsaved: isNumber, unhidden: isNumber },
);

const isPausedRunShape = shaped(
  {
    id: isText,
    job: isJob,
    completedItems: listOf(isItem),
    remainingItems: listOf(isItem),
    archiveRecords: listOf(isArchiveRecordShape),
    logs: listOf(isLogEntryShape),
    mutatedItems: listOf(isItem),
    summary: isSummaryShape,
    total: isNumber,
    activeMs: isNumber,
    startedAt: isText,
    pausedAt: isText,
  },
  { pendingDeletes: listOf(isText), pendingEdits: listOf(isText), pendingUndos: listOf(isText) },
);

export const isPausedRun = (value: unknown): value is PausedRun => isPausedRunShape(value);
export const isContentItem = (value: unknown): value is ContentItem => isItem(value);
export const isArchiveRecord = (value: unknown): value is ArchiveRecord => isArchiveRecordShape(value);
export const isLogEntry = (value: unknown): value is RunLogEntry => isLogEntryShape(value);
export const isSummary = (value: unknown): value is RunSummary => isSummaryShape(value);
