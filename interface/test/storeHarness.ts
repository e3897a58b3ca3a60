/**
 * The application store on fake time, over a scripted local API service: a fetch that answers
 * by method and path, so the store's requests go through the page's own client unchanged.
 */
import { afterEach, beforeEach, vi } from 'vitest';
import { noKeepRules } from '../src/core/keepRules';
import { createApiClient } from '../src/service/api';
import { memoryPieceStore } from '../src/service/pieceStore';
import { readRedditExport } from '../src/core/redditExport';
import type { CommandBridge } from '../src/service/signIn';
import { createDesktop, type BridgeValues } from '../src/service/desktop';
import { createAppStore, type AppStore } from '../src/store/appStore';
import type { AppEnvironment } from '../src/store/appEnvironment';
import { savedCopyMatches } from '../src/core/contract';
import type { ArchiveRecord, ContentItem, ServiceAccount } from '../src/core/types';
import { account } from './fixtures';

export interface SeenCall {
  method: string;
  path: string;
  body: unknown;
}

export type Answer = { status?: number; body: unknown };
/** An answer, or a function of the request giving one; a promise that never settles is no answer. */
export type Route = Answer | ((call: SeenCall) => Answer | Promise<Answer>);

export const LIVE_ID = 'reddit-live:u/alice';

export const liveAccount = (overrides: Partial<ServiceAccount> = {}): ServiceAccount => account({ id: LIVE_ID, ...overrides });

export const signedOutRoutes = (): Record<string, Route> => ({
  'GET /api/reddit/config': { body: { loginReady: true, configured: true } },
  'GET /api/reddit/status': { body: { connected: false, account: null } },
  'GET /api/local-browser/status': { body: { available: false } },
  'GET /api/archive': { body: { records: [], total: 0, saved: 0 } },
  'GET /api/archive/keep': { body: { keepDays: null } },
  'GET /api/job-logs': { body: { logs: [] } },
  'POST /api/job-runs': (call) => ({ body: { archiveRecords: (call.body as { archiveRecords: unknown[] }).archiveRecords, logs: [] } }),
  'POST /api/reddit/disconnect': { body: { ok: true } },
  'GET /api/keep-rules': { body: { rules: noKeepRules() } },
  'PUT /api/keep-rules': (call) => ({ body: { ok: true, rules: call.body } }),
  'GET /api/scheduled-cleanup': { body: { outcome: null } },
});

export const signedInRoutes = (items: ContentItem[], account = liveAccount()): Record<string, Route> => ({
  ...signedOutRoutes(),
  'GET /api/reddit/status': { body: { connected: true, username: account.username, account } },
  'GET /api/reddit/items': { body: { items, account, complete: true } },
  'POST /api/reddit/edit': { body: { ok: true } },
  'POST /api/reddit/delete': { body: { ok: true } },
});

/**
 * The service's saved copies, filtered by action and searched by the shared rule, a page of
 * them for each ask; the queries asked are kept.
 */
export function savedCopiesRoute(records: ArchiveRecord[]) {
  const asked: URLSearchParams[] = [];
  const route = (call: SeenCall): Answer => {
    const query = new URL(call.path, 'http://service').searchParams;
    asked.push(query);
    const action = query.get('action');
    const left = records.filter((record) => (!action || record.action === action) && savedCopyMatches(record, query.get('q') ?? ''));
    const offset = Number(query.get('offset') ?? 0);
    return { body: { records: left.slice(offset, offset + Number(query.get('limit') ?? 200)), total: left.length, saved: records.length } };
  };
  return { route, asked };
}

export class FakeService {
  readonly calls: SeenCall[] = [];
  constructor(public routes: Record<string, Route>) {}

  readonly fetch = async (input: string, init: RequestInit = {}): Promise<Response> => {
    const url = new URL(input);
    const method = init.method ?? 'GET';
    const call: SeenCall = { method, path: url.pathname + url.search, body: init.body ? JSON.parse(String(init.body)) : undefined };
    this.calls.push(call);
    const route = this.routes[`${method} ${url.pathname}`];
    if (!route) return json(404, { error: `No route for ${method} ${url.pathname}.` });
    const answer = typeof route === 'function' ? route(call) : route;
    return new Promise((resolve, reject) => {
      init.signal?.addEventListener('abort', () => reject(new DOMException('Aborted', 'AbortError')));
      Promise.resolve(answer).then((settled) => resolve(json(settled.status ?? 200, settled.body)), reject);
    });
  };

  count(method: string, path: string): number {
    return this.calls.filter((call) => call.method === method && call.path.split('?')[0] === path).length;
  }
}

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

