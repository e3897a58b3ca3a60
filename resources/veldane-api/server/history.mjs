// The local history: recorded runs, the saved copies and the run logs, in SQLite in the
// service's working directory. WAL and one transaction per run keep every recorded run
// whole even when the process is killed.
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import { accountKey } from '../contract.mjs';
import { DELETED_AGAIN_MIGRATION } from './change-record.mjs';
import { COMPACTION, compactWhenWasteful, openHistoryFile } from './history-file.mjs';
import { HttpError } from './http-kit.mjs';
import { KEEP_RULES_MIGRATION, keepRulesTable } from './keep-rules.mjs';
import { OPEN_RUNS_MIGRATION, createOpenRuns } from './open-runs.mjs';
import { SAVED_COPIES_MIGRATION } from './saved-copies.mjs';
import { PART_LIMITS, STALE_CHECK_MS, realRepeater, waitingParts } from './waiting-parts.mjs';
import { RUN_ID_REUSED, checkSameRun, partsIdentity, runContent } from './run-identity.mjs';

export const HISTORY_FILE = 'veldane-history.sqlite3';

/** Numbered schema steps; a database runs each step once, in order. */
const MIGRATIONS = [
  `CREATE TABLE job_runs (
     id INTEGER PRIMARY KEY AUTOINCREMENT,
     job_id TEXT NOT NULL,
     account_key TEXT NOT NULL,
     dry_run INTEGER NOT NULL,
     recorded_at TEXT NOT NULL,
     summary TEXT NOT NULL,
     job TEXT NOT NULL,
     items TEXT NOT NULL,
     mutated_items TEXT NOT NULL
   );
   CREATE TABLE archive_records (
     id TEXT PRIMARY KEY,
     account_key TEXT NOT NULL,
     archived_at TEXT NOT NULL,
     record TEXT NOT NULL,
     run_id INTEGER NOT NULL REFERENCES job_runs(id)
   );
   CREATE INDEX archive_records_newest ON archive_records (archived_at DESC);
   CREATE TABLE job_logs (
     seq INTEGER PRIMARY KEY AUTOINCREMENT,
     run_id INTEGER NOT NULL REFERENCES job_runs(id),
     entry TEXT NOT NULL
   );`,
  `ALTER TABLE job_runs ADD COLUMN client_run_id TEXT;
   CREATE UNIQUE INDEX job_runs_client_run_id ON job_runs (client_run_id) WHERE client_run_id IS NOT NULL;
   CREATE TABLE job_run_parts (
     client_run_id TEXT NOT NULL,
     part_index INTEGER NOT NULL,
     part_count INTEGER NOT NULL,
     part TEXT NOT NULL,
     PRIMARY KEY (client_run_id, part_index)
   );`,
  // Parts kept before this step wait a day from it.
  `ALTER TABLE job_run_parts ADD COLUMN received_at INTEGER NOT NULL DEFAULT 0;
   ALTER TABLE job_run_parts ADD COLUMN bytes INTEGER NOT NULL DEFAULT 0;
   UPDATE job_run_parts SET received_at = CAST(strftime('%s', 'now') AS INTEGER) * 1000, bytes = length(CAST(part AS BLOB));`,
  `CREATE TABLE reddit_changes (
     account_key TEXT NOT NULL,
     thing_id TEXT NOT NULL,
     action TEXT NOT NULL,
     text_hash TEXT,
     old_text_hash TEXT,
     recorded_at TEXT NOT NULL,
     PRIMARY KEY (account_key, thing_id, action)
   ) WITHOUT ROWID;
   CREATE INDEX reddit_changes_age ON reddit_changes (recorded_at);
   ALTER TABLE job_runs ADD COLUMN content_digests TEXT;`,
  KEEP_RULES_MIGRATION,
  SAVED_COPIES_MIGRATION,
  DELETED_AGAIN_MIGRATION,
  // Parts kept before this step belong to no known run, so a part sent after it starts anew.
  'ALTER TABLE job_run_parts ADD COLUMN run_identity TEXT;',
  OPEN_RUNS_MIGRATION,
];

/**
 * @typedef {import('./run-record.mjs').JobRunRecord} JobRunRecord
 * @typedef {{ archivedCount: number, deletedCount: number, lastRunAt: string | null }} AccountHistory
 */

