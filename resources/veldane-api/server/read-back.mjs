// What Reddit's read-back (/api/info) proves about a delete or an edit Veldane sent. Reddit
// acknowledges both whether or not it made the change, so only what it shows afterwards
// counts: a delete when the author shows as deleted, an edit when the text reads as sent.
import { decodeHTML } from 'entities';
import { textHash } from './change-record.mjs';
import { textOf, thingState } from './reddit-account.mjs';
import { NOT_AUTHOR } from './reddit-refusals.mjs';

export const STILL_SHOWN = 'Reddit still shows this item after Veldane deleted it twice, so it is not counted as deleted.';
export const STILL_THERE = 'Reddit answered, but the item is still there. Try again later.';
export const REMOVED_NOT_DELETED = 'Reddit shows this item as removed by a moderator, not deleted, so it is not counted as deleted.';
export const OLD_TEXT = 'Reddit still shows the old text of this item, so it is not counted as replaced.';
export const OTHER_TEXT = 'Reddit shows other text on this item now, so the replacement is not counted.';

/** @type {Record<import('./change-record.mjs').ChangeKind, string>} */
export const LEFT_OUT = {
  delete: 'Reddit did not return this item, so Veldane could not confirm the delete.',
  edit: 'Reddit did not return this item, so Veldane could not confirm the edit.',
};
/** @type {Record<import('./change-record.mjs').ChangeKind, string>} */
export const NOT_ON_RECORD = {
  delete: 'Veldane has no delete of this item on record, so it did not touch it.',
  edit: 'Veldane has no edit of this item on record.',
};

// A read-back that leaves an item out, or shows an edit's old text, may be Reddit catching
// up; this many in a row are an answer.
const READ_BACKS_TO_FAIL = 2;

/**
 * @typedef {{ kind: 'delete', thingId: string, deletedAgain: boolean, leftOut: number }} DeleteEntry
 * @typedef {{ kind: 'edit', thingId: string, textHash: string | null, oldTextHash: string | null, leftOut: number, oldShown: number }} EditEntry
 * @typedef {DeleteEntry | EditEntry} Entry a change waiting to be seen on Reddit
 * @typedef {{ confirmed: true } | { confirmed: false, message: string }} Settled
 * @typedef {{ settled: Settled } | { wait: true } | { deleteAgain: true }} Verdict
 */

/** @param {string} message @returns {Verdict} */
const failed = (message) => ({ settled: { confirmed: false, message } });
/** @type {Verdict} */
const CONFIRMED = { settled: { confirmed: true } };

/**
 * @param {Entry} entry
 * @returns {Verdict}
 */
function leftOut(entry) {
  entry.leftOut += 1;
  return entry.leftOut >= READ_BACKS_TO_FAIL ? failed(LEFT_OUT[entry.kind]) : { wait: true };
}

/**
 * @param {DeleteEntry} entry
 * @param {Record<string, any> | undefined} thing
 * @param {string} username
 * @returns {Verdict}
 */
function deleteVerdict(entry, thing, username) {
  const state = thingState(thing, username);
  if (state === 'missing') return leftOut(entry);
  if (state === 'gone') return CONFIRMED;
  if (state === 'not-author') return failed(NOT_AUTHOR);
  if (state === 'removed') return failed(REMOVED_NOT_DELETED);
  return entry.deletedAgain ? failed(STILL_SHOWN) : { deleteAgain: true };
}

/**
 * @param {EditEntry} entry
 * @param {Record<string, any> | undefined} thing
 * @returns {Verdict}
 */
function editVerdict(entry, thing) {
  if (!thing) return leftOut(entry);
  const shown = textHash(decodeHTML(textOf(thing)));
  if (shown === entry.textHash) return CONFIRMED;
  if (shown !== entry.oldTextHash) return failed(OTHER_TEXT);
  entry.oldShown += 1;
  return entry.oldShown >= READ_BACKS_TO_FAIL ? failed(OLD_TEXT) : { wait: true };
}

/**
 * What one read-back says of a change; counts the read-back in the entry.
 * @param {Entry} entry
 * @param {Record<string, any> | undefined} thing the item's data as /api/info gave it; undefined when left out
 * @param {string} username the signed-in account
 * @returns {Verdict}
 */
export function verdictFor(entry, thing, username) {
  return entry.kind === 'delete' ? deleteVerdict(entry, thing, username) : editVerdict(entry, thing);
}
