/** What a cleanup needs from a service, whatever carries it out. */
import type { TraceChange } from './traces';
import type { ActionResult, ArchiveRecord, CleanupFilters, ContentItem, DeleteConfirmations, RateLimitState, ServiceAccount, ServiceId } from './types';

export interface ServiceCapabilities {
  canArchive: boolean;
  canEdit: boolean;
  canDelete: boolean;
  canSchedule: boolean;
  supportsOfficialApi: boolean;
  needsBrowserAutomation: boolean;
}

/** Who started a run: the window keeps its paused runs as its own; the command keeps none. */
export type RunOrigin = 'window' | 'command' | 'scheduled';

/** The run a connector's changes belong to, so that each is kept with its copy before it is sent. */
export interface RunOfChanges {
  clientRunId: string;
  origin: RunOrigin;
  jobId: string;
  action: string;
  accountId: string;
}

export interface ServiceConnector {
  readonly id: ServiceId;
  readonly label: string;
  readonly capabilities: ServiceCapabilities;
  listAccounts(): Promise<ServiceAccount[]>;
  listItems(filters: CleanupFilters): Promise<ContentItem[]>;
  archiveItem(item: ContentItem): Promise<ActionResult>;
  /** `copy` is the item's saved copy, to be kept before the change is sent. */
  editItem(item: ContentItem, replacementText: string, copy?: ArchiveRecord): Promise<ActionResult>;
  deleteItem(item: ContentItem, copy?: ArchiveRecord): Promise<ActionResult>;
  /** Only where deletes can be pending: asks which of these (remoteIds) are gone by now. */
  confirmDeletes?(remoteIds: string[]): Promise<DeleteConfirmations>;
  /** Only where replacements can be pending: asks which of these Reddit shows replaced by now. */
  confirmEdits?(remoteIds: string[]): Promise<DeleteConfirmations>;
  /** Only where the account's votes, saves and hides are items: undoes the trace an item is. */
  undoTrace?(item: ContentItem): Promise<ActionResult>;
  /** Asks which of these undone traces (remoteIds) Reddit shows undone by now. */
  confirmUndos?(change: TraceChange, remoteIds: string[]): Promise<DeleteConfirmations>;
  getRateLimitState(): Promise<RateLimitState>;
}
