/** The cleanup job the command's options describe, as the Clean Up view would set it. */
import { localDay, toDateKey } from '../src/core/dates';
import type { Clock } from '../src/core/environment';
import { createDefaultJob } from '../src/core/planning';
import type { CleanupJob } from '../src/core/types';
import type { CleanupOptions } from './options';

/**
 * The last local day an `--older-than` cleanup covers: DAYS + 1 days before today, so that
 * the DAYS days before today stay whole.
 */
export function lastDayOlderThan(days: number, clock: Clock): string {
  const today = new Date(clock.now());
  return toDateKey(localDay(today.getFullYear(), today.getMonth() + 1, today.getDate() - days - 1));
}

export function jobFromOptions(options: CleanupOptions, accountId: string, clock: Clock): CleanupJob {
  const base = createDefaultJob(clock);
  const { from, to } =
    options.olderThanDays === undefined ? options : { from: '', to: lastDayOlderThan(options.olderThanDays, clock) };
  return {
    ...base,
    action: options.action,
    dryRun: !options.apply,
    archiveFirst: options.copyFirst,
    replacementText: options.replacement ?? base.replacementText,
    filters: {
      service: 'reddit',
      accountId,
      contentType: options.contentType,
      from,
      to,
      ...(options.keyword && { keyword: options.keyword }),
      ...(options.locationIncludes && { locationIncludes: options.locationIncludes }),
    },
  };
}
