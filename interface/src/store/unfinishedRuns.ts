/**
 * Runs that ended without recording themselves (a signal, a crash, a power cut), recorded at
 * start as runs that did not finish: one notice on Home for each, until the person dismisses it.
 */
import { signal } from '@preact/signals';
import type { ApiClient } from '../service/api';
import { unfinishedRunText } from '../words/unfinishedRuns';
import type { ActivityLog } from './activityLog';

interface UnfinishedRunsDeps {
  api: Pick<ApiClient, 'recordUnfinishedRuns'>;
  log: ActivityLog;
}

export interface UnfinishedRunNotice {
  id: string;
  text: string;
}

export function createUnfinishedRuns({ api, log }: UnfinishedRunsDeps) {
  const notices = signal<UnfinishedRunNotice[]>([]);

  return {
    notices,
    /**
     * Records those the window does not hold as its own; true when any was recorded. A scheduled
     * run has its own notice already.
     */
    async record(held: readonly string[]): Promise<boolean> {
      try {
        const runs = await api.recordUnfinishedRuns('window', held);
        const known = new Set(notices.value.map((notice) => notice.id));
        const shown = runs
          .filter((run) => run.origin !== 'scheduled' && !known.has(run.clientRunId))
          .map((run) => ({ id: run.clientRunId, text: unfinishedRunText(run.changed) }));
        for (const notice of shown) log.add('warning', notice.text);
        notices.value = [...notices.value, ...shown];
        return runs.length > 0;
      } catch {
        // The service keeps them for the next start.
        return false;
      }
    },
    dismiss(id: string): void {
      notices.value = notices.value.filter((notice) => notice.id !== id);
    },
  };
}
