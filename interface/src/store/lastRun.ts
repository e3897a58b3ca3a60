/**
 * The last real run's closing line, kept under the Run button once the run's own status has given
 * way, until the next run starts; and the links to the archives that may keep what it removed.
 */
import { computed, signal } from '@preact/signals';
import type { ApiClient } from '../service/api';
import { errorText } from '../service/request';
import { lastRunText, linkFailureText } from '../words/lastRun';
import type { ActivityLog } from './activityLog';

interface LastRunDeps {
  api: ApiClient;
  log: ActivityLog;
}

interface Ended {
  line: string;
  confirmedChanges: number;
}

export type LastRun = ReturnType<typeof createLastRun>;

export function createLastRun({ api, log }: LastRunDeps) {
  const ended = signal<Ended | null>(null);
  const linkFailure = signal<string | null>(null);

  return {
    text: computed(() => (ended.value ? lastRunText(ended.value.line) : null)),
    archivesShown: computed(() => (ended.value?.confirmedChanges ?? 0) > 0),
    linkFailure,
    started(): void {
      ended.value = null;
      linkFailure.value = null;
    },
    /** Returns how to correct the line once more is known of the run, unless another run has started meanwhile. */
    ended(line: string, confirmedChanges: number): (line: string, confirmedChanges: number) => void {
      const shown: Ended = { line, confirmedChanges };
      ended.value = shown;
      return (later, confirmedLater) => {
        if (ended.value === shown) ended.value = { line: later, confirmedChanges: confirmedLater };
      };
    },
    async openLink(link: { label: string; url: string }): Promise<void> {
      linkFailure.value = null;
      try {
        await api.openExternalLink(link.url);
      } catch (failure) {
        const text = linkFailureText(link.label, errorText(failure));
        linkFailure.value = text;
        log.add('error', text);
      }
    },
  };
}
