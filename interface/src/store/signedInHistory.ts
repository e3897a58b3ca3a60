/** Loading the signed-in account's history: after a sign-in, and when the connection panel asks. */
import { effect, untracked } from '@preact/signals';
import { sessionName } from '../service/api';
import { errorText } from '../service/request';
import { LOAD_FAILED_TEXT } from '../words/cleanUp';
import type { ActivityLog } from './activityLog';
import type { Connection } from './connection';
import type { ContentLoading } from './contentLoading';

interface SignedInHistoryDeps {
  connection: Connection;
  loading: ContentLoading;
  log: ActivityLog;
}

export type SignedInHistory = ReturnType<typeof createSignedInHistory>;

export function createSignedInHistory({ connection, loading, log }: SignedInHistoryDeps) {
  /** Runs a load under the connection's busy flag; a failure becomes the connection message. */
  async function loadReporting(accountId: string, onFailure: () => void = () => {}): Promise<void> {
    connection.loading.value = true;
    try {
      await loading.loadRedditItems(accountId);
    } catch (failure) {
      onFailure();
      const text = errorText(failure, LOAD_FAILED_TEXT);
      connection.error.value = text;
      log.add('error', text);
    } finally {
      connection.loading.value = false;
    }
  }

  return {
    /** After a sign-in, its history loads. */
    watch(): () => void {
      return effect(() => {
        const signIn = connection.lastSignIn.value;
        if (signIn) untracked(() => void loadReporting(signIn.accountId));
      });
    },
    async refreshConnection(): Promise<void> {
      connection.error.value = null;
      try {
        const session = await connection.checkLocalSession();
        if (session.connected && session.account) {
          connection.localBrowserWaiting.value = false;
          log.add('success', `Detected Reddit sign-in for u/${sessionName(session)}. Loading posts now.`);
          connection.loading.value = true;
          try {
            await loading.loadRedditItems(session.account.id);
          } finally {
            connection.loading.value = false;
          }
          return;
        }
        await connection.refreshReddit(false);
        connection.error.value = session.message || 'Still waiting for Reddit sign-in.';
      } catch (failure) {
        await connection.refreshReddit(false);
        connection.error.value = errorText(failure, 'Unable to refresh Reddit connection.');
      }
    },
    loadConnectedHistory(): Promise<void> {
      connection.error.value = null;
      return loadReporting(connection.redditStatus.value?.account?.id ?? '', () => void connection.refreshReddit(true));
    },
  };
}
