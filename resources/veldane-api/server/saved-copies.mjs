// The saved copies as the person browses, exports and forgets them: filtered, searched and
// ordered in the history database over every copy, a page at a time, and kept only as long as
// the person chose.
import { accountKey, COPY_ACTIONS, COPY_SORTS, KEEP_COPIES_DAYS, savedCopyMatches } from '../contract.mjs';
import { HttpError, queryInteger } from './http-kit.mjs';
import { realRepeater } from './waiting-parts.mjs';

/** The history's schema step for this module: the copies of an item found fast, and the setting. */
export const SAVED_COPIES_MIGRATION = `CREATE INDEX archive_records_item ON archive_records (account_key, json_extract(record, '$.item.remoteId'));
CREATE TABLE history_settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;`;

export const DAY_MS = 86_400_000;
const KEEP_CHECK_MS = DAY_MS;
// Copies read for one piece of a streamed answer.
const PAGE_ROWS = 50;
const KEEP_SETTING = 'keepCopiesDays';
export const NO_SUCH_COPY = 'This saved copy is no longer in the history.';
const MAX_QUERY_LENGTH = 500;

/**
 * @typedef {object} CopyFilters
 * @property {string | null} account an account key; null for every account
 * @property {string | null} action
 * @property {string | null} savedFrom ISO time; copies saved at it or later
 * @property {string | null} savedBefore ISO time; copies saved before it
 * @property {string} q the search, as typed
 * @property {'newest' | 'oldest'} sort
 */

/** @type {CopyFilters} */
export const EVERY_COPY = Object.freeze({ account: null, action: null, savedFrom: null, savedBefore: null, q: '', sort: 'newest' });

const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{1,3})?Z$/;

/**
 * @param {Record<string, unknown>} source the query's members, or a request body's
 * @param {string} name
 */
function timeMember(source, name) {
  const value = source[name];
  if (value === undefined || value === null || value === '') return null;
  if (typeof value !== 'string' || !ISO_TIME.test(value) || Number.isNaN(Date.parse(value))) {
    throw new HttpError(400, `The ${name} must be a time such as 2026-01-31T23:00:00.000Z.`);
  }
  return new Date(value).toISOString();
}

/**
 * @template {string} T
 * @param {Record<string, unknown>} source
 * @param {string} name
 * @param {readonly T[]} choices
 * @returns {T | null}
 */
function choiceMember(source, name, choices) {
  const value = source[name];
  if (value === undefined || value === null || value === '' || value === 'all') return null;
  if (!choices.includes(/** @type {T} */ (value))) throw new HttpError(400, `The ${name} must be one of ${choices.join(', ')}.`);
  return /** @type {T} */ (value);
}

/**
 * The filters of a query or of a request body, every member checked.
 * @param {Record<string, unknown>} source
 * @returns {CopyFilters}
 */
export function copyFiltersFrom(source) {
  const q = source.q ?? '';
  if (typeof q !== 'string' || q.length > MAX_QUERY_LENGTH) throw new HttpError(400, `The q must be a text of at most ${MAX_QUERY_LENGTH} characters.`);
  const accountId = source.accountId ?? '';
  if (typeof accountId !== 'string') throw new HttpError(400, 'The accountId must be a text.');
  return {
    account: accountId === '' ? null : accountKey(accountId),
    action: choiceMember(source, 'action', COPY_ACTIONS),
    savedFrom: timeMember(source, 'savedFrom'),
    savedBefore: timeMember(source, 'savedBefore'),
    q,
    sort: choiceMember(source, 'sort', COPY_SORTS) ?? 'newest',
  };
}

/** @param {URL} url */
export const copyFiltersOf = (url) => copyFiltersFrom(Object.fromEntries(url.searchParams));

/**
 * A choice of how long copies are kept.
 * @param {unknown} value
 * @returns {number | null}
 */
export function keepDaysFrom(value) {
  if (!KEEP_COPIES_DAYS.includes(/** @type {any} */ (value))) {
    throw new HttpError(400, 'The keepDays must be null (for ever), 365, 90 or 30.');
  }
  return /** @type {number | null} */ (value);
}

/** @param {URL} url */
export function pageOf(url) {
  return {
    offset: queryInteger(url, 'offset', { min: 0, max: Number.MAX_SAFE_INTEGER, fallback: 0 }),
    limit: queryInteger(url, 'limit', { min: 1, max: 1000, fallback: 200 }),
  };
}

const WHERE = `(@account IS NULL OR account_key = @account)
  AND (@action IS NULL OR json_extract(record, '$.action') = @action)
  AND (@savedFrom IS NULL OR archived_at >= @savedFrom)
  AND (@savedBefore IS NULL OR archived_at < @savedBefore)
  AND (@q = '' OR copy_matches(record, @q))`;

/**
 * @typedef {{ at: number, archivedAt: string, record: string }} CopyRow
 * @typedef {{ offset: number, limit: number }} Page
 */

/**
 * @param {import('./history.mjs').History} history
 * @param {{ now?: () => number, repeater?: import('./waiting-parts.mjs').Repeater, log?: (line: string) => void }} [options]
 */
