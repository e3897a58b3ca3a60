/** The activity log and the diagnostics list: kept in memory, newest first, shown by no view. */
import { signal } from '@preact/signals';
import { diagnosticEntry, manualLogEntry, type DiagnosticEntry, type EntrySources } from '../core/activity';
import { mergeJobLogs } from '../service/history';
import type { LogLevel, RunLogEntry } from '../core/types';

export type ActivityLog = ReturnType<typeof createActivityLog>;

export function createActivityLog(sources: EntrySources) {
  const logs = signal<RunLogEntry[]>([]);
  const diagnostics = signal<DiagnosticEntry[]>([]);
  return {
    logs,
    diagnostics,
    add(level: LogLevel, message: string): void {
      logs.value = [manualLogEntry(level, message, sources), ...logs.value];
    },
    /** A run's own lines arrive oldest first; the log stays newest first. */
    addRunLines(lines: readonly RunLogEntry[]): void {
      logs.value = [...[...lines].reverse(), ...logs.value];
    },
    mergeJobLogs(received: readonly RunLogEntry[]): void {
      logs.value = mergeJobLogs(received, logs.value);
    },
    addDiagnostic(level: DiagnosticEntry['level'], title: string, detail: unknown): void {
      diagnostics.value = [diagnosticEntry(level, title, detail, sources), ...diagnostics.value];
    },
  };
}
