/** What a cleanup needs from a service, whatever carries it out. */
import type { TraceChange } from './traces';
import type { ActionResult, CleanupFilters, ContentItem, DeleteConfirmations, RateLimitState, ServiceAccount, ServiceId } from './types';

export interface ServiceCapabilities {
  canArchive: boolean;
  canEdit: boolean;
  canDelete: boolean;
  canSchedule: boolean;
  supportsOfficialApi: boolean;
  needsBrowserAutomation: boolean;
}

export interface ServiceConnector {
  readonly id: ServiceId;
  readonly label: string;
  readonly capabilities: ServiceCapabilities;
  listAccounts(): Promise<ServiceAccount[]>;
  listItems(filters: CleanupFilters): Promise<ContentItem[]>;
  archiveItem(item: ContentItem): Promise<ActionResult>;
  editItem(item: ContentItem, replacementText: string): Promise<ActionResult>;
  deleteItem(item: ContentItem): Promise<ActionResult>;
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
