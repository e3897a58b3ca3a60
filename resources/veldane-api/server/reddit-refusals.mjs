// Turns Reddit's ways of saying no into one sentence a person understands. Reddit refuses
// with an HTTP status, or inside a 200 answer (json.errors, or success: false), and both are
// refusals: nothing may be reported as done that Reddit did not do.
import { TRACE_ACCESS_NEEDED } from '../contract.mjs';
import { HttpError } from './http-kit.mjs';

export const SIGN_IN_FIRST = 'Sign in to Reddit first.';
export const SIGN_IN_AGAIN = 'Reddit no longer accepts Veldane\'s sign-in. Sign in to Reddit again.';
export const RATE_LIMITED = 'Reddit\'s rate limit was reached. Wait a minute, then try again.';
export const NEEDS_ACCESS = 'Reddit has not given Veldane access to this. Sign in to Reddit again to grant it.';
export const NOT_AUTHOR = 'This item was not written by the signed-in Reddit account.';
export const LINK_POST = 'Reddit does not let the text of a link post be changed; deleting it still works.';
const REASON_LENGTH = 200;

/**
 * What was asked of Reddit, so that a refusal is worded by it.
 * @typedef {'listing' | 'edit' | 'delete' | 'sign-in' | 'lookup' | import('../contract.mjs').TraceChange} Asked
 */

/** @type {Set<Asked>} */
const TRACE_ASKS = new Set(['unvote', 'unsave', 'unhide']);

/** @type {Record<Asked, string>} */
const FORBIDDEN = {
  listing: 'Reddit refused to list this account\'s history.',
  edit: 'Reddit refused: the signed-in account may not change this item.',
  delete: 'Reddit refused: the signed-in account may not delete this item.',
  'sign-in': 'Reddit refused to say which account signed in.',
  lookup: 'Reddit refused to show this item.',
  unvote: 'Reddit refused to take this vote away.',
  unsave: 'Reddit refused to unsave this item.',
  unhide: 'Reddit refused to unhide this post.',
};

/** @type {Record<Asked, string>} */
const NOT_FOUND = {
  listing: 'Reddit could not find this account\'s history.',
  edit: 'Reddit could not find this item.',
  delete: 'Reddit could not find this item.',
  'sign-in': 'Reddit could not find the signed-in account.',
  lookup: 'Reddit could not find this item.',
  unvote: 'Reddit could not find this item.',
  unsave: 'Reddit could not find this item.',
  unhide: 'Reddit could not find this post.',
};

/** @type {Map<string, [number, string]>} */
const REFUSAL_CODES = new Map([
  ['TOO_OLD', [409, 'Reddit has archived this item, so it can no longer be changed.']],
  ['THREAD_LOCKED', [409, 'This thread is locked, so Reddit does not allow changes to it.']],
  ['NO_SELFS', [409, LINK_POST]],
  ['NOT_AUTHOR', [403, NOT_AUTHOR]],
  ['DELETED_COMMENT', [404, 'This item has already been deleted on Reddit.']],
  ['DELETED_LINK', [404, 'This item has already been deleted on Reddit.']],
  ['NO_THING_ID', [404, 'Reddit could not find this item.']],
]);

/** @param {number} status */
export function redditTrouble(status) {
  return new HttpError(502, `Reddit is having trouble right now (status ${status}). Try again later.`, 'reddit_unavailable');
}

/** @param {string} body @returns {Record<string, any>} an empty object when it is not a JSON object */
export function readObject(body) {
  try {
    const parsed = JSON.parse(body);
    return parsed !== null && typeof parsed === 'object' ? parsed : {};
  } catch {
    return {};
  }
}

/**
 * Reddit's own words for a refusal, where its answer has any.
 * @param {Record<string, any>} answer
 */
function reasonIn(answer) {
  const errors = answer.json?.errors;
  const candidates = [answer.explanation, Array.isArray(errors?.[0]) ? errors[0][1] : undefined, answer.reason];
  const found = candidates.find((value) => typeof value === 'string' && value.trim() !== '');
  if (!found) return '';
  const text = String(found).replace(/[\u0000-\u001f\u007f]+/g, ' ').trim().replace(/[.!]+$/, '');
  return text.length > REASON_LENGTH ? `${text.slice(0, REASON_LENGTH)}…` : text;
}

/**
 * @param {{ status: number, headers: { get(name: string): string | null } }} response Reddit's
 *   answer (not 401 or 429, which are handled before)
 * @param {string} body
 * @param {Asked} asked
 * @returns {HttpError}
 */
export function refusalForAnswer(response, body, asked) {
  const { status } = response;
  if (status >= 500) return redditTrouble(status);
  const answer = readObject(body);
  if (status === 403) {
    const scope = `${response.headers.get('www-authenticate') ?? ''} ${answer.reason ?? ''} ${answer.error ?? ''}`;
    if (scope.includes('insufficient_scope')) return new HttpError(403, TRACE_ASKS.has(asked) ? TRACE_ACCESS_NEEDED : NEEDS_ACCESS, 'sign_in_again');
    return new HttpError(403, FORBIDDEN[asked], 'refused');
  }
  if (status === 404) return new HttpError(404, NOT_FOUND[asked], 'not_found');
  const reason = reasonIn(answer);
  // The request, not Reddit, failed: a 4xx, with Reddit's reason when it gave one.
  return new HttpError(status === 400 ? 400 : 422, reason
    ? `Reddit refused the request: ${reason}.`
    : `Reddit refused the request (status ${status}).`, 'refused');
}

/**
 * The refusal hidden in a 200 answer, or null when there is none.
 * @param {unknown} answer
 * @returns {HttpError | null}
 */
export function refusalInAnswer(answer) {
  if (answer === null || typeof answer !== 'object') return null;
  const record = /** @type {Record<string, any>} */ (answer);
  const errors = record.json?.errors;
  if (Array.isArray(errors) && errors.length > 0) {
    const [code, message] = Array.isArray(errors[0]) ? errors[0] : [String(errors[0]), ''];
    if (code === 'RATELIMIT') return new HttpError(429, `Reddit asked Veldane to slow down: ${message || 'try again later'}.`);
    const known = REFUSAL_CODES.get(String(code));
    if (known) return new HttpError(known[0], known[1], known[0] === 404 ? 'not_found' : 'refused');
    return new HttpError(422, `Reddit refused the change: ${message || code}.`);
  }
  if (record.success === false) {
    if (JSON.stringify(record).includes('RATELIMIT')) return new HttpError(429, RATE_LIMITED);
    return new HttpError(422, 'Reddit refused the change.');
  }
  return null;
}
