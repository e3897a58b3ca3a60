/** Entries the page writes into its own activity log and diagnostics list. */
import { clockTime } from './dates';
import type { Clock } from './environment';
import type { LogLevel, RunLogEntry } from './types';

export const MANUAL_LOG_PREFIX = 'manual-log';

export interface DiagnosticEntry {
  id: string;
  time: string;
  level: 'info' | 'error';
  title: string;
  detail: string;
}

export interface EntrySources {
  clock: Clock;
  random: () => number;
}

function entryId(prefix: string, { clock, random }: EntrySources): string {
  const hex = Math.floor(random() * 0x100000000).toString(16);
  return `${prefix}-${clock.now()}-${hex}`;
}

export function manualLogEntry(level: LogLevel, message: string, sources: EntrySources): RunLogEntry {
  return {
    id: entryId(MANUAL_LOG_PREFIX, sources),
    time: clockTime(new Date(sources.clock.now())),
    level,
    message,
  };
}

export function diagnosticEntry(
  level: DiagnosticEntry['level'],
  title: string,
  detail: unknown,
  sources: EntrySources,
): DiagnosticEntry {
  return {
    id: entryId('diagnostic', sources),
    time: clockTime(new Date(sources.clock.now())),
    level,
    title,
    detail: typeof detail === 'string' ? detail : JSON.stringify(detail, null, 2),
  };
}
