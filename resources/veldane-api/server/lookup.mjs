// Looks up posts and comments by fullname, such as the ids of Reddit's data export: 100 to a
// call, as Reddit allows, sorted into the account's own, those gone and another author's.
import { DELETED_AUTHOR, toContentItem, writtenBy } from './content-items.mjs';
import { budgetFrom } from './outbound.mjs';
import { LOOKUP_LIMIT } from './reddit-api.mjs';

/**
 * @param {import('./reddit-api.mjs').RedditApi} api
 * @param {string} username the signed-in account
 * @param {string[]} ids fullnames, each once
 */
export async function lookUp(api, username, ids) {
  const budget = budgetFrom(Date.now());
  /** @type {import('./content-items.mjs').ContentItem[]} */
  const items = [];
  /** @type {string[]} */
  const gone = [];
  /** @type {string[]} */
  const notYours = [];
  for (let start = 0; start < ids.length; start += LOOKUP_LIMIT) {
    const batch = ids.slice(start, start + LOOKUP_LIMIT);
    const found = await api.lookUp(batch, budget);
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
