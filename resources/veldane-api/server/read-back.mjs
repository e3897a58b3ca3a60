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
  unvote: 'Reddit did not return this item, so Veldane could not confirm the vote\'s removal.',
  unsave: 'Reddit did not return this item, so Veldane could not confirm the unsave.',
  unhide: 'Reddit did not return this post, so Veldane could not confirm the unhide.',
};
/** @type {Record<import('./change-record.mjs').ChangeKind, string>} */
export const NOT_ON_RECORD = {
  delete: 'Veldane has no delete of this item on record, so it did not touch it.',
  edit: 'Veldane has no edit of this item on record.',
  unvote: 'Veldane has no removal of this vote on record.',
  unsave: 'Veldane has no unsave of this item on record.',
  unhide: 'Veldane has no unhide of this post on record.',
};
/** What Reddit still shows after the undoing of a trace, read back twice. @type {Record<TraceChange, string>} */
export const KEPT = {
  unvote: 'Reddit kept this vote, so it is not counted as removed.',
  unsave: 'Reddit still shows this item as saved, so it is not counted as unsaved.',
  unhide: 'Reddit still shows this post as hidden, so it is not counted as unhidden.',
};
/** Whether a read-back shows the trace undone. @type {Record<TraceChange, (thing: Record<string, any>) => boolean>} */
const UNDONE = {
  unvote: (thing) => thing.likes === null,
  unsave: (thing) => thing.saved === false,
  unhide: (thing) => thing.hidden === false,
};

// A read-back that leaves an item out, or shows an edit's old text, may be Reddit catching
// up; this many in a row are an answer.
const READ_BACKS_TO_FAIL = 2;

/**
 * @typedef {{ kind: 'delete', thingId: string, deletedAgain: boolean, leftOut: number }} DeleteEntry
 * @typedef {{ kind: 'edit', thingId: string, textHash: string | null, oldTextHash: string | null, leftOut: number, oldShown: number }} EditEntry
 * @typedef {import('../contract.mjs').TraceChange} TraceChange
 * @typedef {{ kind: TraceChange, thingId: string, leftOut: number, stillSet: number }} UndoEntry
 * @typedef {DeleteEntry | EditEntry | UndoEntry} Entry a change waiting to be seen on Reddit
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
 * Reddit may answer a vote's removal and keep the vote (it does on archived posts), so a
 * trace still set after two read-backs is an answer.
 * @param {UndoEntry} entry
 * @param {Record<string, any> | undefined} thing
 * @returns {Verdict}
 */
function undoVerdict(entry, thing) {
  if (!thing) return leftOut(entry);
  if (UNDONE[entry.kind](thing)) return CONFIRMED;
  entry.stillSet += 1;
  return entry.stillSet >= READ_BACKS_TO_FAIL ? failed(KEPT[entry.kind]) : { wait: true };
}

/**
 * What one read-back says of a change; counts the read-back in the entry.
 * @param {Entry} entry
 * @param {Record<string, any> | undefined} thing the item's data as /api/info gave it; undefined when left out
 * @param {string} username the signed-in account
 * @returns {Verdict}
 */
export function verdictFor(entry, thing, username) {
  if (entry.kind === 'delete') return deleteVerdict(entry, thing, username);
  if (entry.kind === 'edit') return editVerdict(entry, thing);
  return undoVerdict(entry, thing);
}
