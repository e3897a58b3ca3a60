/**
 * The scheduled cleanup that did not run, did not finish or ended with failures: read once at
 * start, shown on Home until the person dismisses it.
 */
import { computed, signal } from '@preact/signals';
import type { ApiClient, ScheduledOutcome } from '../service/api';
import { errorText } from '../service/request';
import { scheduledOutcomeText } from '../words/scheduledCleanup';
import type { ActivityLog } from './activityLog';

interface ScheduledCleanupDeps {
  api: Pick<ApiClient, 'fetchScheduledOutcome' | 'dismissScheduledOutcome'>;
  log: ActivityLog;
}

export type ScheduledCleanup = ReturnType<typeof createScheduledCleanup>;

export function createScheduledCleanup({ api, log }: ScheduledCleanupDeps) {
  const outcome = signal<ScheduledOutcome | null>(null);
  const dismissing = signal(false);

  async function load(): Promise<void> {
    try {
      outcome.value = await api.fetchScheduledOutcome();
    } catch {
      // Nothing to show now; the service keeps it for the next start.
    }
  }

  /** Forgotten by the service first, so a notice that could not be dismissed stays. */
  async function dismiss(): Promise<void> {
    const shown = outcome.value;
    if (!shown || dismissing.value) return;
    dismissing.value = true;
    try {
      await api.dismissScheduledOutcome(shown.at);
      if (outcome.value === shown) outcome.value = null;
    } catch (failure) {
      log.add('error', `The notice of the scheduled cleanup could not be dismissed: ${errorText(failure)}`);
    } finally {
      dismissing.value = false;
    }
  }

  return {
    notice: computed(() => (outcome.value ? scheduledOutcomeText(outcome.value) : null)),
    dismissing,
    load,
    dismiss,
  };
}
