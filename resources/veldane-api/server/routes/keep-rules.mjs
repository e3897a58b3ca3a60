// Each account's keep rules: read when the account is ready, replaced whole on every change.
import { accountKey } from '../history.mjs';
import { HttpError } from '../http-kit.mjs';
import { parseKeepRules } from '../keep-rules.mjs';
import { saving } from './history.mjs';

/** The account named by the query, in the form its rules are kept under. @param {URL} url */
function keyOf(url) {
  const key = accountKey(url.searchParams.get('accountId') ?? '');
  if (key === '') throw new HttpError(400, 'These keep rules could not be read: accountId is missing.');
  return key;
}

/** @param {import('../history.mjs').History} history */
export function keepRulesRoutes(history) {
  return {
    /** @type {import('../http-kit.mjs').Handler} */
    'GET /api/keep-rules': ({ url }) => ({ rules: history.keepRules.get(keyOf(url)) }),
    /** @type {import('../http-kit.mjs').Handler} */
    'PUT /api/keep-rules': ({ url, body }) => {
      const key = keyOf(url);
      const rules = parseKeepRules(body);
      saving(() => history.keepRules.put(key, rules));
      return { ok: true, rules };
    },
  };
}
