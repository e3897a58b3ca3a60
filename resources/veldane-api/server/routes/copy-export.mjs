// Exporting the saved copies the filters leave: streamed to a caller with the token, or from a
// one-time address that a download in the web view, which cannot send the token, may follow.
import { randomBytes } from 'node:crypto';
import { EXPORT_FORMATS, EXPORT_WRITERS, exportFileName } from '../copy-export.mjs';
import { HttpError, drainedOrClosed } from '../http-kit.mjs';
import { copyFiltersFrom, copyFiltersOf } from '../saved-copies.mjs';

export const EXPORT_PAGE_PATH = '/api/archive/exports/';
export const ADDRESS_LIFE_MS = 60_000;
// Far more than one person starts in a minute; each waits a minute at most.
const MAX_WAITING_ADDRESSES = 20;
export const ADDRESS_GONE = 'This export address was used already or is too old. Export again from Saved Copies.';

/** @param {unknown} value @returns {import('../copy-export.mjs').ExportFormat} */
function formatFrom(value) {
  if (!EXPORT_FORMATS.includes(/** @type {any} */ (value))) throw new HttpError(400, `The format must be one of ${EXPORT_FORMATS.join(', ')}.`);
  return /** @type {import('../copy-export.mjs').ExportFormat} */ (value);
}

/**
 * @param {{ copies: import('../saved-copies.mjs').SavedCopies, now?: () => number }} deps
 */
export function copyExportRoutes({ copies, now = Date.now }) {
  /** @type {Map<string, { format: import('../copy-export.mjs').ExportFormat, filters: import('../saved-copies.mjs').CopyFilters, until: number }>} */
  const addresses = new Map();

  function dropExpired() {
    for (const [id, address] of addresses) if (address.until <= now()) addresses.delete(id);
  }

  /**
   * @param {import('node:http').ServerResponse} res
   * @param {import('../copy-export.mjs').ExportFormat} format
   * @param {import('../saved-copies.mjs').CopyFilters} filters
   */
  async function send(res, format, filters) {
    const writer = EXPORT_WRITERS[format];
    const at = new Date(now());
    const count = copies.counts(filters).total;
    res.writeHead(200, {
      'content-type': writer.contentType,
      'content-disposition': `attachment; filename="${exportFileName(format, at)}"`,
      'cache-control': 'no-store',
      'x-content-type-options': 'nosniff',
      // The web page export is a document of its own: nothing in it may run or load.
      'content-security-policy': "default-src 'none'; style-src 'unsafe-inline'",
      'x-veldane-copies': String(count),
    });
    res.write(writer.head({ exportedAt: at.toISOString(), count }));
    let index = 0;
    for (const page of copies.pages(filters, { offset: 0, limit: Infinity })) {
      const room = res.write(page.map((text) => writer.copy(text, index++)).join(''));
      if (!room) await drainedOrClosed(res);
      if (res.destroyed) return;
    }
    res.end(writer.tail());
  }

  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'GET /api/archive/export': async ({ url, res }) => {
      const format = formatFrom(url.searchParams.get('format'));
      await send(res, format, copyFiltersOf(url));
      return undefined;
    },
    /** @type {import('../http-kit.mjs').Handler} */
    'POST /api/archive/exports': ({ body }) => {
      const format = formatFrom(body.format);
      const filters = copyFiltersFrom(body.filters ?? {});
      dropExpired();
      if (addresses.size >= MAX_WAITING_ADDRESSES) throw new HttpError(503, 'Too many exports are waiting to be downloaded; try again in a minute.', 'busy');
      const id = randomBytes(32).toString('base64url');
      addresses.set(id, { format, filters, until: now() + ADDRESS_LIFE_MS });
      return { ok: true, path: `${EXPORT_PAGE_PATH}${id}`, fileName: exportFileName(format, new Date(now())), count: copies.counts(filters).total };
    },
    /** @type {import('../http-kit.mjs').Handler} */
    'GET /api/archive/exports/*': async ({ url, res }) => {
      const id = url.pathname.slice(EXPORT_PAGE_PATH.length);
      const address = addresses.get(id);
      // Taken before anything is sent: a second download of the same address gets nothing.
      addresses.delete(id);
      if (!address || address.until <= now()) throw new HttpError(404, ADDRESS_GONE);
      await send(res, address.format, address.filters);
      return undefined;
    },
  };
}
