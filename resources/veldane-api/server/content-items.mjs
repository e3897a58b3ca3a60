// Reddit's things as the interface's content items. Title and body stay exactly as Reddit
// stores them (edits, matching and saved copies rely on that); Reddit writes some characters
// as HTML entities even in raw JSON, so the display forms have them decoded.
import { decodeHTML } from 'entities';
import { liveAccountId, traceItemId } from '../contract.mjs';

/** @typedef {import('../contract.mjs').ContentItem} ContentItem */
/** @typedef {import('../contract.mjs').Trace} Trace */

/**
 * @param {Record<string, any>} data
 * @param {string} username
 */
function locationOf(data, username) {
  if (typeof data.subreddit_name_prefixed === 'string' && data.subreddit_name_prefixed) return data.subreddit_name_prefixed;
  const subreddit = String(data.subreddit ?? '');
  return subreddit.startsWith('u_') ? `u/${subreddit.slice(2)}` : subreddit ? `r/${subreddit}` : `u/${username}`;
}

/** @param {unknown} seconds */
function isoFromUnixSeconds(seconds) {
  const ms = Number(seconds) * 1000;
  return new Date(Number.isFinite(ms) ? ms : 0).toISOString();
}

/**
 * What Reddit shows of an item's standing: awards, a moderator's mark, a pin to the top.
 * Absent members say none, so items without any stay as small as before.
 * @param {Record<string, any>} data
 */
function standingOf(data) {
  const awards = (typeof data.gilded === 'number' && data.gilded > 0) || (Array.isArray(data.all_awardings) && data.all_awardings.length > 0);
  return {
    ...(awards && { awards: /** @type {const} */ (true) }),
    ...(typeof data.distinguished === 'string' && data.distinguished !== '' && { distinguished: data.distinguished }),
    ...(data.stickied === true && { stickied: /** @type {const} */ (true) }),
  };
}

// What Reddit shows as the author of a deleted or removed thing.
export const DELETED_AUTHOR = '[deleted]';

/**
 * Whether the signed-in account wrote this thing; Reddit's names ignore case.
 * @param {unknown} child a listing child: `{ kind, data }`
 * @param {string} username
 */
export function writtenBy(child, username) {
  const author = /** @type {{ data?: { author?: unknown } }} */ (child)?.data?.author;
  return typeof author === 'string' && author.toLowerCase() === username.toLowerCase();
}

/**
 * @param {unknown} child a listing child: `{ kind, data }`
 * @param {string} username the signed-in account
 * @returns {ContentItem | null} null for anything that is not a post or comment
 */
export function toContentItem(child, username) {
  const { kind, data } = /** @type {{ kind?: unknown, data?: Record<string, any> }} */ (child ?? {});
  if ((kind !== 't1' && kind !== 't3') || !data || typeof data.name !== 'string') return null;
  const isPost = kind === 't3';
  const common = {
    id: data.name,
    service: /** @type {const} */ ('reddit'),
    type: isPost ? /** @type {const} */ ('post') : /** @type {const} */ ('comment'),
    remoteId: data.name,
    accountId: liveAccountId(username),
    location: locationOf(data, username),
    createdAt: isoFromUnixSeconds(data.created_utc),
    score: typeof data.score === 'number' ? data.score : undefined,
    ...standingOf(data),
  };
  const raw = {
    permalink: data.permalink,
    subreddit: data.subreddit,
    archived: data.archived === true,
    locked: data.locked === true,
    edited: data.edited ?? false,
  };
  if (isPost) {
    const title = String(data.title ?? '');
    const body = String(data.selftext ?? '');
    return {
      ...common,
      title,
      displayTitle: decodeHTML(title),
      body,
      displayBody: decodeHTML(body),
      replies: typeof data.num_comments === 'number' ? data.num_comments : undefined,
      raw: { ...raw, isSelf: data.is_self === true, url: data.url },
    };
  }
  const body = String(data.body ?? '');
  return { ...common, body, displayBody: decodeHTML(body), raw: { ...raw, linkId: data.link_id, linkTitle: data.link_title } };
}

/** Whether Reddit shows the signed-in account's trace on a thing. @type {Record<Trace, (data: Record<string, any>) => boolean>} */
const MARKED = {
  upvoted: (data) => data.likes === true,
  downvoted: (data) => data.likes === false,
  saved: (data) => data.saved === true,
  hidden: (data) => data.hidden === true,
};

/**
 * Whether the account's trace is still on the thing, as /api/info or a listing shows it.
 * @param {Record<string, any> | undefined} data
 * @param {Trace} trace
 */
export const isMarked = (data, trace) => data !== undefined && MARKED[trace](data);

/**
 * A vote, save or hide of the account's as an item of its own. Null for anything that is no
 * such trace: not a post or comment, or the upvote Reddit gives every author on what they wrote.
 * @param {unknown} child a listing child: `{ kind, data }`
 * @param {Trace} trace
 * @param {string} username the signed-in account
 * @returns {ContentItem | null}
 */
export function toTraceItem(child, trace, username) {
  const item = toContentItem(child, username);
  if (!item || (trace === 'upvoted' && writtenBy(child, username))) return null;
  const author = /** @type {{ data: Record<string, any> }} */ (child).data.author;
  return { ...item, id: traceItemId(trace, item.remoteId), trace, author: String(author ?? '') };
}