export function createSavedCopies(history, { now = Date.now, repeater = realRepeater, log = console.log } = {}) {
  const db = history.connection;
  db.function('copy_matches', { deterministic: true }, (record, q) => (savedCopyMatches(JSON.parse(String(record)), String(q)) ? 1 : 0));

  const count = db.prepare(`SELECT COUNT(*) FROM archive_records WHERE ${WHERE}`).pluck();
  const countAll = db.prepare('SELECT COUNT(*) FROM archive_records WHERE (@account IS NULL OR account_key = @account)').pluck();
  // Each piece after the first starts where the one before ended, so a long export never
  // counts its way past the copies it has sent.
  const pieces = {
    newest: db.prepare(`SELECT rowid AS at, archived_at AS archivedAt, record FROM archive_records
      WHERE ${WHERE} AND (@lastAt IS NULL OR (archived_at, rowid) < (@lastAt, @lastRow))
      ORDER BY archived_at DESC, rowid DESC LIMIT @limit OFFSET @offset`),
    oldest: db.prepare(`SELECT rowid AS at, archived_at AS archivedAt, record FROM archive_records
      WHERE ${WHERE} AND (@lastAt IS NULL OR (archived_at, rowid) > (@lastAt, @lastRow))
      ORDER BY archived_at ASC, rowid ASC LIMIT @limit OFFSET @offset`),
  };
  const removeOne = db.prepare('DELETE FROM archive_records WHERE id = ?');
  const ofItem = db.prepare(`SELECT record FROM archive_records WHERE account_key = ? AND json_extract(record, '$.item.remoteId') = ?
    ORDER BY archived_at DESC, rowid DESC`).pluck();
  const removeBefore = db.prepare('DELETE FROM archive_records WHERE archived_at < ?');
  const readSetting = db.prepare('SELECT value FROM history_settings WHERE name = ?').pluck();
  const writeSetting = db.prepare(`INSERT INTO history_settings (name, value) VALUES (?, ?)
    ON CONFLICT (name) DO UPDATE SET value = excluded.value`);

  /** @param {CopyFilters} filters */
  const bound = ({ account, action, savedFrom, savedBefore, q }) => ({ account, action, savedFrom, savedBefore, q: q.trim() });

  /** @returns {number | null} */
  function keepDays() {
    const text = readSetting.get(KEEP_SETTING);
    return text === undefined ? null : JSON.parse(String(text));
  }

  /** @param {number} days @returns {number} how many copies went */
  function forgetOlderThan(days) {
    history.checkWritable();
    return removeBefore.run(new Date(now() - days * DAY_MS).toISOString()).changes;
  }

  function applyKeep() {
    const days = keepDays();
    if (days === null) return;
    try {
      const forgotten = forgetOlderThan(days);
      if (forgotten > 0) log(`Veldane forgot ${forgotten} saved copies older than ${days} days, as its setting asks.`);
    } catch (error) {
      // A history that takes no writes now keeps its copies until one that does.
      if (!(error instanceof HttpError)) console.error(`Veldane could not forget old saved copies: ${error instanceof Error ? error.message : error}`);
    }
  }
  applyKeep();
  const keepCheck = repeater.every(applyKeep, KEEP_CHECK_MS);

  return {
    /**
     * How many copies the filters leave, and how many there are (of the account, when one is named).
     * @param {CopyFilters} filters
     */
    counts(filters) {
      const params = bound(filters);
      return { total: Number(count.get(params)), saved: Number(countAll.get(params)) };
    },
    /**
     * The copies the filters leave, as their stored JSON texts, a piece at a time; each piece
     * is read whole, so no query stays open while the caller waits.
     * @param {CopyFilters} filters
     * @param {Page} page limit: Infinity for all of them
     * @returns {Generator<string[]>}
     */
    *pages(filters, { offset, limit }) {
      const statement = pieces[filters.sort];
      const params = bound(filters);
      let left = limit;
      /** @type {{ lastAt: string | null, lastRow: number | null, offset: number }} */
      let from = { lastAt: null, lastRow: null, offset };
      while (left > 0) {
        const rows = /** @type {CopyRow[]} */ (statement.all({ ...params, ...from, limit: Math.min(left, PAGE_ROWS) }));
        if (rows.length === 0) return;
        yield rows.map((row) => row.record);
        left -= rows.length;
        if (rows.length < PAGE_ROWS) return;
        const last = rows[rows.length - 1];
        from = { lastAt: last.archivedAt, lastRow: last.at, offset: 0 };
      }
    },
    /**
     * The account's copies of one item, newest first.
     * @param {string} account an account key @param {string} thingId
     * @returns {import('./run-record.mjs').ArchiveRecord[]}
     */
    ofItem: (account, thingId) => ofItem.all(account, thingId).map((text) => JSON.parse(String(text))),
    /** @param {string} id @returns {boolean} false when no copy has this id */
    forget(id) {
      history.checkWritable();
      return removeOne.run(id).changes > 0;
    },
    forgetOlderThan,
    keepDays,
    /** @param {number | null} days @returns {number} how many copies went at once */
    setKeepDays(days) {
      history.checkWritable();
      writeSetting.run(KEEP_SETTING, JSON.stringify(days));
      return days === null ? 0 : forgetOlderThan(days);
    },
    close: () => repeater.clear(keepCheck),
  };
}

/** @typedef {ReturnType<typeof createSavedCopies>} SavedCopies */
