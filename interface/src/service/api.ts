/** The request functions the application root and the connectors call on the local API service. */
import type { Fetch, Timers } from '../core/environment';
import { createRequestHelpers, errorText, type JsonObject, type RequestHelpers } from './request';
import { pageBridge, startServiceSignIn, type CommandBridge } from './signIn';
import type {
  ActionResult,
  ArchiveRecord,
  ContentItem,
  JobRunRecord,
  RateLimitState,
  RunLogEntry,
  ServiceAccount,
} from '../core/types';

export interface RedditConfig {
  loginReady: boolean;
  configured: boolean;
  /** Why there is no Reddit app, when there is none. */
  message?: string;
}

export interface RedditStatus {
  connected: boolean;
  username?: string;
  account?: ServiceAccount | null;
  rateLimit?: RateLimitState | null;
  /** Nobody is signed in because the system keyring, which holds the saved sign-in, did not answer. */
  keyringUnavailable?: boolean;
}

export interface DiscordStatus {
  botTokenConfigured?: boolean;
  account?: ServiceAccount | null;
  guilds?: { id: string }[];
}

export interface LocalBrowserStatus {
  available: boolean;
}

export interface LocalBrowserLogin {
  loginMode?: string;
  browser?: string;
  reused?: boolean;
}

export interface LocalBrowserSession {
  connected: boolean;
  account?: ServiceAccount | null;
  username?: string;
  message?: string;
}

export interface JobRunAnswer extends Record<string, unknown> {
  archiveRecords: ArchiveRecord[];
  logs: RunLogEntry[];
}

export type SweepPhase = 'idle' | 'running' | 'done' | 'cancelled' | 'failed';

/** The service's search of an account's history past the listing limit. */
export interface SweepState {
  state: SweepPhase;
  found: number;
  listingsDone: number;
  listingsTotal: number;
  remainingMs: number | null;
  message?: string;
  /** What was found; sent once the search is done or cancelled. */
  items?: ContentItem[];
}

export interface LookupAnswer {
  items: ContentItem[];
  /** Ids Reddit no longer has, or shows deleted. */
  gone: string[];
  notYours: string[];
}

export interface ApiEnvironment {
  fetch: Fetch;
  timers: Timers;
  baseUrl: string;
  bridge: CommandBridge | undefined;
  apiToken: () => string | undefined;
}

export type ApiClient = ReturnType<typeof createApiClient>;

const DEFAULT_ACCOUNT_KEY = JSON.stringify({ accountKey: 'default' });

export function createApiClient(overrides: Pick<ApiEnvironment, 'fetch' | 'timers'> & Partial<ApiEnvironment>) {
  const { bridge = pageBridge(), ...requestOverrides } = overrides;
  const helpers: RequestHelpers = createRequestHelpers(requestOverrides);
  const { apiRequest, serviceRequest, historyRequest } = helpers;
  const post = (body: string) => ({ method: 'POST', body });

  return {
    ...helpers,
    fetchRedditConfig: () => answerAs<RedditConfig>(serviceRequest('/api/reddit/config')),
    fetchRedditStatus: () => answerAs<RedditStatus>(serviceRequest('/api/reddit/status')),
    postRedditDisconnect: async (): Promise<void> => {
      await serviceRequest('/api/reddit/disconnect', post('{}'));
    },
    startRedditSignIn: (): Promise<void> => startServiceSignIn(apiRequest, 'reddit', bridge),
    startSweep: () => answerAs<SweepState>(serviceRequest('/api/reddit/sweep', post('{}'))),
    fetchSweep: () => answerAs<SweepState>(serviceRequest('/api/reddit/sweep')),
    cancelSweep: () => answerAs<SweepState>(serviceRequest('/api/reddit/sweep/cancel', post('{}'))),
    lookupRedditItems: async (thingIds: readonly string[]): Promise<LookupAnswer> => {
      const answer = await serviceRequest('/api/reddit/items/lookup', post(JSON.stringify({ thingIds })));
      const list = (member: string) => (Array.isArray(answer[member]) ? (answer[member] as string[]) : []);
      return { items: listMember<ContentItem>(answer, 'items'), gone: list('gone'), notYours: list('notYours') };
    },
    fetchDiscordConfig: () => apiRequest('/api/discord/config'),
    fetchDiscordStatus: () => answerAs<DiscordStatus>(apiRequest('/api/discord/status')),
    fetchLocalBrowserStatus: () => answerAs<LocalBrowserStatus>(apiRequest('/api/local-browser/status')),
    requestLocalBrowserLogin: () =>
      answerAs<LocalBrowserLogin>(apiRequest('/api/local-browser/reddit/open-login', post(DEFAULT_ACCOUNT_KEY))),
    fetchLocalBrowserSession: () =>
      answerAs<LocalBrowserSession>(apiRequest('/api/local-browser/reddit/session-status', post(DEFAULT_ACCOUNT_KEY))),
    fetchLocalBrowserDiscordStatus: () => apiRequest('/api/local-browser/discord/status'),
    fetchArchive: async (limit = 200): Promise<ArchiveRecord[]> =>
      listMember<ArchiveRecord>(await historyRequest(withLimit('/api/archive', limit)), 'records'),
    fetchJobLogs: async (limit = 100): Promise<RunLogEntry[]> =>
      listMember<RunLogEntry>(await historyRequest(withLimit('/api/job-logs', limit)), 'logs'),
    postJobRun: (record: JobRunRecord) =>
      answerAs<JobRunAnswer>(historyRequest('/api/job-runs', post(JSON.stringify(record)))),
  };
}

/** The contract fixes the answers' shapes; the service is trusted to keep it. */
const answerAs = <T,>(answer: Promise<JsonObject>) => answer as Promise<unknown> as Promise<T>;

function withLimit(path: string, limit: number): string {
  return `${path}?${new URLSearchParams({ limit: String(limit) })}`;
}

/** An answer that lacks the list it exists for is a failure, not an empty history. */
export function listMember<T>(answer: JsonObject, member: string): T[] {
  const list = answer[member];
  if (!Array.isArray(list)) throw new Error(`Veldane API answered without its ${member} list.`);
  return list as T[];
}

export function failedActionResult(item: ContentItem, action: 'edit' | 'delete', failure: unknown): ActionResult {
  const verb = action === 'edit' ? 'replace' : 'delete';
  return { itemId: item.id, action, ok: false, message: `Could not ${verb} ${item.remoteId}: ${errorText(failure)}` };
}
