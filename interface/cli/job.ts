/** The cleanup job the command's options describe, as the Clean Up view would set it. */
import { lastDayOlderThan } from '../src/core/dates';
import type { Clock } from '../src/core/environment';
import { createDefaultJob } from '../src/core/planning';
import type { CleanupJob } from '../src/core/types';
import type { CleanupOptions } from './options';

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
    ...(options.pace && { pace: options.pace }),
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
