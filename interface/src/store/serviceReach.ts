/** Whether the local service answers at all, as heard from every request the page makes. */
import { signal } from '@preact/signals';
import type { ApiClient } from '../service/api';

export type ServiceReach = ReturnType<typeof createServiceReach>;

export function createServiceReach({ api }: { api: Pick<ApiClient, 'watchAnswers'> }) {
  /** True from a request that got no answer until the next one that did. */
  const unanswered = signal(false);
  const stopWatching = api.watchAnswers((answered) => {
    unanswered.value = !answered;
  });
  return { unanswered, dispose: stopWatching };
}
