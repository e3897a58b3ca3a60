// The saved copies: browsed a page at a time over every copy, forgotten one by one or by age,
// and how long they are kept.
import { HttpError, streamJsonList } from '../http-kit.mjs';
import { copyFiltersOf, keepDaysFrom, NO_SUCH_COPY, pageOf } from '../saved-copies.mjs';
import { saving } from './history.mjs';

const COPY_PATH = '/api/archive/';
const MAX_DAYS = 100 * 365;

/** @param {unknown} value */
function olderThanDaysFrom(value) {
  if (!Number.isInteger(value) || Number(value) < 1 || Number(value) > MAX_DAYS) {
    throw new HttpError(400, `The olderThanDays must be a whole number from 1 to ${MAX_DAYS}.`);
  }
  return Number(value);
}

/** The copy's id from its address, or null when the address holds none. @param {URL} url */
function copyIdOf(url) {
  try {
    return decodeURIComponent(url.pathname.slice(COPY_PATH.length)) || null;
  } catch {
    return null;
  }
}

/** @param {import('../saved-copies.mjs').SavedCopies} copies */
export function savedCopiesRoutes(copies) {
  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'GET /api/archive': async ({ url, res }) => {
      const filters = copyFiltersOf(url);
      const page = pageOf(url);
      await streamJsonList(res, 'records', copies.pages(filters, page), copies.counts(filters));
      return undefined;
    },
    /** @type {import('../http-kit.mjs').Handler} */
    'DELETE /api/archive/*': ({ url }) => {
      const id = copyIdOf(url);
      if (id === null || !saving(() => copies.forget(id))) throw new HttpError(404, NO_SUCH_COPY);
      return { ok: true, forgotten: 1 };
    },
    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/archive/forget': ({ body }) => {
      const days = olderThanDaysFrom(body.olderThanDays);
      return { ok: true, forgotten: saving(() => copies.forgetOlderThan(days)) };
    },
    'GET /api/archive/keep': () => ({ keepDays: copies.keepDays() }),
    /** @type {import('../http-kit.mjs').Handler} */
    'PUT /api/archive/keep': ({ body }) => {
      const days = keepDaysFrom(body.keepDays);
      const forgotten = saving(() => copies.setKeepDays(days));
      return { ok: true, keepDays: days, forgotten };
    },
  };
}
