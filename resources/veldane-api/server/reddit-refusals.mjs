// Turns Reddit's ways of saying no into one sentence a person understands. Reddit refuses
// with an HTTP status, or inside a 200 answer (json.errors, or success: false), and both are
// refusals: nothing may be reported as done that Reddit did not do.
import { HttpError } from './http-kit.mjs';

export const SIGN_IN_FIRST = 'Sign in to Reddit first.';
export const SIGN_IN_AGAIN = 'Reddit no longer accepts Veldane\'s sign-in. Sign in to Reddit again.';
export const RATE_LIMITED = 'Reddit\'s rate limit was reached. Wait a minute, then try again.';

/** @type {Record<string, [number, string]>} */
const REFUSAL_CODES = {
  TOO_OLD: [409, 'Reddit has archived this item, so it can no longer be changed.'],
  THREAD_LOCKED: [409, 'This thread is locked, so Reddit does not allow changes to it.'],
  NO_SELFS: [409, 'This is a link post; Reddit only lets the text of text posts and comments be edited.'],
  NOT_AUTHOR: [403, 'This item was not written by the signed-in Reddit account.'],
  DELETED_COMMENT: [404, 'This item has already been deleted on Reddit.'],
  DELETED_LINK: [404, 'This item has already been deleted on Reddit.'],
  NO_THING_ID: [404, 'Reddit could not find this item.'],
};

/**
 * @param {number} status Reddit's HTTP status (not 401 or 429, which are handled before)
 * @returns {HttpError}
 */
export function refusalForStatus(status) {
  if (status === 403) return new HttpError(403, 'Reddit refused: the signed-in account may not change this item.');
  if (status === 404) return new HttpError(404, 'Reddit could not find this item.');
  if (status >= 500) return new HttpError(502, `Reddit is having trouble right now (status ${status}). Try again later.`);
  return new HttpError(502, `Reddit refused the request (status ${status}).`);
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
    const known = REFUSAL_CODES[String(code)];
    if (known) return new HttpError(known[0], known[1]);
    return new HttpError(422, `Reddit refused the change: ${message || code}.`);
  }
  if (record.success === false) {
    if (JSON.stringify(record).includes('RATELIMIT')) return new HttpError(429, RATE_LIMITED);
    return new HttpError(422, 'Reddit refused the change.');
  }
  return null;
}
