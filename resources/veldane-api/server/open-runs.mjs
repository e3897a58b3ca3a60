// The changes of runs not recorded yet, written in the change record's transaction before each
// change is sent, with the saved copy it belongs to: a run that ends without recording itself
// (a signal, a crash, a power cut) is recorded at the next start from these, copies and all.
import { randomUUID } from 'node:crypto';
import { HttpError } from './http-kit.mjs';
import { archiveRecordProblem, itemProblem } from './run-record.mjs';

export const OPEN_RUNS_MIGRATION = `CREATE TABLE open_runs (
     client_run_id TEXT PRIMARY KEY,
     origin TEXT NOT NULL,
     job_id TEXT NOT NULL,
     action TEXT NOT NULL,
     account_id TEXT NOT NULL,
     instance TEXT NOT NULL,
     started_at TEXT NOT NULL
   ) WITHOUT ROWID;
   CREATE TABLE open_run_changes (
     client_run_id TEXT NOT NULL,
     thing_id TEXT NOT NULL,
     action TEXT NOT NULL,
     item TEXT NOT NULL,
     text TEXT,
     copy TEXT,
     accepted INTEGER NOT NULL DEFAULT 0,
     sent_at TEXT NOT NULL,
     PRIMARY KEY (client_run_id, thing_id, action)
   ) WITHOUT ROWID;`;

/** Who started a run: the window keeps its own paused runs, so only it may record them. */
export const RUN_ORIGINS = /** @type {const} */ (['window', 'command', 'scheduled']);
const MAX_ID_LENGTH = 200;

/**
 * @typedef {typeof RUN_ORIGINS[number]} RunOrigin
 * @typedef {{ clientRunId: string, origin: RunOrigin, jobId: string, action: string, accountId: string }} OpenRun
 * @typedef {{ run: OpenRun, item: Record<string, unknown>, copy: import('./run-record.mjs').ArchiveRecord | null }} RunOfChange
 * @typedef {{ clientRunId: string, origin: RunOrigin, startedAt: string, changed: number, record: import('./run-record.mjs').JobRunRecord }} EndedRun
 */

/** @param {unknown} value */
const isId = (value) => typeof value === 'string' && value !== '' && value.length <= MAX_ID_LENGTH;
/** @param {unknown} value */
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

/** @param {string} message */
const invalid = (message) => new HttpError(400, message);

/**
 * The run a change request belongs to, with its item and the copy to keep, when it names one.
 * @param {Record<string, unknown>} body
 * @returns {RunOfChange | null}
 */
export function runOfChange(body) {
  if (body.run === undefined) return null;
  const run = /** @type {Record<string, unknown>} */ (isObject(body.run) ? body.run : {});
  for (const name of ['clientRunId', 'jobId', 'action', 'accountId']) {
    if (!isId(run[name])) throw invalid(`The run's ${name} must be a text of at most ${MAX_ID_LENGTH} characters.`);
  }
  if (!RUN_ORIGINS.includes(/** @type {RunOrigin} */ (run.origin))) throw invalid(`The run's origin must be ${RUN_ORIGINS.join(', ')}.`);
  const copy = body.copy === undefined ? null : body.copy;
  if (copy !== null) {
    const copyWrong = isObject(copy) ? archiveRecordProblem(/** @type {Record<string, unknown>} */ (copy)) : 'is not an object.';
    if (copyWrong) throw invalid(`The copy ${copyWrong}`);
  }
  // A copy holds the item; without one, the change carries it.
  const item = copy === null ? body.item : /** @type {Record<string, unknown>} */ (copy).item;
  if (!isObject(item)) throw invalid('A change of a run carries its item or its copy.');
  const itemWrong = itemProblem(/** @type {Record<string, unknown>} */ (item));
  if (itemWrong) throw invalid(`The item ${itemWrong}`);
  return { run: /** @type {OpenRun} */ (run), item: /** @type {Record<string, unknown>} */ (item), copy: /** @type {RunOfChange['copy']} */ (copy) };
}

/**
 * The item as the change left it: deleted, or carrying its replacement.
 * @param {Record<string, unknown>} item
 * @param {{ action: string, text: string | null }[]} changes
 */
function changedItem(item, changes) {
  const edit = changes.find((change) => change.action === 'edit');
  const { displayBody: _old, ...withoutDecoded } = item;
  const edited = edit ? { ...withoutDecoded, body: edit.text, edited: true } : item;
  return changes.some((change) => change.action === 'delete') ? { ...edited, deleted: true } : edited;
}

/**
 * @param {import('better-sqlite3').Database} db the history database
 * @param {{ now: () => number }} clock
 */
