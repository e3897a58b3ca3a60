/** The per-service connectors a cleanup works through, and the live Reddit listing. */
import { failedActionResult, listMember, type ApiClient } from './api';
import type { RunOfChanges, ServiceCapabilities, ServiceConnector } from '../core/connector';
import type { Clock } from '../core/environment';
import { filterItems } from '../core/matching';
import { changeOf, tracesOf, type TraceChange } from '../core/traces';
import type { ActionResult, ArchiveRecord, CleanupFilters, ContentItem, ContentTypeFilter, DeleteConfirmations, RateLimitState, ServiceAccount } from '../core/types';

const FULL_CAPABILITIES: ServiceCapabilities = {
  canArchive: true,
  canEdit: true,
  canDelete: true,
  canSchedule: true,
  supportsOfficialApi: true,
  needsBrowserAutomation: false,
};

export const CHOOSE_DISCORD_SERVER_TEXT = 'Choose a Discord server before loading messages.';

const succeeded = (item: ContentItem, action: ActionResult['action'], message: string): ActionResult => ({
  itemId: item.id,
  action,
  ok: true,
  message,
});

const refused = (item: ContentItem, action: ActionResult['action'], message: string): ActionResult => ({
  itemId: item.id,
  action,
  ok: false,
  message,
});

const accountList = (account: ServiceAccount | null | undefined): ServiceAccount[] => (account ? [account] : []);

const query = (path: string, parameters: Record<string, string>) => `${path}?${new URLSearchParams(parameters)}`;

export interface RedditListing extends Record<string, unknown> {
  items: ContentItem[];
  account?: ServiceAccount | null;
  accountId?: string;
  /** The listing ended at Reddit's cap on how far back a listing reaches, not at the account's first item. */
  limitReached?: boolean;
}

/** The listing of the account's own items a choice loads; 'all' for choices of traces alone. */
const ownListing = (choice: ContentTypeFilter): string => (choice === 'post' || choice === 'comment' ? choice : 'all');

/** The service's Reddit listing, narrowed to the items the filters cover. */
export async function listRedditItems(api: ApiClient, filters: CleanupFilters): Promise<RedditListing> {
  const answer = await api.serviceRequest(query('/api/reddit/items', { limit: '100', pages: '10', type: ownListing(filters.contentType) }));
  const items = listMember<ContentItem>(answer, 'items');
  const listing = answer as RedditListing;
  const accountId = listing.account?.id || listing.accountId || filters.accountId;
  return { ...listing, items: filterItems(items, { ...filters, accountId }) };
}

/** The account's traces a choice holds, one listing each, newest first within each. */
export async function listRedditTraces(api: ApiClient, choice: ContentTypeFilter): Promise<ContentItem[]> {
  const lists = await Promise.all(tracesOf(choice).map(async (trace) =>
    listMember<ContentItem>(await api.serviceRequest(query('/api/reddit/items', { limit: '100', pages: '10', type: trace })), 'items')));
  return lists.flat();
}

export class LiveRedditConnector implements ServiceConnector {
  readonly id = 'reddit';
  readonly label = 'Reddit';
  readonly capabilities = FULL_CAPABILITIES;

  /** With `run`, every change is kept with its item and copy before it is sent. */
  constructor(
    private readonly api: ApiClient,
    private readonly run?: RunOfChanges,
  ) {}

  async listAccounts(): Promise<ServiceAccount[]> {
    return accountList((await this.api.fetchRedditStatus()).account);
  }

  async listItems(filters: CleanupFilters): Promise<ContentItem[]> {
    return (await listRedditItems(this.api, filters)).items;
  }

  async archiveItem(item: ContentItem): Promise<ActionResult> {
    return succeeded(item, 'archive', `Saved a copy of Reddit item ${item.remoteId}.`);
  }

  /** The old text lets the read-back tell a replacement Reddit has not shown yet from other text. */
  async editItem(item: ContentItem, replacementText: string, copy?: ArchiveRecord): Promise<ActionResult> {
    try {
      const change = { thingId: item.remoteId, text: replacementText, oldText: item.body, confirm: 'later', ...this.along(item, copy) };
      const answer = await this.post('/api/reddit/edit', change);
      if (answer.pending !== true) return succeeded(item, 'edit', `Edited ${item.remoteId} on Reddit`);
      return { ...succeeded(item, 'edit', `Sent the replacement of ${item.remoteId} to Reddit`), pending: true };
    } catch (failure) {
      return failedActionResult(item, 'edit', failure);
    }
  }

  /** The service answers once Reddit took the delete; whether the item is gone is asked later, in batches. */
  async deleteItem(item: ContentItem, copy?: ArchiveRecord): Promise<ActionResult> {
    try {
      const answer = await this.post('/api/reddit/delete', { thingId: item.remoteId, confirm: 'later', ...this.along(item, copy) });
      if (answer.pending !== true) return succeeded(item, 'delete', `Deleted ${item.remoteId} on Reddit`);
      return { ...succeeded(item, 'delete', `Sent the delete of ${item.remoteId} to Reddit`), pending: true };
    } catch (failure) {
      return failedActionResult(item, 'delete', failure);
    }
  }

  confirmDeletes(remoteIds: string[]): Promise<DeleteConfirmations> {
    return this.confirmations('/api/reddit/delete/confirmations', remoteIds);
  }

  confirmEdits(remoteIds: string[]): Promise<DeleteConfirmations> {
    return this.confirmations('/api/reddit/edit/confirmations', remoteIds);
  }

