// Calls to Reddit with a time limit: each has at most 20 s, and never runs past the moment
// the app stops waiting for the answer.
import { ANSWER_LIMIT_MS } from '../contract.mjs';
import { HttpError } from './http-kit.mjs';

export const REDDIT_CALL_LIMIT_MS = 20_000;
// A call must be started within 20 s of the request and must be over a little before the
// interface stops listening.
export const START_WITHIN_MS = 20_000;
export const ANSWER_WITHIN_MS = ANSWER_LIMIT_MS - 2_000;

/**
 * @typedef {{ startBy: number, deadline: number }} Budget times in ms since the epoch
 */

/** @param {number} arrivedAt @returns {Budget} */
export function budgetFrom(arrivedAt) {
  return { startBy: arrivedAt + START_WITHIN_MS, deadline: arrivedAt + ANSWER_WITHIN_MS };
}

// Work in the background has nobody waiting on an answer: its calls may wait out a whole
// allowance window (ten minutes at Reddit) rather than give up.
const JOB_START_WITHIN_MS = 11 * 60_000;

/** @param {number} askedAt @returns {Budget} */
export function jobBudget(askedAt) {
  const startBy = askedAt + JOB_START_WITHIN_MS;
  return { startBy, deadline: startBy + REDDIT_CALL_LIMIT_MS };
}

/**
 * @param {typeof fetch} fetchImpl
 * @param {string} url
 * @param {RequestInit} init
 * @param {number} deadline
 * @param {() => number} now
 * @returns {Promise<{ response: Response, body: string }>}
 */
export async function fetchWithin(fetchImpl, url, init, deadline, now) {
  const limit = Math.min(REDDIT_CALL_LIMIT_MS, deadline - now());
  if (limit <= 0) throw new HttpError(504, 'Reddit did not answer in time.');
  const signal = AbortSignal.timeout(limit);
  try {
    const response = await fetchImpl(url, { ...init, signal, redirect: 'manual' });
    return { response, body: await response.text() };
  } catch {
    if (signal.aborted) throw new HttpError(504, 'Reddit did not answer in time.', 'reddit_unreachable');
    throw new HttpError(502, 'Veldane could not reach Reddit. Check the internet connection and try again.', 'reddit_unreachable');
  }
}

/**
 * @param {string} body
 * @returns {unknown}
 */
export function parseRedditJson(body) {
  try {
    return JSON.parse(body);
  } catch {
    throw new HttpError(502, 'Reddit gave an answer Veldane could not read.');
  }
}
