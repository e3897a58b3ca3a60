// Reading Reddit's listings: the things of one page, where the next starts, and whether a
// listing ended because Reddit stops listing, not because the account has nothing older.
import { MAX_IDS_PER_REQUEST, THING_ID } from '../contract.mjs';
import { HttpError } from './http-kit.mjs';

// Reddit lists at most about 1,000 things; removed things drop out of that 1,000 unreplaced,
// so a capped listing can end a little short of it.
const LISTING_CAP = 1000;
const CAP_SHORTFALL = 25;

/**
 * The things of a Reddit listing and the fullname to continue after (null at the end).
 * @param {unknown} answer
 * @returns {{ children: Record<string, any>[], after: string | null }}
 */
export function readListing(answer) {
  const data = /** @type {{ data?: { children?: unknown, after?: unknown } }} */ (answer)?.data;
  if (!Array.isArray(data?.children)) throw new HttpError(502, 'Reddit gave an answer Veldane could not read.');
  return { children: data.children, after: typeof data.after === 'string' && data.after ? data.after : null };
}

/**
 * @param {number} listed things Reddit listed, over every page of the listing
 * @param {string | null} after where the listing would go on; null when Reddit ended it
 */
export function endedAtCap(listed, after) {
  return after === null && listed >= LISTING_CAP - CAP_SHORTFALL;
}

export const NOT_A_THING_ID = 'The thingId must be a Reddit post or comment id such as t1_abc123.';

/**
 * A request's fullname, as given.
 * @param {unknown} value
 * @returns {string}
 */
export function thingIdFrom(value) {
  if (typeof value !== 'string' || !THING_ID.test(value)) throw new HttpError(400, NOT_A_THING_ID);
  return value;
}

/**
 * A request's list of fullnames, as given.
 * @param {unknown} value
 * @returns {string[]}
 */
export function thingIdsFrom(value) {
  const valid = Array.isArray(value) && value.length >= 1 && value.length <= MAX_IDS_PER_REQUEST
    && value.every((id) => typeof id === 'string' && THING_ID.test(id));
  if (!valid) throw new HttpError(400, `The thingIds must be a list of 1 to ${MAX_IDS_PER_REQUEST} Reddit post or comment ids such as t1_abc123.`);
  return /** @type {string[]} */ (value);
}
