/** The request functions the application root and the connectors call on the local API service. */
import type { Fetch, Timers } from '../core/environment';
import { noKeepRules } from '../core/keepRules';
import type { ChangedItem } from '../core/recheck';
import type { Trace, TraceChange } from '../core/traces';
import {
  API_BASE_URL,
  answeredFailure,
  cannotReachReddit,
  createRequestHelpers,
  errorText,
  isPassingFailure,
  type JsonObject,
  type RequestHelpers,
} from './request';
import {
  copiesExportOf,
  copyFilterParams,
  copyPageOf,
  copyPagePath,
  windowSaveOf,
  type CopiesExport,
  type CopyFilters,
  type CopyPage,
  type ExportFormat,
  type KeepCopiesDays,
  type WindowSave,
} from './savedCopies';
import { pageBridge, startServiceSignIn, type CommandBridge } from './signIn';
import type {
  ActionResult,
  ArchiveRecord,
  ContentItem,
  JobRunRecord,
  KeepRules,
  RateLimitState,
  RunLogEntry,
  ServiceAccount,
} from '../core/types';

/** Where the service found the Reddit app's client id. */
export type RedditAppSource = 'environment' | 'user' | 'system';

export interface RedditConfig {
  loginReady: boolean;
  configured: boolean;
  /** Why there is no Reddit app, when there is none. */
  message?: string;
  /** The address to register with the Reddit app. */
  redirectUri?: string;
  /** The host the user signs in at. */
  redditHost?: string;
  /** True when the service talks to a Reddit that is not reddit.com. */
  sample?: boolean;
  clientId?: string;
  source?: RedditAppSource | null;
  /** Reddit refused this client id on the last sign-in. */
  appRefused?: boolean;
}

export interface RedditStatus {
  connected: boolean;
  username?: string;
  account?: ServiceAccount | null;
  rateLimit?: RateLimitState | null;
  /** Nobody is signed in because the system keyring, which holds the saved sign-in, did not answer. */
  keyringUnavailable?: boolean;
  /** Nobody is signed in, and the system keyring has no default collection to keep a sign-in in. */
  keyringWithoutDefault?: boolean;
  /** The sign-in may undo votes, saves and hides: Reddit granted it their scopes. */
  canClearTraces?: boolean;
  /** The account's Reddit settings hide mature content, which Reddit may then leave out of its listings. */
  hidesMatureContent?: boolean;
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
  /** How a sign-in that ended without a connection ended ("declined", "expired", ...). */
  result?: string;
}

/** The name a sign-in answer gives the account. */
export const sessionName = (answer: { username?: string; account?: ServiceAccount | null }): string =>
  answer.username || answer.account?.username || '';

/** The service's sentence for a sign-in that ended without a connection, or nothing while it may still end well. */
export const endedSignIn = (session: LocalBrowserSession): string | undefined => (session.result && session.message ? session.message : undefined);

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

/**
 * A scheduled cleanup that did not run (its sentence), did not finish (the sentence that says
 * how it ended) or ended with failures (their count).
 */
/** A run that ended without recording itself, recorded since as one that did not finish. */
export interface UnfinishedRun {
  clientRunId: string;
  origin: 'window' | 'command' | 'scheduled';
  startedAt: string;
  /** The items Reddit took a change of before the run ended. */
  changed: number;
}

export type ScheduledOutcome = { at: string; sentence: string } | { at: string; unfinished: string } | { at: string; failures: number };

export interface ApiEnvironment {
  fetch: Fetch;
  timers: Timers;
  baseUrl: string;
  bridge: CommandBridge | undefined;
  apiToken: () => string | undefined;
}

export type ApiClient = ReturnType<typeof createApiClient>;

export const PUT_BACK_TEXT = 'The original text is back on Reddit.';
export const OUTSIDE_DESKTOP_LINK_TEXT = 'Links open in your browser from the desktop app.';

const DEFAULT_ACCOUNT_KEY = JSON.stringify({ accountKey: 'default' });