export function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
    removeItem: (key: string) => void values.delete(key),
  };
}

export interface Harness {
  store: AppStore;
  service: FakeService;
  storage: ReturnType<typeof memoryStorage>;
  pieces: ReturnType<typeof memoryPieceStore>;
  bridge: CommandBridge & { invoked: { command: string; args: Record<string, unknown> }[] };
  page: { search: string; dropped: number; scrolled: string[]; copied: string[]; downloads: { url: string; fileName: string }[] };
  /** Where the shell's application events arrive. */
  shellEvents: EventTarget;
}

export interface HarnessOptions {
  routes?: Record<string, Route>;
  storage?: Record<string, string>;
  pieces?: ReturnType<typeof memoryPieceStore>;
  search?: string;
  start?: boolean;
  /** When the service is up, as the page learns it; at once unless given. */
  serviceStarted?: Promise<void>;
  /** The values the shell sets on the bridge. */
  bridgeValues?: BridgeValues;
  /** False: the page in a browser, without the shell's bridge. */
  inWindow?: boolean;
  /** What the shell answers a command with, by its name; null unless given, and a kept-awake computer for run_activity. */
  bridgeAnswers?: Record<string, (args: Record<string, unknown>) => unknown>;
}

/** The shell's answers unless a test gives its own: the computer is kept awake. */
const SHELL_ANSWERS: Record<string, () => unknown> = { run_activity: () => ({ awake: true }) };

// Looked up at each call, so vitest's fake timers are the ones used.
const fakeableTimers = {
  setTimeout: (callback: () => void, ms: number) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle: unknown) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** Fake timers must be on (vi.useFakeTimers) before a harness is made. */
export function makeHarness({
  routes = signedOutRoutes(),
  storage: initial = {},
  pieces = memoryPieceStore(),
  search = '',
  start = true,
  serviceStarted = Promise.resolve(),
  bridgeValues = {},
  inWindow = true,
  bridgeAnswers = {},
}: HarnessOptions = {}): Harness {
  const service = new FakeService(routes);
  const storage = memoryStorage(initial);
  const invoked: Harness['bridge']['invoked'] = [];
  const bridge = {
    ...bridgeValues,
    invoked,
    invoke: async (command: string, args: Record<string, unknown>) => {
      invoked.push({ command, args });
      return (bridgeAnswers[command] ?? SHELL_ANSWERS[command])?.(args) ?? null;
    },
  };
  const page = { search, dropped: 0, scrolled: [] as string[], copied: [] as string[], downloads: [] as { url: string; fileName: string }[] };
  const shellEvents = new EventTarget();
  // Different draws, as Math.random gives: ids made in the same fake millisecond must still differ.
  let draws = 0;
  const env: AppEnvironment = {
    api: createApiClient({ fetch: service.fetch, bridge: inWindow ? bridge : undefined, timers: fakeableTimers }),
    clock: { now: () => Date.now() },
    timers: fakeableTimers,
    storage: () => storage,
    pieces,
    random: () => ((draws += 1) * 0.618034) % 1,
    page: {
      nextFrame: (callback) => void globalThis.setTimeout(callback, 16),
      scrollToTop: (id) => void page.scrolled.push(id),
      copyText: async (text) => void page.copied.push(text),
      download: (url, fileName) => void page.downloads.push({ url, fileName }),
      search: () => page.search,
      dropQuery: () => {
        page.search = '';
        page.dropped += 1;
      },
    },
    // The reader itself, in the test's thread: the worker only carries its messages.
    readExport: readRedditExport,
    serviceStarted: () => serviceStarted,
    desktop: createDesktop(inWindow ? bridge : undefined, shellEvents),
  };
  const store = createAppStore(env);
  if (start) store.start();
  return { store, service, storage, pieces, bridge, page, shellEvents };
}

/** Lets pending answers and their follow-ups settle without moving the clock. */
export async function settle(): Promise<void> {
  await vi.advanceTimersByTimeAsync(0);
}

export const STORE_TEST_START = new Date(2025, 2, 10, 12, 0, 0);

/** Fake time from a fixed noon for every test; the harness a test made is disposed after it. */
export function storeHarnessPerTest(): (options?: HarnessOptions) => Harness {
  let current: Harness | undefined;
  beforeEach(() => {
    vi.useFakeTimers({ now: STORE_TEST_START });
  });
  afterEach(() => {
    current?.store.dispose();
    current = undefined;
    vi.useRealTimers();
  });
  return (options) => (current = makeHarness(options));
}
