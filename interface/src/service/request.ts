/** The three ways the page talks to the local API service: no limit, the Reddit limit, the history limit. */
import { ANSWER_LIMIT_MS, isErrorCode, isPassingCode, type ErrorCode } from '../core/contract';
import type { Fetch, Timers } from '../core/environment';

export const API_BASE_URL = 'http://127.0.0.1:8787';
export const HISTORY_TIME_LIMIT_MS = 6_000;
export const SERVICE_TIMEOUT_TEXT =
  'Veldane API did not respond in time.';
export const HISTORY_TIMEOUT_TEXT = 'Local history did not respond in time.';
export const FALLBACK_ERROR_TEXT = 'Unexpected Veldane API error.';
/** Said instead of the browser's own words ("Failed to fetch") when the service gave no answer at all. */
export const UNANSWERED_TEXT = "Veldane's background service did not answer.";
/** The header that carries the secret the shell gave this page; the service refuses calls without it. */
export const API_TOKEN_HEADER = 'X-Veldane-Token';

export interface RequestOptions {
  method?: string;
  /** JSON text of an object. */
  body?: string;
  headers?: Record<string, string>;
}

export interface RequestEnvironment {
  fetch: Fetch;
  timers: Timers;
  baseUrl: string;
  /** The caller token, or undefined for a page served outside the shell. */
  apiToken: () => string | undefined;
}

/** The token the shell's bridge script set on the page before the page's own scripts ran. */
export function pageApiToken(): string | undefined {
  const bridge = (globalThis as { __VELDANE__?: { apiToken?: unknown } }).__VELDANE__;
  return typeof bridge?.apiToken === 'string' && bridge.apiToken !== '' ? bridge.apiToken : undefined;
}

export type JsonObject = Record<string, unknown>;
export type RequestHelper = (path: string, options?: RequestOptions) => Promise<JsonObject>;

export interface RequestHelpers {
  apiRequest: RequestHelper;
  serviceRequest: RequestHelper;
  historyRequest: RequestHelper;
  /** Calls `listener` after every request that got an answer (true) or none at all (false); returns its remover. */
  watchAnswers(listener: (answered: boolean) => void): () => void;
  /** Calls `listener` after every request whose end says whether Reddit can be reached; returns its remover. */
  watchRedditReach(listener: (reached: boolean) => void): () => void;
}

export interface AnsweredFailure {
  status: number;
  code?: ErrorCode;
  /** How long the service says to wait before asking again, when it says. */
  retryAfterSeconds?: number;
}

/** Status and code of failures the service answered; errors stay plain for their callers. */
const answeredFailures = new WeakMap<Error, AnsweredFailure>();
/** Failures where no answer came at all: the service is not running or not reachable. */
const unansweredFailures = new WeakSet<Error>();

export function answeredFailure(failure: unknown): AnsweredFailure | undefined {
  return failure instanceof Error ? answeredFailures.get(failure) : undefined;
}

export function isUnanswered(failure: unknown): boolean {
  return failure instanceof Error && unansweredFailures.has(failure);
}

/**
 * Whether trying again later may succeed: no answer, a time-out, a server fault, or a code
 * that says to wait. A refusal of the request itself will not pass by trying again.
 */
export function isPassingFailure(failure: unknown): boolean {
  const answered = answeredFailure(failure);
  if (!answered) return true;
  return answered.status >= 500 || answered.status === 408 || isPassingCode(answered.code);
}

export function errorText(value: unknown, fallback = FALLBACK_ERROR_TEXT): string {
  return value instanceof Error && value.message ? value.message : fallback;
}

export type RequestPorts = Pick<RequestEnvironment, 'fetch' | 'timers'> & Partial<RequestEnvironment>;