  /** Like a delete, the service answers once Reddit took the change; a read-back proves it later. */
  async undoTrace(item: ContentItem): Promise<ActionResult> {
    const change = changeOf(item.trace ?? 'saved');
    try {
      await this.post(`/api/reddit/${change}`, { thingId: item.remoteId });
      return { ...succeeded(item, change, `Sent the ${change} of ${item.remoteId} to Reddit`), pending: true };
    } catch (failure) {
      return failedActionResult(item, change, failure);
    }
  }

  confirmUndos(change: TraceChange, remoteIds: string[]): Promise<DeleteConfirmations> {
    return this.confirmations(`/api/reddit/${change}/confirmations`, remoteIds);
  }

  private async confirmations(path: string, remoteIds: string[]): Promise<DeleteConfirmations> {
    const answer = await this.post(path, { thingIds: remoteIds });
    return {
      confirmed: listMember<string>(answer, 'confirmed'),
      waiting: listMember<string>(answer, 'waiting'),
      failed: listMember<DeleteConfirmations['failed'][number]>(answer, 'failed'),
    };
  }

  async getRateLimitState(): Promise<RateLimitState> {
    const status = await this.api.fetchRedditStatus();
    return status.rateLimit ?? { note: 'Log in with Reddit and load items to see current rate-limit details.' };
  }

  /** The run a change belongs to, and the item or its copy, which holds the item. */
  private along(item: ContentItem, copy: ArchiveRecord | undefined): Record<string, unknown> {
    if (!this.run) return {};
    return copy ? { run: this.run, copy } : { run: this.run, item };
  }

  private post(path: string, body: Record<string, unknown>) {
    return this.api.serviceRequest(path, { method: 'POST', body: JSON.stringify(body) });
  }
}

export class DiscordConnector implements ServiceConnector {
  readonly id = 'discord';
  readonly label = 'Discord';
  readonly capabilities = { ...FULL_CAPABILITIES, canEdit: false };

  constructor(
    private readonly guildId: string,
    private readonly api: ApiClient,
  ) {}

  async listAccounts(): Promise<ServiceAccount[]> {
    return accountList((await this.api.fetchDiscordStatus()).account);
  }

  async listItems(filters: CleanupFilters): Promise<ContentItem[]> {
    if (!this.guildId) throw new Error(CHOOSE_DISCORD_SERVER_TEXT);
    const parameters: Record<string, string> = { guildId: this.guildId, limit: '25' };
    // The service searches with the keyword as typed; the local filter then trims it.
    if (filters.keyword) parameters.content = filters.keyword;
    const answer = await this.api.apiRequest(query('/api/discord/items', parameters));
    return filterItems(listMember<ContentItem>(answer, 'items'), filters);
  }

  async archiveItem(item: ContentItem): Promise<ActionResult> {
    return succeeded(item, 'archive', `Saved a copy of Discord message ${item.remoteId}.`);
  }

  async editItem(item: ContentItem): Promise<ActionResult> {
    return refused(item, 'edit', 'Discord does not let apps edit messages written by a user.');
  }

  /** A failed request is thrown, not returned: it interrupts the run so that it can be resumed. */
  async deleteItem(item: ContentItem): Promise<ActionResult> {
    const channelId = item.raw?.channel_id;
    if (typeof channelId !== 'string' || !channelId) {
      return refused(item, 'delete', 'Discord channel id is missing for this message.');
    }
    await this.api.apiRequest('/api/discord/delete', {
      method: 'POST',
      body: JSON.stringify({ channelId, messageId: item.remoteId }),
    });
    return succeeded(item, 'delete', `Deleted Discord message ${item.remoteId}`);
  }

  async getRateLimitState(): Promise<RateLimitState> {
    return { note: 'Discord rate limits are returned per endpoint and should be respected by the local backend.' };
  }
}

const MOCK_RATE_LIMIT_WINDOW_MS = 540_000;

/** Works on items already loaded into the page; touches nothing outside it. */
export class LocalRedditConnector implements ServiceConnector {
  readonly id = 'reddit';
  readonly label = 'Reddit';
  readonly capabilities = FULL_CAPABILITIES;

  constructor(
    private readonly accounts: readonly ServiceAccount[],
    private readonly items: readonly ContentItem[],
    private readonly clock: Clock,
  ) {}

  async listAccounts(): Promise<ServiceAccount[]> {
    return this.accounts.filter((account) => account.service === 'reddit');
  }

  async listItems(filters: CleanupFilters): Promise<ContentItem[]> {
    return filterItems(this.items, filters);
  }

  async archiveItem(item: ContentItem): Promise<ActionResult> {
    return succeeded(item, 'archive', `Saved a copy of ${item.type} from ${item.location}`);
  }

  async editItem(item: ContentItem, replacementText: string): Promise<ActionResult> {
    return succeeded(item, 'edit', `Replaced ${item.type} text with "${replacementText}"`);
  }

  async deleteItem(item: ContentItem): Promise<ActionResult> {
    return succeeded(item, 'delete', `Deleted ${item.type} from ${item.location}`);
  }

  async getRateLimitState(): Promise<RateLimitState> {
    return {
      remaining: 72,
      resetAt: new Date(this.clock.now() + MOCK_RATE_LIMIT_WINDOW_MS).toISOString(),
      note: 'Mock connector. Real Reddit runs should respect OAuth headers and backoff.',
    };
  }
}
