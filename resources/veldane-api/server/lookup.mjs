// Looks up posts and comments by fullname, such as the ids of Reddit's data export: 100 to a
// call, as Reddit allows, sorted into the account's own, those gone and another author's.
import { toContentItem, writtenBy } from './content-items.mjs';
import { HttpError } from './http-kit.mjs';
import { budgetFrom } from './outbound.mjs';
import { THING_ID, readListing } from './reddit-listing.mjs';

const MAX_IDS = 1000;
// Reddit looks up at most this many fullnames in one /api/info call.
const INFO_BATCH = 100;
// What Reddit shows as the author of a deleted or removed thing.
const DELETED_AUTHOR = '[deleted]';

/**
 * @param {unknown} value
 * @returns {string[]} the ids, each once
 */
export function thingIdsFrom(value) {
  const valid = Array.isArray(value) && value.length >= 1 && value.length <= MAX_IDS
    && value.every((id) => typeof id === 'string' && THING_ID.test(id));
  if (!valid) throw new HttpError(400, `The thingIds must be a list of 1 to ${MAX_IDS} Reddit post or comment ids such as t1_abc123.`);
  return [...new Set(/** @type {string[]} */ (value))];
}

/**
 * @param {import('./reddit-api.mjs').RedditApi} api
 * @param {string} username the signed-in account
 * @param {string[]} ids fullnames
 */
export async function lookUp(api, username, ids) {
  const budget = budgetFrom(Date.now());
  /** @type {import('./content-items.mjs').ContentItem[]} */
  const items = [];
  /** @type {string[]} */
  const gone = [];
  /** @type {string[]} */
  const notYours = [];
  for (let start = 0; start < ids.length; start += INFO_BATCH) {
    const batch = ids.slice(start, start + INFO_BATCH);
    const answer = await api.call('GET', '/api/info', { budget, asked: 'lookup', query: { id: batch.join(',') } });
    const found = new Map(readListing(answer).children.map((child) => [child?.data?.name, child]));
    for (const id of batch) {
      const child = found.get(id);
      const item = child && child.data?.author !== DELETED_AUTHOR ? toContentItem(child, username) : null;
      if (!item) gone.push(id);
      else if (writtenBy(child, username)) items.push(item);
      else notYours.push(id);
    }
  }
  return { items, gone, notYours };
}
