/** The run as the Clean Up view shows it: its status line and the live queue. */
import type { CleanupAction, PaceFigures } from '../core/types';
import type { MetaPart } from './format';

export type RunStatusPhase = 'idle' | 'planning' | 'running' | 'saving' | 'paused' | 'done' | 'error';
export type RunMode = 'preview' | 'apply';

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
