// Putting replaced text back: the saved copy's text, as the person wrote it, over the
// replacement Veldane wrote, only while Reddit still shows that replacement; sent, proven and
// recorded as every edit is. The text always comes from the history, never from the request.
import { decodeHTML } from 'entities';
import { accountKey, liveAccountId } from '../../contract.mjs';
import { textHash } from '../change-record.mjs';
import { HttpError } from '../http-kit.mjs';
import { budgetFrom } from '../outbound.mjs';
import { createRedditAccount, textOf, thingState } from '../reddit-account.mjs';
import { thingIdFrom } from '../reddit-listing.mjs';
import { NOT_AUTHOR } from '../reddit-refusals.mjs';

export const NO_COPY = 'Veldane has no saved copy of this item, so it cannot put its text back.';
export const DELETED = 'This item is deleted on Reddit, so its text cannot be put back.';
export const OTHER_TEXT_NOW = 'Reddit shows other text on this item now, so Veldane did not overwrite it.';
export const PUT_BACK = 'The original text is back on Reddit.';
export const CONFIRMING = 'Reddit took the original text back; Veldane is still confirming it. Check Reddit again later.';
// Read-backs within the page's wait for the answer.
const READ_BACKS = 4;
const READ_BACK_PAUSE_MS = 1500;

/**
 * @typedef {object} RestoreDeps
 * @property {import('../reddit-session.mjs').RedditSession} session
 * @property {import('../reddit-api.mjs').RedditApi} api
 * @property {import('../change-record.mjs').ChangeRecord} record
 * @property {import('../change-confirmations.mjs').ChangeConfirmations} confirmations
 * @property {import('../saved-copies.mjs').SavedCopies} copies
 * @property {import('../history.mjs').History} history
 * @property {() => number} [now]
 * @property {(ms: number) => Promise<void>} [sleep]
 */

/** @param {RestoreDeps} deps */
export function restoreRoutes({ session, api, record, confirmations, copies, history, now = Date.now, sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms)) }) {
  const reddit = createRedditAccount({ api, now });

  /**
   * The newest copy that holds the text Veldane replaced, with Veldane's edit of the item: a
   * later run may have saved a copy of the replacement itself.
   * @param {string} username @param {string} thingId
   */
  function originalOf(username, thingId) {
    const edit = record.editOf(username, thingId);
    if (!edit?.textHash) return null;
    const copy = copies.ofItem(accountKey(username), thingId)
      .find((candidate) => textHash(decodeHTML(String(candidate.item.body ?? ''))) !== edit.textHash);
    return copy ? { copy, replacementHash: edit.textHash, text: decodeHTML(String(copy.item.body ?? '')) } : null;
  }

  /**
   * Reads the put-back back until Reddit shows it, or a read-back settles it otherwise.
   * @param {string} thingId @param {import('../outbound.mjs').Budget} budget
   */
  async function proven(thingId, budget) {
    for (let attempt = 0; attempt < READ_BACKS; attempt += 1) {
      if (attempt > 0) await sleep(READ_BACK_PAUSE_MS);
      const { confirmed, failed } = await confirmations.check('edit', [thingId], budget);
      if (confirmed.length > 0) return true;
      if (failed.length > 0) throw new HttpError(502, failed[0].message, 'unconfirmed');
    }
    return false;
  }

  /**
   * The put-back in the history as a run of its own, so it shows and is checked again as any edit.
   * @param {string} username @param {Record<string, unknown>} item @param {string} text
   */
  function recordPutBack(username, item, text) {
    const accountId = liveAccountId(username);
    const thingId = String(item.remoteId);
    const at = new Date(now());
    const time = `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
    history.recordRun(/** @type {import('../run-record.mjs').JobRunRecord} */ ({
      archiveRecords: [],
      items: [item],
      job: { id: 'job-local-001', action: 'edit', dryRun: false, archiveFirst: false, replacementText: text, filters: { service: 'reddit', accountId } },
      logs: [{ id: `put-back-${thingId}-${at.getTime()}`, time, level: 'success', message: `Put the original text back on ${thingId}.` }],
      mutatedItems: [{ ...item, body: text, displayBody: text, edited: true }],
      summary: { jobId: 'job-local-001', matched: 1, archived: 0, edited: 1, deleted: 0, skipped: 0, dryRun: false },
    }));
  }

  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/reddit/restore': async ({ body }) => {
      const thingId = thingIdFrom(body.thingId);
      const username = session.requireSignIn();
      const original = originalOf(username, thingId);
      if (!original) throw new HttpError(404, NO_COPY);
      const budget = budgetFrom(now());
      const thing = (await api.lookUp([thingId], budget)).get(thingId)?.data;
      const state = thingState(thing, username);
      if (state === 'missing' || state === 'gone') throw new HttpError(409, DELETED, 'refused');
      if (state === 'not-author') throw new HttpError(403, NOT_AUTHOR);
      const shown = textOf(/** @type {Record<string, any>} */ (thing));
      if (textHash(decodeHTML(shown)) !== original.replacementHash) throw new HttpError(409, OTHER_TEXT_NOW, 'refused');
      const recorded = record.recordEdit(username, thingId, original.text, shown);
      await reddit.edit(username, thingId, original.text, budget);
      confirmations.add('edit', thingId, recorded);
      const verified = await proven(thingId, budget);
      try {
        recordPutBack(username, original.copy.item, original.text);
      } catch (error) {
        // The text is back on Reddit all the same; only its line in the history is missing.
        console.error(`Veldane could not record putting the text of ${thingId} back: ${error instanceof Error ? error.message : error}`);
      }
      return { ok: true, thingId, verified, message: verified ? PUT_BACK : CONFIRMING };
    },
  };
}
