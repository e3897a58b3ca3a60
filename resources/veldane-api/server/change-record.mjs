// Every delete and edit Veldane sends to Reddit, written to the history database before it is
// sent: what may be deleted once more, and what an edit's read-back compares against, must
// survive a restart, and only changes on this record are ever repeated. Kept for 30 days, or
// as long as a saved copy of the item is kept: putting its text back needs the edit's hash.
import { createHash } from 'node:crypto';
import { decodeHTML } from 'entities';
import { accountKey } from '../contract.mjs';
import { HttpError } from './http-kit.mjs';

export const KEEP_DAYS = 30;

/** The history's schema step for this module: a delete sent once more stays known as such. */
export const DELETED_AGAIN_MIGRATION = 'ALTER TABLE reddit_changes ADD COLUMN deleted_again INTEGER NOT NULL DEFAULT 0;';
const DAY_MS = 86_400_000;

/**
 * @typedef {'delete' | 'edit' | import('../contract.mjs').TraceChange} ChangeKind
 * @typedef {{ textHash: string | null, oldTextHash: string | null }} RecordedChange
 * @typedef {RecordedChange & { deletedAgain: boolean }} ChangeOnRecord
 */

/** @type {Record<ChangeKind, string>} */
const NOT_SENT = {
  delete: 'The disk is full, so Veldane could not record the delete and did not send it.',
  edit: 'The disk is full, so Veldane could not record the edit and did not send it.',
  unvote: 'The disk is full, so Veldane could not record the vote\'s removal and did not send it.',
  unsave: 'The disk is full, so Veldane could not record the unsave and did not send it.',
  unhide: 'The disk is full, so Veldane could not record the unhide and did not send it.',
};

/**
 * How the record keeps a text: hashed, so it holds nothing of what was removed.
 * @param {string} text as a person reads it (Reddit's stored form decoded)
 */
export function textHash(text) {
  return createHash('sha256').update(text).digest('hex');
}

/**
 * @param {import('better-sqlite3').Database} db the history database
 * @param {{ now?: () => number, checkWritable?: () => void, openRuns?: import('./open-runs.mjs').OpenRuns }} [options]
 *   checkWritable throws the history's refusal while it may not be written (a removed file, a
 *   read-only start); openRuns keeps each change of a run, with its copy, in the same transaction
 */