export function createRequestHelpers(overrides: RequestPorts): RequestHelpers {
  const listeners = new Set<(answered: boolean) => void>();
  const reachListeners = new Set<(reached: boolean) => void>();
  const env: Sender = {
    baseUrl: API_BASE_URL,
    apiToken: pageApiToken,
    ...overrides,
    heard: (answered) => listeners.forEach((listener) => listener(answered)),
    heardReddit: (reached) => reachListeners.forEach((listener) => listener(reached)),
  };
  return {
    apiRequest: (path, options = {}) => heardFromReddit(env, path, exchange(env, path, options)),
    serviceRequest: (path, options = {}) => heardFromReddit(env, path, limitedExchange(env, path, options, SERVICE_LIMIT)),
    historyRequest: (path, options = {}) => heardFromReddit(env, path, limitedExchange(env, path, options, HISTORY_LIMIT)),
    watchAnswers(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    watchRedditReach(listener) {
      reachListeners.add(listener);
      return () => reachListeners.delete(listener);
    },
  };
}

interface Sender extends RequestEnvironment {
  heard(answered: boolean): void;
  heardReddit(reached: boolean): void;
}

/** The service asks Reddit itself on these; its other routes under /api/reddit/ answer from what it holds. */
const ASKS_REDDIT = /^\/api\/reddit\/(items|edit|delete|restore|unvote|unsave|unhide)\b/;

/**
 * Whether a failure means Veldane cannot reach Reddit now: the service said so, or gave no
 * answer in time, Reddit being no nearer than the service.
 */
export function cannotReachReddit(failure: unknown): boolean {
  const answered = answeredFailure(failure);
  return !answered || answered.code === 'reddit_unreachable';
}

/**
 * What a request's end says of Reddit's reach: any route may say it could not reach Reddit;
 * only those that ask Reddit say it did, and only their silence says it is out of reach.
 */
function redditReach(path: string, outcome: { failure: unknown } | null): boolean | null {
  const asksReddit = ASKS_REDDIT.test(path);
  if (!outcome || !cannotReachReddit(outcome.failure)) return asksReddit ? true : null;
  return asksReddit || answeredFailure(outcome.failure) ? false : null;
}

/** Passes a request's end through, telling the reach listeners what it says of Reddit. */
async function heardFromReddit(env: Sender, path: string, request: Promise<JsonObject>): Promise<JsonObject> {
  let answer: JsonObject;
  try {
    answer = await request;
  } catch (failure) {
    tellReach(env, redditReach(path, { failure }));
    throw failure;
  }
  tellReach(env, redditReach(path, null));
  return answer;
}

function tellReach(env: Sender, reached: boolean | null): void {
  if (reached !== null) env.heardReddit(reached);
}

async function exchange(env: Sender, path: string, options: RequestOptions): Promise<JsonObject> {
  const response = await send(env, path, options);
  return settle(response, await readJsonBody(response));
}

interface Limit {
  ms: number;
  timeoutText: string;
  /** Whether the limit goes on while the body is read; a body cut off by it counts as unreadable. */
  coversBody: boolean;
}

const SERVICE_LIMIT: Limit = { ms: ANSWER_LIMIT_MS, timeoutText: SERVICE_TIMEOUT_TEXT, coversBody: false };
const HISTORY_LIMIT: Limit = { ms: HISTORY_TIME_LIMIT_MS, timeoutText: HISTORY_TIMEOUT_TEXT, coversBody: true };

async function limitedExchange(
  env: Sender,
  path: string,
  options: RequestOptions,
  limit: Limit,
): Promise<JsonObject> {
  const deadline = startDeadline(env.timers, limit.ms);
  try {
    let response: Response;
    try {
      response = await send(env, path, options, deadline.signal);
    } catch (error) {
      throw deadline.expired() ? new Error(limit.timeoutText) : error;
    }
    if (!limit.coversBody) deadline.stop();
    return settle(response, await readJsonBody(response));
  } finally {
    deadline.stop();
  }
}

async function send(env: Sender, path: string, options: RequestOptions, signal?: AbortSignal): Promise<Response> {
  // Header names ignore case, so the caller's headers replace ours whatever their spelling.
  const headers = new Headers({ 'Content-Type': 'application/json' });
  for (const [name, value] of Object.entries(options.headers ?? {})) headers.set(name, value);
  const token = env.apiToken();
  if (token !== undefined) headers.set(API_TOKEN_HEADER, token);
  const init: RequestInit = { method: options.method ?? 'GET', headers };
  if (options.body !== undefined) init.body = options.body;
  if (signal) init.signal = signal;
  let response: Response;
  try {
    response = await env.fetch(env.baseUrl + path, init);
  } catch (error) {
    // Our own time limit says nothing about whether the service runs.
    if (signal?.aborted) throw error;
    env.heard(false);
    const failure = new Error(UNANSWERED_TEXT);
    unansweredFailures.add(failure);
    throw failure;
  }
  env.heard(true);
  return response;
}

/** Never fails: an empty, cut-off or non-JSON body, or JSON that is no object, reads as an empty object. */
async function readJsonBody(response: Response): Promise<JsonObject> {
  try {
    const parsed: unknown = JSON.parse(await response.text());
    return typeof parsed === 'object' && parsed !== null ? (parsed as JsonObject) : {};
  } catch {
    return {};
  }
}

function settle(response: Response, body: JsonObject): JsonObject {
  if (response.ok) return body;
  const reported = body.error;
  const code = isErrorCode(body.code) ? body.code : undefined;
  const message =
    reported === undefined || reported === null
      ? `Veldane API request failed: ${response.status}`
      : typeof reported === 'string'
        ? reported
        : JSON.stringify(reported);
  const failure = new Error(message);
  const wait = body.retryAfterSeconds;
  const retryAfterSeconds = typeof wait === 'number' && Number.isFinite(wait) && wait > 0 ? wait : undefined;
  answeredFailures.set(failure, { status: response.status, ...(code && { code }), ...(retryAfterSeconds && { retryAfterSeconds }) });
  throw failure;
}

interface Deadline {
  signal: AbortSignal;
  expired(): boolean;
  stop(): void;
}

function startDeadline(timers: Timers, ms: number): Deadline {
  const controller = new AbortController();
  let expired = false;
  const handle = timers.setTimeout(() => {
    expired = true;
    controller.abort();
  }, ms);
  return {
    signal: controller.signal,
    expired: () => expired,
    stop: () => timers.clearTimeout(handle),
  };
}
