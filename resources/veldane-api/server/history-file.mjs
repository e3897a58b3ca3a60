// Opening the history's SQLite file: for writing when the disk lets it, else for reading only
// (sign-in, listing and deleting need no disk), and noticing when the file is removed under a
// running service.
import Database from 'better-sqlite3';
import { existsSync, statSync, statfsSync } from 'node:fs';
import { dirname } from 'node:path';
import { HttpError } from './http-kit.mjs';

export const DISK_FULL = 'The disk is full, so the run was not saved.';
export const HISTORY_MISSING = "Veldane's history file was removed while Veldane was running, so nothing more can be saved. Restart Veldane.";
// What a full disk, a read-only file system or a file without write permission gives on opening.
const CANNOT_WRITE = /^SQLITE_(FULL|IOERR|CANTOPEN|READONLY|PERM)/;

/**
 * @typedef {object} HistoryFile
 * @property {import('better-sqlite3').Database} db
 * @property {() => void} checkWritable throws the refusal every write gets when it may not write
 */

/**
 * Which file is at a path now, or null when none is.
 * @param {string} path
 */
function fileAt(path) {
  const stat = statSync(path, { bigint: true, throwIfNoEntry: false });
  return stat ? `${stat.dev}:${stat.ino}` : null;
}

/**
 * Refuses writes once the database or its WAL is no longer the file at its path: SQLite would
 * go on writing to the removed file, and every run answered as saved would be lost at the
 * next start.
 * @param {string} path the database's
 */
function fileWatch(path) {
  const paths = [path, `${path}-wal`];
  const opened = paths.map(fileAt);
  let removed = false;
  return function checkStillThere() {
    removed ||= paths.some((file, index) => fileAt(file) !== opened[index]);
    if (removed) throw new HttpError(503, HISTORY_MISSING, 'history_missing');
  };
}

/** @param {unknown} error */
const reasonOf = (error) => (error instanceof Error ? error.message : String(error));

/**
 * @param {string} path
 * @param {(db: import('better-sqlite3').Database) => void} migrate
 * @returns {HistoryFile | { cannotWrite: unknown }}
 */
function openWritable(path, migrate) {
  /** @type {import('better-sqlite3').Database | undefined} */
  let db;
  try {
    db = new Database(path);
    db.pragma('journal_mode = WAL');
    db.pragma('synchronous = FULL');
    db.pragma('foreign_keys = ON');
    migrate(db);
    return { db, checkWritable: fileWatch(path) };
  } catch (error) {
    db?.close();
    if (!CANNOT_WRITE.test(String(/** @type {{ code?: unknown }} */ (error)?.code))) throw error;
    return { cannotWrite: error };
  }
}

/**
 * The history kept so far, or null when there is none this version can read. Exclusive locking
 * keeps SQLite from the shared-memory file, which a full disk cannot give it.
 * @param {string} path
 * @param {number} schemaVersion
 */
function openReadable(path, schemaVersion) {
  if (!existsSync(path)) return null;
  /** @type {import('better-sqlite3').Database | undefined} */
  let db;
  try {
    db = new Database(path, { fileMustExist: true });
    db.pragma('locking_mode = EXCLUSIVE');
    db.pragma('query_only = ON');
    if (Number(db.pragma('user_version', { simple: true })) === schemaVersion) return db;
  } catch {
    // Unreadable as well: the service runs without a history.
  }
  db?.close();
  return null;
}

/** Every write refused as the full disk it most likely is. */
function refuseWrites() {
  throw new HttpError(507, DISK_FULL, 'disk_full');
}

/**
 * The history file for writing; when it cannot be written, for reading only, or an empty history
 * when it cannot be read either (a first start on a full disk). Either way the service runs.
 * @param {string} path
 * @param {{ migrate: (db: import('better-sqlite3').Database) => void, schemaVersion: number, log: (line: string) => void }} options
 * @returns {HistoryFile}
 */
export function openHistoryFile(path, { migrate, schemaVersion, log }) {
  const writable = openWritable(path, migrate);
  if ('db' in writable) return writable;
  const kept = openReadable(path, schemaVersion);
  const reason = reasonOf(writable.cannotWrite);
  if (kept) {
    log(`Veldane's history could not be opened for writing (${reason}), so it is read-only and no run is saved until Veldane restarts.`);
    return { db: kept, checkWritable: refuseWrites };
  }
  log(`Veldane's history could not be opened for writing (${reason}), so Veldane runs without one and no run is saved until it restarts.`);
  const empty = new Database(':memory:');
  migrate(empty);
  return { db: empty, checkWritable: refuseWrites };
}

/** @typedef {{ minFreeBytes: number, freeDiskBytes: (dir: string) => number }} Compaction */
/** @type {Compaction} */
export const COMPACTION = {
  minFreeBytes: 64 * 1024 * 1024,
  freeDiskBytes: (dir) => {
    const { bavail, bsize } = statfsSync(dir);
    return bavail * bsize;
  },
};

/**
 * Gives back the room of removed copies and runs when it is a good share of the file: SQLite
 * keeps freed pages for itself. VACUUM writes a whole new copy first, so it needs about the
 * file's size free on the disk.
 * @param {import('better-sqlite3').Database} db
 * @param {string} path
 * @param {{ log: (line: string) => void, compaction?: Compaction }} options
 */
export function compactWhenWasteful(db, path, { log, compaction = COMPACTION }) {
  const pageSize = Number(db.pragma('page_size', { simple: true }));
  const pages = Number(db.pragma('page_count', { simple: true }));
  const free = Number(db.pragma('freelist_count', { simple: true }));
  const freeBytes = free * pageSize;
  if (free * 4 <= pages || freeBytes <= compaction.minFreeBytes) return;
  const fileBytes = pages * pageSize;
  if (compaction.freeDiskBytes(dirname(path)) < fileBytes) {
    log(`Veldane's history holds ${Math.round(freeBytes / 1024 / 1024)} MB of unused room, but the disk has too little free space to give it back now.`);
    return;
  }
  db.exec('VACUUM');
  db.pragma('wal_checkpoint(TRUNCATE)');
}