export function createChangeRecord(db, { now = Date.now, checkWritable = () => {}, openRuns } = {}) {
  const upsert = db.prepare(`INSERT INTO reddit_changes (account_key, thing_id, action, text_hash, old_text_hash, recorded_at)
    VALUES (@account, @thingId, @action, @textHash, @oldTextHash, @recordedAt)
    ON CONFLICT (account_key, thing_id, action) DO UPDATE SET text_hash = excluded.text_hash,
      old_text_hash = excluded.old_text_hash, recorded_at = excluded.recorded_at, deleted_again = 0`);
  const markDeletedAgain = db.prepare(`UPDATE reddit_changes SET deleted_again = 1
    WHERE account_key = ? AND thing_id = ? AND action = 'delete'`);
  const dropOld = db.prepare(`DELETE FROM reddit_changes WHERE recorded_at < ? AND NOT EXISTS (
      SELECT 1 FROM archive_records WHERE archive_records.account_key = reddit_changes.account_key
        AND json_extract(archive_records.record, '$.item.remoteId') = reddit_changes.thing_id)`);
  const find = db.prepare(`SELECT text_hash AS textHash, old_text_hash AS oldTextHash, deleted_again AS deletedAgain FROM reddit_changes
    WHERE account_key = ? AND thing_id = ? AND action = ? AND recorded_at >= ?`);
  const anyAge = db.prepare(`SELECT text_hash AS textHash, old_text_hash AS oldTextHash FROM reddit_changes
    WHERE account_key = ? AND thing_id = ? AND action = 'edit'`);

  const cutoff = () => new Date(now() - KEEP_DAYS * DAY_MS).toISOString();

  /**
   * @param {ChangeKind} action
   * @param {{ username: string, thingId: string, text?: string, oldText?: string }} change
   * @param {import('./open-runs.mjs').RunOfChange | null} [of] the run the change belongs to
   * @returns {RecordedChange}
   */
  function write(action, { username, thingId, text, oldText }, of = null) {
    const hashes = {
      textHash: text === undefined ? null : textHash(text),
      oldTextHash: oldText === undefined ? null : textHash(decodeHTML(oldText)),
    };
    checkWritable();
    try {
      db.transaction(() => {
        dropOld.run(cutoff());
        upsert.run({ account: accountKey(username), thingId, action, ...hashes, recordedAt: new Date(now()).toISOString() });
        if (of) openRuns?.note(of, { thingId, action, ...(text !== undefined && { text }) });
      })();
      return hashes;
    } catch (error) {
      if (/** @type {{ code?: unknown }} */ (error)?.code === 'SQLITE_FULL') throw new HttpError(507, NOT_SENT[action], 'disk_full');
      throw error;
    }
  }

  return {
    /**
     * Records a delete about to be sent, with the run it belongs to and its copy; throws, and
     * the delete must not be sent, when it cannot.
     * @param {string} username @param {string} thingId @param {import('./open-runs.mjs').RunOfChange | null} [of]
     */
    recordDelete: (username, thingId, of = null) => write('delete', { username, thingId }, of),
    /**
     * Records an edit about to be sent: the text sent and, when the caller gave it, the text it
     * replaces (as Reddit stores it, entities included).
     * @param {string} username @param {string} thingId @param {string} text @param {string} [oldText]
     * @param {import('./open-runs.mjs').RunOfChange | null} [of]
     */
    recordEdit: (username, thingId, text, oldText, of = null) => write('edit', { username, thingId, text, oldText }, of),
    /**
     * Notes that Reddit took a change of a run, so that a run that never records itself counts it.
     * @param {import('./open-runs.mjs').RunOfChange | null} of @param {string} thingId @param {'delete' | 'edit'} action
     */
    accepted(of, thingId, action) {
      if (!of) return;
      try {
        checkWritable();
        openRuns?.accepted(of, thingId, action);
      } catch {
        // Unnoted, the change is still listed to be checked again; only its count is lost.
      }
    },
    /**
     * Records the undoing of a vote, save or hide about to be sent.
     * @param {import('../contract.mjs').TraceChange} change @param {string} username @param {string} thingId
     */
    recordUndo: (change, username, thingId) => write(change, { username, thingId }),
    /**
     * Notes that a recorded delete was sent once more, since Reddit still showed the item: a
     * read-back that shows it again is the verdict, even after a restart.
     * @param {string} username @param {string} thingId
     */
    markDeletedAgain(username, thingId) {
      try {
        checkWritable();
        markDeletedAgain.run(accountKey(username), thingId);
      } catch (error) {
        // A history that takes no writes costs only one more delete after a restart.
        const code = /** @type {{ code?: unknown }} */ (error)?.code;
        if (!(error instanceof HttpError) && !(typeof code === 'string' && code.startsWith('SQLITE_'))) throw error;
      }
    },
    /**
     * The account's change of this item within the last 30 days, or null.
     * @param {ChangeKind} action @param {string} username @param {string} thingId
     * @returns {ChangeOnRecord | null}
     */
    find(action, username, thingId) {
      const row = /** @type {(RecordedChange & { deletedAgain: number }) | undefined} */ (find.get(accountKey(username), thingId, action, cutoff()));
      return row ? { ...row, deletedAgain: row.deletedAgain === 1 } : null;
    },
    /**
     * The account's last edit of this item, however old: kept while a copy of the item is.
     * @param {string} username @param {string} thingId
     * @returns {RecordedChange | null}
     */
    editOf(username, thingId) {
      return /** @type {RecordedChange | undefined} */ (anyAge.get(accountKey(username), thingId)) ?? null;
    },
  };
}

/** @typedef {ReturnType<typeof createChangeRecord>} ChangeRecord */