export function createApiClient(overrides: Pick<ApiEnvironment, 'fetch' | 'timers'> & Partial<ApiEnvironment>) {
  const { bridge = pageBridge(), ...requestOverrides } = overrides;
  const baseUrl = overrides.baseUrl ?? API_BASE_URL;
  const helpers: RequestHelpers = createRequestHelpers(requestOverrides);
  const { apiRequest, serviceRequest, historyRequest } = helpers;
  const post = (body: string) => ({ method: 'POST', body });

  return {
    ...helpers,
    /** The page is in Veldane's window, where the shell opens links and saves files. */
    inWindow: bridge !== undefined,
    fetchRedditConfig: () => answerAs<RedditConfig>(serviceRequest('/api/reddit/config')),
    fetchRedditStatus: () => answerAs<RedditStatus>(serviceRequest('/api/reddit/status')),
    postRedditDisconnect: async (): Promise<void> => {
      await serviceRequest('/api/reddit/disconnect', post('{}'));
    },
    startRedditSignIn: (): Promise<void> => startServiceSignIn(apiRequest, 'reddit', bridge),
    /** Asks the shell to open the address in the system's browser; it opens only the archives' removal pages. */
    openExternalLink: async (url: string): Promise<void> => {
      if (!bridge) throw new Error(OUTSIDE_DESKTOP_LINK_TEXT);
      await bridge.invoke('open_external_link', { url });
    },
    saveRedditApp: (clientId: string) =>
      answerAs<RedditConfig>(serviceRequest('/api/reddit/app', { method: 'PUT', body: JSON.stringify({ clientId }) })),
    removeRedditApp: () => answerAs<RedditConfig>(serviceRequest('/api/reddit/app', { method: 'DELETE' })),
    startSweep: () => answerAs<SweepState>(serviceRequest('/api/reddit/sweep', post('{}'))),
    fetchSweep: () => answerAs<SweepState>(serviceRequest('/api/reddit/sweep')),
    cancelSweep: () => answerAs<SweepState>(serviceRequest('/api/reddit/sweep/cancel', post('{}'))),
    /** With a trace, the things that still carry it, as trace items. */
    lookupRedditItems: async (thingIds: readonly string[], trace?: Trace): Promise<LookupAnswer> => {
      const answer = await serviceRequest('/api/reddit/items/lookup', post(JSON.stringify({ thingIds, ...(trace && { trace }) })));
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
    fetchSavedCopies: async (filters: CopyFilters, offset: number, limit: number): Promise<CopyPage> =>
      copyPageOf(await historyRequest(copyPagePath(filters, offset, limit))),
    forgetSavedCopy: async (id: string): Promise<void> => {
      await historyRequest(`/api/archive/${encodeURIComponent(id)}`, { method: 'DELETE' });
    },
    fetchKeepCopiesDays: async (): Promise<KeepCopiesDays> => ((await historyRequest('/api/archive/keep')).keepDays ?? null) as KeepCopiesDays,
    putKeepCopiesDays: async (keepDays: KeepCopiesDays): Promise<number> =>
      Number((await historyRequest('/api/archive/keep', { method: 'PUT', body: JSON.stringify({ keepDays }) })).forgotten ?? 0),
    /** Asks for a one-time address of the copies the filters leave, in one format. */
    makeCopiesExport: async (format: ExportFormat, filters: CopyFilters): Promise<CopiesExport> =>
      copiesExportOf(await historyRequest('/api/archive/exports', post(JSON.stringify({ format, filters: copyFilterParams(filters) }))), baseUrl),
    /** The shell downloads the address to where the person chooses in its Save dialog. */
    saveInWindow: async (url: string): Promise<WindowSave> => {
      if (!bridge) throw new Error('Only Veldane\'s window saves files itself.');
      return windowSaveOf(await bridge.invoke('save_download', { url }));
    },
    /** Writes the item's saved text back over Veldane's replacement; the service takes the text from the history. */
    putTextBack: async (thingId: string): Promise<string> =>
      String((await serviceRequest('/api/reddit/restore', post(JSON.stringify({ thingId })))).message ?? PUT_BACK_TEXT),
    fetchJobLogs: async (limit = 100): Promise<RunLogEntry[]> =>
      listMember<RunLogEntry>(await historyRequest(withLimit('/api/job-logs', limit)), 'logs'),
    postJobRun: (record: JobRunRecord) =>
      answerAs<JobRunAnswer>(historyRequest('/api/job-runs', post(JSON.stringify(record)))),
    /** Records the runs that ended without recording themselves; `held` are the window's own paused runs. */
    recordUnfinishedRuns: async (from: 'window' | 'command', held: readonly string[] = []): Promise<UnfinishedRun[]> =>
      listMember<UnfinishedRun>(await historyRequest('/api/job-runs/unfinished', post(JSON.stringify({ from, held }))), 'runs'),
    fetchChangedItems: async (accountId: string): Promise<ChangedItem[]> =>
      listMember<ChangedItem>(await historyRequest(`/api/history/changed-items?${new URLSearchParams({ accountId })}`), 'items'),
    fetchKeepRules: async (accountId: string): Promise<KeepRules> => keepRulesOf(await historyRequest(keepRulesPath(accountId))),
    putKeepRules: async (accountId: string, rules: KeepRules): Promise<void> => {
      await historyRequest(keepRulesPath(accountId), { method: 'PUT', body: JSON.stringify(rules) });
    },
    fetchScheduledOutcome: async (): Promise<ScheduledOutcome | null> =>
      ((await serviceRequest('/api/scheduled-cleanup')).outcome as ScheduledOutcome | null | undefined) ?? null,
    dismissScheduledOutcome: async (at: string): Promise<void> => {
      await serviceRequest(`/api/scheduled-cleanup?${new URLSearchParams({ at })}`, { method: 'DELETE' });
    },
  };
}

/** The contract fixes the answers' shapes; the service is trusted to keep it. */
const answerAs = <T,>(answer: Promise<JsonObject>) => answer as Promise<unknown> as Promise<T>;

const keepRulesPath = (accountId: string) => `/api/keep-rules?${new URLSearchParams({ accountId })}`;

/** An answer without rules is a failure: taking it as "no rules" would let a run touch what they keep. */
function keepRulesOf(answer: JsonObject): KeepRules {
  const rules = answer.rules as Partial<KeepRules> | undefined;
  if (!rules || !Array.isArray(rules.pinned)) throw new Error('Veldane API answered without your keep rules.');
  return { ...noKeepRules(), ...rules };
}

function withLimit(path: string, limit: number): string {
  return `${path}?${new URLSearchParams({ limit: String(limit) })}`;
}

/** An answer that lacks the list it exists for is a failure, not an empty history. */
export function listMember<T>(answer: JsonObject, member: string): T[] {
  const list = answer[member];
  if (!Array.isArray(list)) throw new Error(`Veldane API answered without its ${member} list.`);
  return list as T[];
}

/** How long to wait before trying a change again when the service named no wait. */
export const DEFAULT_RETRY_WAIT_MS = 30_000;

/** A passing failure carries the wait before the same change is tried again; any other is the item's result. */
const FAILED_VERBS: Record<'edit' | 'delete' | TraceChange, string> = {
  edit: 'replace',
  delete: 'delete',
  unvote: 'remove the vote on',
  unsave: 'unsave',
  unhide: 'unhide',
};

export function failedActionResult(item: ContentItem, action: 'edit' | 'delete' | TraceChange, failure: unknown): ActionResult {
  const verb = FAILED_VERBS[action];
  const result: ActionResult = { itemId: item.id, action, ok: false, message: `Could not ${verb} ${item.remoteId}: ${errorText(failure)}` };
  if (!isPassingFailure(failure)) return result;
  const seconds = answeredFailure(failure)?.retryAfterSeconds;
  const retryReason = cannotReachReddit(failure) ? 'unreachable' : 'asked';
  return { ...result, retryAfterMs: seconds ? seconds * 1000 : DEFAULT_RETRY_WAIT_MS, retryReason };
}