/**
 * The account a job covers: the page's job names it in its filters.
 * @param {Record<string, unknown>} job
 */
function jobAccountId(job) {
  const filters = /** @type {{ accountId?: unknown } | undefined} */ (job.filters);
  return typeof filters?.accountId === 'string' ? filters.accountId : '';
}

/**
 * The text a saved copy keeps; two copies with the same text are the same copy.
 * @param {Record<string, unknown>} item
 */
function savedText(item) {
  return JSON.stringify([item.title ?? null, item.body ?? null]);
}

/**
 * The id of a later copy whose text differs from the one saved under the record's id: the
 * same for the same text, so a retried run stores it once.
 * @param {string} id
 * @param {Record<string, unknown>} item
 */
function laterCopyId(id, item) {
  return `${id}-${createHash('sha256').update(savedText(item)).digest('hex').slice(0, 12)}`;
}

/**
 * @typedef {object} HistoryOptions
 * @property {() => number} [now] ms since the epoch
 * @property {import('./waiting-parts.mjs').Repeater} [repeater]
 * @property {import('./waiting-parts.mjs').PartLimits} [partLimits]
 * @property {(line: string) => void} [log]
 * @property {import('./history-file.mjs').Compaction} [compaction]
 */

/** @param {string} dataDir @param {HistoryOptions} [options] */
export function openHistory(dataDir, { now = Date.now, repeater = realRepeater, partLimits = PART_LIMITS, log = console.log, compaction = COMPACTION } = {}) {
  const path = join(dataDir, HISTORY_FILE);
  const { db, checkWritable } = openHistoryFile(path, { migrate, schemaVersion: MIGRATIONS.length, log });

  const insertRun = db.prepare(`INSERT INTO job_runs (job_id, account_key, dry_run, recorded_at, summary, job, items, mutated_items, client_run_id, content_digests)
    VALUES (@jobId, @accountKey, @dryRun, @recordedAt, @summary, @job, @items, @mutatedItems, @clientRunId, @content)`);
  const runByClientId = db.prepare('SELECT id, content_digests AS content FROM job_runs WHERE client_run_id = ?');

  /**
   * The run recorded under this clientRunId, if any; throws when the run given is another.
   * @param {string | undefined} clientRunId
   * @param {JobRunRecord} run
   * @param {boolean} whole
   * @returns {number | undefined}
   */
  function earlierRun(clientRunId, run, whole) {
    if (clientRunId === undefined) return undefined;
    const earlier = /** @type {{ id: number, content: string | null } | undefined} */ (runByClientId.get(clientRunId));
    if (earlier === undefined) return undefined;
    checkSameRun(earlier.content === null ? null : JSON.parse(earlier.content), run, whole);
    return Number(earlier.id);
  }
  const savedRecord = db.prepare('SELECT record FROM archive_records WHERE id = ?').pluck();
  // A saved copy is never replaced: it may be the only copy of the original text.
  const insertRecord = db.prepare(`INSERT INTO archive_records (id, account_key, archived_at, record, run_id)
    VALUES (@id, @accountKey, @archivedAt, @record, @runId) ON CONFLICT (id) DO NOTHING`);
  const insertLog = db.prepare('INSERT INTO job_logs (run_id, entry) VALUES (?, ?)');
  const upsertPart = db.prepare(`INSERT INTO job_run_parts (client_run_id, part_index, part_count, part, received_at, bytes, run_identity)
    VALUES (@clientRunId, @index, @count, @text, @receivedAt, @bytes, @identity)
    ON CONFLICT (client_run_id, part_index) DO UPDATE SET part_count = excluded.part_count, part = excluded.part,
      received_at = excluded.received_at, bytes = excluded.bytes, run_identity = excluded.run_identity`);
  const waitingIdentities = db.prepare('SELECT DISTINCT run_identity FROM job_run_parts WHERE client_run_id = ?').pluck();
  const dropUnknownParts = db.prepare('DELETE FROM job_run_parts WHERE client_run_id = ? AND run_identity IS NULL');
  const partsOf = db.prepare('SELECT part FROM job_run_parts WHERE client_run_id = ? ORDER BY part_index').pluck();
  const deleteParts = db.prepare('DELETE FROM job_run_parts WHERE client_run_id = ?');
  const newestRecords = db.prepare('SELECT record FROM archive_records ORDER BY archived_at DESC, rowid DESC LIMIT ?').pluck();
  const newestLogs = db.prepare('SELECT entry FROM job_logs ORDER BY seq DESC LIMIT ?').pluck();
  const archivedForAccount = db.prepare('SELECT COUNT(*) FROM archive_records WHERE account_key = ?').pluck();
  const realRunsForAccount = db.prepare(`SELECT COALESCE(SUM(json_extract(summary, '$.deleted')), 0) AS deleted,
      MAX(recorded_at) AS lastRunAt FROM job_runs WHERE account_key = ? AND dry_run = 0`);
  const waiting = waitingParts(db, { now, limits: partLimits });
  const openRuns = createOpenRuns(db, { now });

  // Parts of runs that never completed go at start and every hour after.
  function removeStaleParts() {
    try {
      checkWritable();
      waiting.removeStale();
    } catch (error) {
      // A history that takes no writes now keeps them until one that does.
      if (!(error instanceof HttpError)) console.error(`Veldane could not remove old run parts: ${error instanceof Error ? error.message : error}`);
    }
  }
  removeStaleParts();
  const staleCheck = repeater.every(removeStaleParts, STALE_CHECK_MS);

  /**
   * The id under which a copy is kept, or null when the same text is kept already.
   * @param {import('./run-record.mjs').ArchiveRecord} record
   */
  function copyId(record) {
    const saved = savedRecord.get(record.id);
    if (saved === undefined) return record.id;
    if (savedText(JSON.parse(String(saved)).item) === savedText(record.item)) return null;
    const laterId = laterCopyId(record.id, record.item);
    return savedRecord.get(laterId) === undefined ? laterId : null;
  }

  const recordRun = db.transaction((/** @type {JobRunRecord} */ run, /** @type {string} */ recordedAt) => {
    const earlier = earlierRun(run.clientRunId, run, true);
    if (earlier !== undefined) return earlier;
    const { lastInsertRowid } = insertRun.run({
      jobId: run.job.id,
      accountKey: accountKey(jobAccountId(run.job)),
      dryRun: run.summary.dryRun ? 1 : 0,
      recordedAt,
      summary: JSON.stringify(run.summary),
      job: JSON.stringify(run.job),
      items: JSON.stringify(run.items),
      mutatedItems: JSON.stringify(run.mutatedItems),
      clientRunId: run.clientRunId ?? null,
      content: JSON.stringify(runContent(run)),
    });
    for (const record of withCopiesSentAlong(run)) {
      const id = copyId(record);
      if (id === null) continue;
      insertRecord.run({
        id,
        accountKey: accountKey(String(record.item.accountId ?? '')),
        archivedAt: record.archivedAt,
        record: JSON.stringify({ ...record, id }),
        runId: lastInsertRowid,
      });
    }
    for (const entry of run.logs) insertLog.run(lastInsertRowid, JSON.stringify(entry));
    if (run.clientRunId !== undefined) {
      deleteParts.run(run.clientRunId);
      openRuns.forget(run.clientRunId);
    }
    return Number(lastInsertRowid);
  });

  /**
   * The run's copies, with those its changes carried that it no longer holds (the window's last
   * item, when the window closed before its place was written).
   * @param {JobRunRecord} run
   */
  function withCopiesSentAlong(run) {
    if (run.clientRunId === undefined) return run.archiveRecords;
    const held = new Set(run.archiveRecords.map((record) => record.id));
    return [...run.archiveRecords, ...openRuns.copiesOf(run.clientRunId).filter((record) => !held.has(record.id))];
  }

  const storePart = db.transaction((/** @type {JobRunRecord} */ run, /** @type {import('./run-record.mjs').RunPart} */ part) => {
    const clientRunId = String(run.clientRunId);
    const earlier = earlierRun(clientRunId, run, false);
    if (earlier !== undefined) return { runId: earlier };
    const identity = partsIdentity(run, part);
    dropUnknownParts.run(clientRunId);
    // Another run's parts under the same id would be joined into one run with the first's job.
    if (waitingIdentities.all(clientRunId).some((waitingIdentity) => waitingIdentity !== identity)) {
      throw new HttpError(409, RUN_ID_REUSED, 'run_id_reused');
    }
    const text = JSON.stringify(run);
    upsertPart.run({ clientRunId, ...part, text, identity, ...waiting.admit(clientRunId, part.index, text) });
    const parts = partsOf.all(clientRunId);
    if (parts.length < part.count) return { received: parts.length };
    return { parts: parts.map((text) => /** @type {JobRunRecord} */ (JSON.parse(String(text)))) };
  });

  return {
    /** @param {JobRunRecord} run @returns {number} the run's id; a run sent again keeps the first's */
    recordRun: (run) => {
      checkWritable();
      return recordRun(run, new Date(now()).toISOString());
    },
    /**
     * Keeps one part of a run sent in parts until all have arrived.
     * @param {JobRunRecord} run the part, under its run's clientRunId
     * @param {import('./run-record.mjs').RunPart} part
     * @returns {{ runId: number } | { received: number } | { parts: JobRunRecord[] }} the run's id when
     *   it was recorded already, how many parts are here, or every part in order once all are
     */
    storePart: (run, part) => {
      checkWritable();
      return storePart(run, part);
    },
    /**
     * The newest saved copies, at most `limit` of them and `bytes` of their stored JSON in all,
     * but always the newest one.
     * @param {number} limit @param {number} bytes
     * @returns {unknown[]} newest first
     */
    archiveRecords(limit, bytes) {
      const records = [];
      let taken = 0;
      for (const text of newestRecords.iterate(limit)) {
        taken += Buffer.byteLength(String(text));
        if (records.length > 0 && taken > bytes) break;
        records.push(JSON.parse(String(text)));
      }
      return records;
    },
    /** @param {number} limit @returns {unknown[]} newest first */
    logs: (limit) => newestLogs.all(limit).map((text) => JSON.parse(String(text))),
    /** @param {string} accountId @returns {AccountHistory} */
    forAccount(accountId) {
      const key = accountKey(accountId);
      const runs = /** @type {{ deleted: number, lastRunAt: string | null }} */ (realRunsForAccount.get(key));
      return { archivedCount: Number(archivedForAccount.get(key)), deletedCount: Number(runs.deleted), lastRunAt: runs.lastRunAt };
    },
    /** Each account's keep rules, under its account key. */
    keepRules: keepRulesTable(db, checkWritable, now),
    /** Each change of a run not recorded yet, with its copy, kept before the change is sent. */
    openRuns,
    /**
     * Records the runs that ended without recording themselves, as runs that did not finish.
     * @param {'window' | 'command'} asker @param {readonly string[]} held the window's paused runs
     * @returns {{ clientRunId: string, origin: string, startedAt: string, changed: number }[]}
     */
    recordEnded(asker, held) {
      checkWritable();
      return openRuns.ended(asker, held).map(({ record, ...ended }) => {
        recordRun(record, new Date(now()).toISOString());
        return ended;
      });
    },
    /** Forgets a run's waiting parts, as when they do not join into a run. @param {string} clientRunId */
    dropParts: (clientRunId) => { deleteParts.run(clientRunId); },
    /** The open database, for the modules that keep their own tables in it. */
    connection: db,
    /** Throws the refusal every write gets while the history may not be written. */
    checkWritable,
    /** Gives the room of what was removed back to the disk when it is worth it; at start. */
    compact() {
      try {
        checkWritable();
        compactWhenWasteful(db, path, { log, compaction });
      } catch (error) {
        if (!(error instanceof HttpError)) log(`Veldane could not give the history's unused room back: ${error instanceof Error ? error.message : error}`);
      }
    },
    close: () => {
      repeater.clear(staleCheck);
      db.close();
    },
  };
}

/** @param {import('better-sqlite3').Database} db */
function migrate(db) {
  const current = Number(db.pragma('user_version', { simple: true }));
  MIGRATIONS.slice(current).forEach((step, index) => {
    db.transaction(() => {
      db.exec(step);
      db.pragma(`user_version = ${current + index + 1}`);
    })();
  });
}

/** @typedef {ReturnType<typeof openHistory>} History */
