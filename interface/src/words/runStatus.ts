/** The run as the Clean Up view shows it: its status line and the live queue. */
import type { CleanupAction, PaceFigures, RunMode } from '../core/types';
import type { MetaPart } from './format';

export type RunStatusPhase = 'idle' | 'planning' | 'running' | 'saving' | 'paused' | 'done' | 'error';

export interface RunStatus extends Partial<PaceFigures> {
  phase: RunStatusPhase;
  mode: RunMode;
  message: string;
  /** Items finished in the whole run, over all its segments. */
  completed: number;
  total: number;
  planKey?: string;
  pauseRequested?: boolean;
  /** Deletes of the finished run still waiting for Reddit's confirmation. */
  confirming?: number;
  /** Items whose change Reddit confirmed, over the whole run. */
  changed?: number;
  /** Items that failed or that Reddit kept as they were. */
  notChanged?: number;
  startedAt?: string;
  finishedAt?: string;
  /** While the run sits out a wait before Reddit is asked again: the wait's sentence as it began. */
  redditWait?: string;
}

export function idleStatus(): RunStatus {
  return { phase: 'idle', mode: 'preview', message: '', completed: 0, total: 0 };
}

export type QueueItemStatus = 'active' | 'done' | 'skipped' | 'error';

export interface QueueItem {
  id: string;
  /** Absent on error entries. */
  itemRemoteId?: string;
  label: string;
  meta: MetaPart[];
  content: string;
  status: QueueItemStatus;
}

export interface PreviewRun {
  planKey: string;
  count: number;
  breakdown: string;
  action: CleanupAction;
  createdAt: string;
}

export interface RunStatusFlags {
  busy: boolean;
  paused: boolean;
  /** Nothing that edits the job may change. */
  locked: boolean;
  /** A real run finished; a new one waits until the settings or items change. */
  applied: boolean;
}

export function runStatusFlags(status: Pick<RunStatus, 'phase' | 'mode'>): RunStatusFlags {
  const busy = status.phase === 'planning' || status.phase === 'running' || status.phase === 'saving';
  const paused = status.phase === 'paused';
  return { busy, paused, locked: busy || paused, applied: status.phase === 'done' && status.mode === 'apply' };
}

export type RunStatusGlyph = 'spinner' | 'pause' | 'check';

export function runStatusGlyph(status: Pick<RunStatus, 'phase' | 'mode'>): RunStatusGlyph {
  const { busy, paused } = runStatusFlags(status);
  return busy ? 'spinner' : paused ? 'pause' : 'check';
}

/** Whole per cent of done in total, held within 0 and 100. */
export function clampPercent(done: number, total: number): number {
  return Math.min(100, Math.max(0, Math.round((done / total) * 100)));
}
