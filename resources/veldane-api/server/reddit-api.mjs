// One paced, time-limited call to Reddit's API on behalf of the signed-in account. A 401
// renews the access token once; a 429 is reported at once and never retried.
import { isPassingCode } from '../contract.mjs';
import { HttpError } from './http-kit.mjs';
import { fetchWithin, parseRedditJson } from './outbound.mjs';
import { readAllowance, readRetryAfter } from './pacer.mjs';
import { readListing } from './reddit-listing.mjs';
import { RATE_LIMITED, SIGN_IN_AGAIN, refusalForAnswer, refusalInAnswer } from './reddit-refusals.mjs';

const NO_ROOM = 'Reddit\'s rate limit leaves no room for this request right now. Try again in a minute.';

/**
 * The seconds Reddit names in a RATELIMIT refusal inside a 200 answer, or undefined.
 * @param {unknown} answer
 */
function secondsIn(answer) {
  const seconds = /** @type {{ json?: { ratelimit?: unknown } }} */ (answer)?.json?.ratelimit;
  return typeof seconds === 'number' && seconds > 0 ? Math.ceil(seconds) : undefined;
}

// Reddit looks up at most this many fullnames in one /api/info call.
export const LOOKUP_LIMIT = 100;

/**
 * @typedef {object} CallOptions
 * @property {import('./outbound.mjs').Budget} budget
 * @property {import('./reddit-refusals.mjs').Asked} asked what a refusal is about
 * @property {Record<string, string>} [query]
 * @property {Record<string, string>} [form] sent as a form body (Reddit's POST format)
 * @property {string} [accessToken] use this token instead of the session's
 */

/**
 * @param {{
 *   settings: import('./settings.mjs').Settings,
 *   session: import('./reddit-session.mjs').RedditSession,
 *   pacer: ReturnType<typeof import('./pacer.mjs').createPacer>,
 *   fetchImpl?: typeof fetch,
 *   now?: () => number,
 * }} deps
 */
export function createRedditApi({ settings, session, pacer, fetchImpl = fetch, now = Date.now }) {
  /**
   * @param {string} method
   * @param {string} path
   * @param {CallOptions} options
   * @param {string} token
   */
  async function send(method, path, options, token) {
    if (!(await pacer.take(options.budget.startBy))) throw new HttpError(503, NO_ROOM);
    const url = new URL(`${settings.apiBase}${path}`);
    for (const [name, value] of Object.entries({ ...options.query, raw_json: '1' })) url.searchParams.set(name, value);
    /** @type {Record<string, string>} */
    const headers = { authorization: `bearer ${token}`, 'user-agent': settings.userAgent };
    if (options.form) headers['content-type'] = 'application/x-www-form-urlencoded';
    const result = await fetchWithin(fetchImpl, url.toString(), {
      method,
      headers,
      body: options.form ? new URLSearchParams(options.form).toString() : undefined,
    }, options.budget.deadline, now);
    const allowance = readAllowance(result.response.headers, now());
    if (result.response.status === 429) pacer.exhaust(allowance, readRetryAfter(result.response.headers, now()));
    else pacer.update(allowance);
    return result;
  }

  /**
   * @param {string} method
   * @param {string} path
   * @param {CallOptions} options
   * @returns {Promise<unknown>} Reddit's JSON answer, refusals already turned into errors
   */
  async function attempt(method, path, options) {
    let token = options.accessToken ?? await session.accessToken(options.budget.deadline);
    let { response, body } = await send(method, path, options, token);
    if (response.status === 401 && !options.accessToken) {
      session.dropAccessToken();
      token = await session.accessToken(options.budget.deadline);
      ({ response, body } = await send(method, path, options, token));
    }
    if (response.status === 401) throw new HttpError(401, SIGN_IN_AGAIN);
    if (response.status === 429) throw new HttpError(429, RATE_LIMITED);
    if (!response.ok) throw refusalForAnswer(response, body, options.asked);
    const answer = parseRedditJson(body);
    const refusal = refusalInAnswer(answer);
    if (refusal) throw withWait(refusal, secondsIn(answer));
    return answer;
  }

  /**
   * A passing failure says how long to wait when that is known: the seconds Reddit named, or
   * until the pacer lets the next call start.
   * @param {HttpError} error
   * @param {number} [seconds]
   */
  function withWait(error, seconds = Math.ceil(pacer.waitMs() / 1000)) {
    if (isPassingCode(error.code) && seconds > 0) error.details.retryAfterSeconds = seconds;
    return error;
  }

  /**
   * @param {string} method
   * @param {string} path
   * @param {CallOptions} options
   * @returns {Promise<unknown>} Reddit's JSON answer, refusals already turned into errors
   */
  async function call(method, path, options) {
    try {
      return await attempt(method, path, options);
    } catch (error) {
      throw error instanceof HttpError && error.details.retryAfterSeconds === undefined ? withWait(error) : error;
    }
  }

  /**
   * Reddit's current view of up to LOOKUP_LIMIT things, as it lists them ("kind" and "data"), by
   * fullname. A thing Reddit no longer has is missing from the map.
   * @param {string[]} thingIds
   * @param {import('./outbound.mjs').Budget} budget
   * @returns {Promise<Map<string, Record<string, any>>>}
   */
  async function lookUp(thingIds, budget) {
    const answer = await call('GET', '/api/info', { budget, asked: 'lookup', query: { id: thingIds.join(',') } });
    const found = new Map();
    /** @type {Set<string>} */
    const contradicted = new Set();
    for (const child of readListing(answer).children) {
      const name = child?.data?.name;
      if (typeof name !== 'string') continue;
      if (found.has(name) && JSON.stringify(found.get(name)) !== JSON.stringify(child)) contradicted.add(name);
      found.set(name, child);
    }
    // An answer that shows one item in two states proves neither: the item counts as left out.
    for (const name of contradicted) found.delete(name);
    return found;
  }

  return {
    call,
    lookUp,
    rateLimit: () => pacer.view(),
    /** How long this many more calls take at the current allowance. @param {number} calls @param {number} callMs */
    timeFor: (calls, callMs) => pacer.estimate(calls, callMs),
  };
}

/** @typedef {ReturnType<typeof createRedditApi>} RedditApi */
