// The signed-in Reddit account as the interface shows it, with its counts from the history.
import { liveAccountId } from '../contract.mjs';

/**
 * @param {import('./reddit-session.mjs').RedditSession} session
 * @param {import('./history.mjs').History} history
 */
export function createAccountView(session, history) {
  return {
    /** The live account, or null when nobody is signed in. */
    current() {
      const username = session.username();
      if (!username) return null;
      const id = liveAccountId(username);
      const { archivedCount, deletedCount, lastRunAt } = history.forAccount(id);
      const note = session.note();
      return {
        id,
        service: 'reddit',
        username,
        displayName: `u/${username}`,
        status: 'connected',
        archivedCount,
        deletedCount,
        ...(lastRunAt ? { lastRunAt } : {}),
        ...(note ? { note } : {}),
      };
    },
  };
}

/** @typedef {ReturnType<typeof createAccountView>} AccountView */
