import type { ServiceConnector } from '../src/core/connector';
import type { Clock } from '../src/core/environment';
import { createDefaultJob } from '../src/core/planning';
import { systemClock } from '../src/store/appEnvironment';
import type { CleanupFilters, CleanupJob, ContentItem, PausedRun, ServiceAccount } from '../src/core/types';

export const ACCOUNT = 'reddit-live:u/alice';

/** An ISO time for a local wall-clock moment, so cases read the same in every time zone. */
export function localIso(day: string, time = '12:00:00.000'): string {
  const [year, month, date] = day.split('-').map(Number) as [number, number, number];
  const [hours, minutes, seconds] = time.split(':').map(Number) as [number, number, number];
  const whole = Math.floor(seconds);
  return new Date(year, month - 1, date, hours, minutes, whole, Math.round((seconds - whole) * 1000)).toISOString();
}

let counter = 0;

export function item(overrides: Partial<ContentItem> = {}): ContentItem {
  counter += 1;
  return {
    id: `item-${counter}`,
    service: 'reddit',
    type: 'comment',
    remoteId: `t1_${counter}`,
    accountId: ACCOUNT,
    body: 'an ordinary comment',
    location: 'r/typescript',
    createdAt: localIso('2024-05-10'),
    ...overrides,
  };
}

export function filters(overrides: Partial<CleanupFilters> = {}): CleanupFilters {
  return { service: 'reddit', accountId: ACCOUNT, contentType: 'all', from: '', to: '', ...overrides };
}

export function job(overrides: Partial<Omit<CleanupJob, 'filters'>> & { filters?: Partial<CleanupFilters> } = {}): CleanupJob {
  const { filters: filterOverrides, ...rest } = overrides;
  return { ...createDefaultJob(systemClock), ...rest, filters: filters(filterOverrides) };
}

export function fixedClock(time: number | Date): Clock {
  const ms = typeof time === 'number' ? time : time.getTime();
  return { now: () => ms };
}

export function account(overrides: Partial<ServiceAccount> = {}): ServiceAccount {
  return {
    id: ACCOUNT,
    service: 'reddit',
    username: 'alice',
    displayName: 'alice',
    status: 'connected',
    archivedCount: 0,
    deletedCount: 0,
    ...overrides,
  };
}

/** A run paused after `done`, with `left` still to go, as the paused-run record stores it. */
export function pausedRun(runJob: CleanupJob, done: ContentItem[], left: ContentItem[]): PausedRun {
  return {
    id: `paused-${runJob.id}`,
    job: runJob,
    completedItems: done,
    remainingItems: left,
    archiveRecords: [],
    logs: [],
    mutatedItems: [],
    summary: { jobId: runJob.id, matched: done.length, archived: 0, edited: 0, deleted: done.length, skipped: 0, kept: 0, unconfirmed: 0, dryRun: runJob.dryRun },
    total: done.length + left.length,
    activeMs: 4_000,
    startedAt: '2025-03-10T11:00:00.000Z',
    pausedAt: '2025-03-10T11:01:00.000Z',
  };
}

/** What a scripted connector has besides the changes it scripts: a Reddit that lists nothing. */
export function connectorBase(): Pick<ServiceConnector, 'id' | 'label' | 'capabilities' | 'listAccounts' | 'listItems' | 'getRateLimitState'> {
  return {
    id: 'reddit',
    label: 'Reddit',
    capabilities: { canArchive: true, canEdit: true, canDelete: true, canSchedule: true, supportsOfficialApi: true, needsBrowserAutomation: false },
    listAccounts: async () => [],
    listItems: async () => [],
    getRateLimitState: async () => ({}),
  };
}
