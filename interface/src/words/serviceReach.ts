/** What the page says while the local service gives no answer, in place of what it cannot know. */

export const SERVICE_NOT_ANSWERING_TEXT =
  "Veldane's background service is not answering, so nothing can be loaded or changed right now. It restarts by itself; if this stays, restart Veldane.";

/** Shown where the account would be named: without the service, no account is known, which is not "none". */
export const ACCOUNT_NOT_LOADED_LABEL = 'Account not loaded';
export const PREVIEW_WAITS_FOR_SERVICE_TEXT = 'Veldane can preview once its background service answers.';
export const ITEMS_WAIT_FOR_SERVICE_TEXT = 'Items load once Veldane\'s background service answers.';
/** Beside the account while the service answers but cannot reach Reddit. */
export const REDDIT_UNREACHABLE_NOTE = 'Veldane cannot reach Reddit right now.';
export const NOT_UPDATED_MARK = '(not updated)';

/** A summary sentence marked as what was last shown, not what is now. */
export function markedNotUpdated(sentence: string, outOfDate: boolean): string {
  return outOfDate ? `${sentence.replace(/\.$/, '')} ${NOT_UPDATED_MARK}.` : sentence;
}
