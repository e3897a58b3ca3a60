/** The runs sent to the local history, its log, and word of when its saved copies changed. */
import { batch, computed, signal } from '@preact/signals';
import type { ApiClient } from '../service/api';
import type { KeyValueStorage } from '../core/environment';
import { loadJobLogs, recordJobRun, type RefusedCopy } from '../service/history';
import type { ArchiveRecord, JobRunRecord, RunLogEntry } from '../core/types';
import { readUnrecordedRuns, sameRun, writeUnrecordedRuns, type UnrecordedRun } from '../service/unrecordedRuns';
import type { ActivityLog } from './activityLog';
import type { ServiceReach } from './serviceReach';

interface HistoryDeps {
  api: ApiClient;
  storage: () => KeyValueStorage;
  log: ActivityLog;
  reach: ServiceReach;
}

/** How recording one run ended; the run counts as done either way. */
export type RecordingOutcome = { ok: true } | { ok: false; notice: string };

export type LocalHistory = ReturnType<typeof createLocalHistory>;

export function createLocalHistory({ api, storage, log, reach }: HistoryDeps) {
  /**
   * Goes up whenever the history may hold other saved copies than before; the copies themselves
   * are the Saved Copies page's to ask for, a page at a time.
   */
  const copiesChanged = signal(0);
  /** The last load failed, so what is shown is what an earlier one brought, if any. */
  const loadFailed = signal(false);

  function keepUnrecorded(run: UnrecordedRun): string | null {
    const others = readUnrecordedRuns(storage).filter((kept) => !sameRun(kept.record, run.record));
    const written = writeUnrecordedRuns([...others, run], storage);
    return written.ok ? null : written.error;
  }

  function forgetUnrecorded(record: JobRunRecord): void {
    const runs = readUnrecordedRuns(storage);
    const rest = runs.filter((kept) => !sameRun(kept.record, record));
    if (rest.length !== runs.length) writeUnrecordedRuns(rest, storage);
  }

  /** The history now holds the run: its answer is what the page shows, with a line for each copy it refused. */
  function takeRecorded(record: JobRunRecord, recorded: { logs: RunLogEntry[]; refusedCopies: RefusedCopy[] }): void {
    forgetUnrecorded(record);
    batch(() => {
      copiesChanged.value++;
      log.mergeJobLogs(recorded.logs);
      for (const refused of recorded.refusedCopies) log.add('warning', `A saved copy was too large to keep: ${refused.id}.`);
    });
  }

  async function send(record: JobRunRecord): Promise<RecordingOutcome> {
    const result = await recordJobRun(api, record);
    if (result.ok) {
      takeRecorded(record, result);
      return { ok: true };
    }
    log.add('warning', `Cleanup finished, but local history was not saved: ${result.error}`);
    const storageError = keepUnrecorded({ record, error: result.error, passing: result.passing });
    const kept = storageError
      ? ` Veldane could not keep the run on this computer either: ${storageError}`
      : result.passing
        ? ' Veldane kept the run and will save it at the next start.'
        : ' Veldane kept the run on this computer.';
    return { ok: false, notice: `Local history was not saved: ${result.error}${kept}` };
  }

  return {
    copiesChanged,
    loadFailed,
    /** What is shown may not be what the history holds now. */
    outOfDate: computed(() => loadFailed.value || reach.unanswered.value),
    record: send,
    addRunCopies(copies: readonly ArchiveRecord[]): void {
      if (copies.length > 0) copiesChanged.value++;
    },
    /** A failed load leaves the page as it was, marked as out of date. */
    async load(): Promise<void> {
      const logs = await loadJobLogs(api);
      loadFailed.value = !logs;
      if (!logs) return;
      batch(() => {
        copiesChanged.value++;
        if (logs.length > 0) log.mergeJobLogs(logs);
      });
    },
    /** The runs kept on this computer to be sent again, which stay the window's own. */
    unrecordedRunIds: (): string[] => readUnrecordedRuns(storage).flatMap((run) => (run.record.clientRunId ? [run.record.clientRunId] : [])),
    /** Sends again the runs whose recording failed in a way that may pass. */
    async resendUnrecorded(): Promise<void> {
      for (const run of readUnrecordedRuns(storage)) {
        if (!run.passing) continue;
        const result = await recordJobRun(api, run.record);
        if (result.ok) {
          takeRecorded(run.record, result);
        } else {
          keepUnrecorded({ record: run.record, error: result.error, passing: result.passing });
        }
      }
    },
  };
}
