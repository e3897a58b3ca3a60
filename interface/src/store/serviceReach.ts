/** Whether the local service answers at all, and whether it reaches Reddit, as heard from every request the page makes. */
import { signal } from '@preact/signals';
import type { ApiClient } from '../service/api';

export type ServiceReach = ReturnType<typeof createServiceReach>;

export function createServiceReach({ api }: { api: Pick<ApiClient, 'watchAnswers' | 'watchRedditReach'> }) {
  /** True from a request that got no answer until the next one that did. */
  const unanswered = signal(false);
  /** True from a request whose end says Reddit cannot be reached until one that reached it. */
  const redditUnreachable = signal(false);
  const stopWatching = api.watchAnswers((answered) => {
    unanswered.value = !answered;
  });
  const stopWatchingReddit = api.watchRedditReach((reached) => {
    redditUnreachable.value = !reached;
  });
  return {
    unanswered,
    redditUnreachable,
    dispose: () => {
      stopWatching();
      stopWatchingReddit();
    },
  };
}
