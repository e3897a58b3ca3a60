/** Where the run stands, made before the modules that read it so that none reaches up to run control. */
import { computed, signal } from '@preact/signals';
import type { PausedRun } from '../core/types';
import { idleStatus, type RunStatus } from '../words/runStatus';

export type RunState = ReturnType<typeof createRunState>;

export function createRunState() {
  const runStatus = signal<RunStatus>(idleStatus());
  const pausedRun = signal<PausedRun | null>(null);
  return {
    /** Written only by run control. */
    runStatus,
    pausedRun,
    /** The paused run while the page shows it as paused. */
    shownPausedRun: computed(() => (runStatus.value.phase === 'paused' ? pausedRun.value : null)),
  };
}
