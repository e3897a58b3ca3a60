/** The Reddit app form: the client id being typed, saving or removing it, copying the redirect address. */
import { batch, computed, signal } from '@preact/signals';
import { cleanClientId } from '../core/contract';
import type { ApiClient, RedditConfig } from '../service/api';
import type { Desktop } from '../service/desktop';
import { errorText } from '../service/request';
import { APP_REMOVED_TEXT, APP_SAVED_TEXT, appFormTexts, clientIdProblem, sampleNotice } from '../words/redditApp';
import type { ActivityLog } from './activityLog';
import type { PageEffects } from './appEnvironment';
import type { Connection } from './connection';
import type { TimerSet } from './timerSet';

export const COPIED_FOR_MS = 2_000;

interface RedditAppDeps {
  api: ApiClient;
  timers: TimerSet;
  log: ActivityLog;
  page: Pick<PageEffects, 'copyText'>;
  desktop: Pick<Desktop, 'otherReddit'>;
  connection: Connection;
}

export type RedditAppForm = ReturnType<typeof createRedditAppForm>;

export function createRedditAppForm({ api, timers, log, page, desktop, connection }: RedditAppDeps) {
  const state = {
    /** The form was opened with "Change Reddit app". */
    changing: signal(false),
    draft: signal(''),
    /** The sentence under the field, once Save found the id wrong; typing clears it. */
    problem: signal<string | null>(null),
    copied: signal(false),
    saving: signal(false),
    /** What the last save or removal did, said until the form is used again. */
    outcome: signal<string | null>(null),
  };
  let stopCopied = () => {};

  /** A new app has signed the old sign-in out at the service; the page forgets it too. */
  function applyConfig(config: RedditConfig, line: string, outcome: string): void {
    const before = connection.redditConfig.value?.clientId;
    batch(() => {
      state.outcome.value = outcome;
      connection.redditConfig.value = config;
      connection.error.value = null;
      state.changing.value = false;
      state.draft.value = config.clientId ?? '';
      state.problem.value = null;
      if (config.clientId !== before) connection.forgetSignIn();
    });
    log.add('success', line);
    void connection.refreshReddit(true);
  }

  async function change(request: () => Promise<RedditConfig>, line: string, outcome: string, fallback: string): Promise<void> {
    state.saving.value = true;
    state.outcome.value = null;
    try {
      applyConfig(await request(), line, outcome);
    } catch (failure) {
      const text = errorText(failure, fallback);
      state.problem.value = text;
      log.add('error', text);
    } finally {
      state.saving.value = false;
    }
  }

  return {
    ...state,
    texts: computed(() =>
      appFormTexts({
        config: connection.redditConfig.value,
        changing: state.changing.value,
        copied: state.copied.value,
        saving: state.saving.value,
      }),
    ),
    /** The notice that Veldane talks to the sample Reddit, not reddit.com. */
    sampleNotice: computed(() => sampleNotice(connection.redditConfig.value, desktop.otherReddit)),
    open(): void {
      batch(() => {
        state.outcome.value = null;
        state.changing.value = true;
        state.draft.value = connection.redditConfig.value?.clientId ?? '';
        state.problem.value = null;
      });
    },
    cancel(): void {
      state.changing.value = false;
      state.problem.value = null;
    },
    type(text: string): void {
      batch(() => {
        state.outcome.value = null;
        state.draft.value = text;
        state.problem.value = null;
      });
    },
    save(): Promise<void> {
      const problem = clientIdProblem(state.draft.value);
      if (problem) {
        state.problem.value = problem;
        return Promise.resolve();
      }
      const clientId = cleanClientId(state.draft.value);
      return change(() => api.saveRedditApp(clientId), 'Saved the Reddit app.', APP_SAVED_TEXT, 'Unable to save the Reddit app.');
    },
    remove(): Promise<void> {
      return change(() => api.removeRedditApp(), 'Removed the Reddit app.', APP_REMOVED_TEXT, 'Unable to remove the Reddit app.');
    },
    async copyRedirectUri(): Promise<void> {
      const address = connection.redditConfig.value?.redirectUri;
      if (!address) return;
      try {
        await page.copyText(address);
      } catch {
        // No clipboard to write to: the address stays in its field to copy by hand.
        return;
      }
      stopCopied();
      state.copied.value = true;
      stopCopied = timers.after(COPIED_FOR_MS, () => (state.copied.value = false));
    },
  };
}