export function createOpenRuns(db, { now }) {
  // Runs begun under another start of the service have ended, whatever ended them.
  const instance = randomUUID();
  const upsertRun = db.prepare(`INSERT INTO open_runs (client_run_id, origin, job_id, action, account_id, instance, started_at)
    VALUES (@clientRunId, @origin, @jobId, @action, @accountId, @instance, @at)
    ON CONFLICT (client_run_id) DO UPDATE SET instance = excluded.instance`);
  const upsertChange = db.prepare(`INSERT INTO open_run_changes (client_run_id, thing_id, action, item, text, copy, accepted, sent_at)
    VALUES (@clientRunId, @thingId, @action, @item, @text, @copy, 0, @at)
    ON CONFLICT (client_run_id, thing_id, action) DO UPDATE SET item = excluded.item, text = excluded.text,
      copy = COALESCE(excluded.copy, open_run_changes.copy), accepted = 0, sent_at = excluded.sent_at`);
  const accept = db.prepare('UPDATE open_run_changes SET accepted = 1 WHERE client_run_id = ? AND thing_id = ? AND action = ?');
  const copiesOf = db.prepare('SELECT copy FROM open_run_changes WHERE client_run_id = ? AND copy IS NOT NULL ORDER BY sent_at').pluck();
  const forgetChanges = db.prepare('DELETE FROM open_run_changes WHERE client_run_id = ?');
  const forgetRun = db.prepare('DELETE FROM open_runs WHERE client_run_id = ?');
  const endedRuns = db.prepare(`SELECT client_run_id AS clientRunId, origin, job_id AS jobId, action, account_id AS accountId,
      started_at AS startedAt FROM open_runs WHERE instance <> ? ORDER BY started_at`);
  const changesOf = db.prepare(`SELECT thing_id AS thingId, action, item, text, copy, accepted FROM open_run_changes
    WHERE client_run_id = ? ORDER BY sent_at`);

  /**
   * The record of a run that did not finish: what it changed, listed to be checked again, and
   * the copies it saved; nothing counted as deleted or replaced, since Reddit confirmed nothing.
   * @param {OpenRun & { startedAt: string }} run
   * @returns {EndedRun}
   */
  function endedRun(run) {
    const rows = /** @type {{ thingId: string, action: string, item: string, text: string | null, copy: string | null, accepted: number }[]} */ (
      changesOf.all(run.clientRunId));
    /** @typedef {{ item: Record<string, unknown>, changes: { action: string, text: string | null }[] }} ThingChanges */
    /** @type {Map<string, ThingChanges>} */
    const byThing = new Map();
    for (const row of rows) {
      /** @type {ThingChanges} */
      const entry = byThing.get(row.thingId) ?? { item: JSON.parse(row.item), changes: [] };
      entry.changes.push({ action: row.action, text: row.text });
      byThing.set(row.thingId, entry);
    }
    const items = [...byThing.values()].map((entry) => entry.item);
    const copies = new Map(rows.flatMap((row) => (row.copy === null ? [] : [JSON.parse(row.copy)])).map((copy) => [copy.id, copy]));
    const archiveRecords = [...copies.values()];
    const changed = new Set(rows.filter((row) => row.accepted === 1).map((row) => row.thingId)).size;
    const message = `This cleanup did not finish: ${changed} ${changed === 1 ? 'item was' : 'items were'} changed before it ended.`;
    const at = new Date(now());
    return {
      clientRunId: run.clientRunId,
      origin: run.origin,
      startedAt: run.startedAt,
      changed,
      record: {
        clientRunId: run.clientRunId,
        job: { id: run.jobId, action: run.action, dryRun: false, archiveFirst: archiveRecords.length > 0, filters: { service: 'reddit', accountId: run.accountId } },
        items,
        mutatedItems: [...byThing.values()].map((entry) => changedItem(entry.item, entry.changes)),
        archiveRecords,
        logs: [{ id: `run-log-${at.getTime()}-unfinished`, time: at.toISOString().slice(11, 19), level: 'warning', message }],
        summary: {
          jobId: run.jobId, matched: items.length, archived: archiveRecords.length, edited: 0, deleted: 0, skipped: 0, kept: 0,
          unconfirmed: items.length, dryRun: false, unfinished: true,
        },
      },
    };
  }

  return {
    /**
     * Notes a change and its copy, inside the transaction that records the change.
     * @param {RunOfChange} of @param {{ thingId: string, action: string, text?: string }} change
     */
    note({ run, item, copy }, { thingId, action, text }) {
      const at = new Date(now()).toISOString();
      upsertRun.run({ ...run, instance, at });
      upsertChange.run({
        clientRunId: run.clientRunId, thingId, action, item: JSON.stringify(item), text: text ?? null, copy: copy === null ? null : JSON.stringify(copy), at,
      });
    },
    /** Reddit took the change. @param {RunOfChange} of @param {string} thingId @param {string} action */
    accepted({ run }, thingId, action) {
      accept.run(run.clientRunId, thingId, action);
    },
    /**
     * The copies the run saved with its changes, which its record keeps even when the run
     * no longer has them (a checkpoint lost with the window).
     * @param {string} clientRunId
     * @returns {import('./run-record.mjs').ArchiveRecord[]}
     */
    copiesOf: (clientRunId) => copiesOf.all(clientRunId).map((text) => JSON.parse(String(text))),
    /** The run is recorded. @param {string} clientRunId */
    forget(clientRunId) {
      forgetChanges.run(clientRunId);
      forgetRun.run(clientRunId);
    },
    /**
     * The runs that ended without recording themselves and that the asking front end may record:
     * the window's own ones only when it does not hold them paused, and never by the command.
     * @param {'window' | 'command'} asker @param {readonly string[]} held
     * @returns {EndedRun[]}
     */
    ended(asker, held) {
      const runs = /** @type {(OpenRun & { startedAt: string })[]} */ (endedRuns.all(instance));
      const mayRecord = (/** @type {OpenRun} */ run) => (run.origin === 'window' ? asker === 'window' && !held.includes(run.clientRunId) : true);
      return runs.filter(mayRecord).map(endedRun);
    },
  };
}

/** @typedef {ReturnType<typeof createOpenRuns>} OpenRuns */
