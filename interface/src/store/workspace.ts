/** The job being edited, the items loaded for it, and the plan rebuilt whenever either changes. */
import { computed, signal } from '@preact/signals';
import type { Clock } from '../core/environment';
import { buildCleanupPlan, createDefaultJob, makePlanKey } from '../core/planning';
import type { CleanupJob, ContentItem } from '../core/types';

export type Workspace = ReturnType<typeof createWorkspace>;

export function createWorkspace(clock: Clock) {
  const job = signal<CleanupJob>(createDefaultJob(clock));
  const items = signal<ContentItem[]>([]);
  /** Accounts whose history has been loaded into items, even when it held nothing. */
  const loadedAccountIds = signal<ReadonlySet<string>>(new Set());
  const plan = computed(() => buildCleanupPlan(job.value, items.value));
  const planKey = computed(() => makePlanKey(plan.value.job, plan.value.items));

  return {
    job,
    items,
    loadedAccountIds,
    plan,
    planKey,
    /** Every field edit replaces the whole job, so the plan follows each keystroke. */
    setJob(next: CleanupJob): void {
      job.value = next;
    },
    updateFilters(change: Partial<CleanupJob['filters']>): void {
      job.value = { ...job.value, filters: { ...job.value.filters, ...change } };
    },
    resetJob(): void {
      job.value = createDefaultJob(clock);
    },
  };
}
