// What Veldane changed on Reddit for an account, for the later check that it stayed changed.
import { HttpError } from '../http-kit.mjs';

/** @param {import('../changed-items.mjs').ChangedItems} changedItems */
export function changedItemsRoutes(changedItems) {
  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'GET /api/history/changed-items': ({ url }) => {
      const accountId = url.searchParams.get('accountId') ?? '';
      if (accountId.trim() === '' || accountId.length > 200) throw new HttpError(400, 'The accountId must name an account, such as reddit-live:u/name.');
      return { accountId, items: changedItems.forAccount(accountId) };
    },
  };
}
