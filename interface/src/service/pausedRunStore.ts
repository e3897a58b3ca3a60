/**
 * Keeps the paused run on disk as pieces: one write at a time and in order, a step when the
 * run only grew since the last write, a new head otherwise. A record of the older single-key
 * form is read once and rewritten as pieces.
 */
import type { PausedRun } from '../core/types';
import { clearPausedRun, failureText, readPausedRun, type StorageResult, type StorageSource } from './pausedRun';
import { PIECE_LISTS, type PieceChange, type PieceStore } from './pieceStore';
import { copyPieces, followsOn, headPiece, restorePieces, runIdOf, stepPiece, type CopyPiece, type Position } from './runPieces';

export interface PausedRunStore {
  /** The stored run, if any; reads nothing written after it was called. */
  restore(): Promise<PausedRun | null>;
  /** Resolves once the run is on disk, or with why it is not. */
  write(run: PausedRun): Promise<StorageResult>;
  clear(): Promise<StorageResult>;
}

const addCopies = (copies: CopyPiece[]): PieceChange['add'] => copies.map((piece) => ({ list: 'copies', piece }));

export function createPausedRunStore(pieces: PieceStore, storage: StorageSource): PausedRunStore {
  let position: Position | null = null;
  // Until the first clear, the pieces may hold what no restore could read.
  let maybeStored = true;
  let queue: Promise<unknown> = Promise.resolve();

  function inTurn<T>(task: () => Promise<T>): Promise<T> {
    const turn = queue.then(task);
    queue = turn.catch(() => undefined);
    return turn;
  }

  async function attempt(write: () => Promise<void>): Promise<StorageResult> {
    try {
      await write();
      return { ok: true };
    } catch (failure) {
      return { ok: false, error: failureText(failure) };
    }
  }

  /** Saved copies already stored are kept when the run's copies begin with them. */
  async function writeHead(run: PausedRun): Promise<void> {
    const runId = runIdOf(run);
    const same = position?.runId === runId ? position : null;
    const kept = same && same.copyIds.every((id, index) => run.archiveRecords[index]?.id === id) ? same : null;
    const segment = kept ? kept.segment + 1 : 1;
    const copyMarks = kept ? { ...kept.copyMarks, [kept.segment]: kept.seq } : {};
    const fresh = run.archiveRecords.slice(kept ? kept.copyIds.length : 0);
    maybeStored = true;
    await pieces.commit({
      empty: kept ? ['heads', 'steps'] : [...PIECE_LISTS],
      add: [{ list: 'heads', piece: headPiece(run, runId, segment, copyMarks) }, ...addCopies(copyPieces(fresh, { runId, segment, seq: 0 }))],
    });
    position = { runId, segment, seq: 0, copyMarks, copyIds: run.archiveRecords.map((record) => record.id), base: run, last: run };
  }

  async function writeStep(at: Position, run: PausedRun): Promise<void> {
    const seq = at.seq + 1;
    const fresh = run.archiveRecords.slice(at.last.archiveRecords.length);
    await pieces.commit({
      empty: [],
      add: [{ list: 'steps', piece: stepPiece(at, run, seq) }, ...addCopies(copyPieces(fresh, { runId: at.runId, segment: at.segment, seq }))],
    });
    at.seq = seq;
    at.last = run;
    at.copyIds.push(...fresh.map((record) => record.id));
  }

  /** The older record stays until its pieces are written, so a failed write loses nothing. */
  async function migrate(older: PausedRun): Promise<PausedRun> {
    const written = await attempt(() => writeHead(older));
    if (written.ok) clearPausedRun(storage);
    return older;
  }

  return {
    restore: () =>
      inTurn(async () => {
        const older = readPausedRun(storage);
        if (older) return migrate(older);
        try {
          const lists = await pieces.readAll();
          maybeStored = PIECE_LISTS.some((list) => lists[list].length > 0);
          position = restorePieces(lists);
        } catch {
          position = null;
        }
        return position?.last ?? null;
      }),
    write: (run) =>
      inTurn(() =>
        attempt(async () => {
          const at = position;
          if (at?.last === run) return;
          if (at && at.runId === runIdOf(run) && followsOn(at.last, run, at.base)) await writeStep(at, run);
          else await writeHead(run);
        }),
      ),
    clear: () =>
      inTurn(async () => {
        const older = clearPausedRun(storage);
        if (!maybeStored) return older;
        position = null;
        const cleared = await attempt(() => pieces.commit({ empty: [...PIECE_LISTS], add: [] }));
        if (cleared.ok) maybeStored = false;
        return older.ok ? cleared : older;
      }),
  };
}
