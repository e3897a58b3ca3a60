// What a person never wants a cleanup to touch, kept per account in the history database so
// that it outlives a restart and a disconnect.
import { HttpError } from './http-kit.mjs';

/** The history's schema step for this table. */
export const KEEP_RULES_MIGRATION = `CREATE TABLE keep_rules (
  account_key TEXT PRIMARY KEY,
  rules TEXT NOT NULL,
  updated_at TEXT NOT NULL
);`;

// Far beyond any hand-picked list or typed phrases, well below a body that strains the database.
const MAX_PINNED = 20_000;
const MAX_ID_LENGTH = 200;
const MAX_TEXT_LENGTH = 20_000;

/**
 * @typedef {object} KeepRules
 * @property {string[]} pinned item ids kept by hand
 * @property {string} minScore as typed; not a whole number means off
 * @property {boolean} awards
 * @property {boolean} distinguished
 * @property {string} phrases one a line
 * @property {string} subreddits separated by commas or spaces
 * @property {string} [replacementText] what replaces the account's texts; absent for the default
 * @property {'gentle'} [pace] how fast a run sends its changes; absent for as fast as Reddit allows
 */

/** @type {KeepRules} */
export const NO_KEEP_RULES = Object.freeze({ pinned: [], minScore: '', awards: false, distinguished: false, phrases: '', subreddits: '' });

/** @param {string} member @param {string} problem */
function unreadable(member, problem) {
  return new HttpError(400, `These keep rules could not be read: ${member} is ${problem}.`);
}

/** @param {Record<string, unknown>} body @param {string} name */
function textMember(body, name) {
  const value = body[name];
  if (value === undefined) throw unreadable(name, 'missing');
  if (typeof value !== 'string') throw unreadable(name, 'not a text');
  if (value.length > MAX_TEXT_LENGTH) throw unreadable(name, `longer than ${MAX_TEXT_LENGTH.toLocaleString('en-US')} characters`);
  return value;
}

/** @param {Record<string, unknown>} body @param {string} name */
function switchMember(body, name) {
  const value = body[name];
  if (value === undefined) throw unreadable(name, 'missing');
  if (typeof value !== 'boolean') throw unreadable(name, 'not true or false');
  return value;
}

/** @param {unknown} value @returns {'gentle'} */
function paceMember(value) {
  if (value !== 'gentle') throw unreadable('pace', 'not "gentle"');
  return value;
}

/** @param {unknown} value */
function pinnedIds(value) {
  if (value === undefined) throw unreadable('pinned', 'missing');
  if (!Array.isArray(value)) throw unreadable('pinned', 'not a list');
  if (value.length > MAX_PINNED) throw unreadable('pinned', `longer than ${MAX_PINNED.toLocaleString('en-US')} items`);
  const bad = value.findIndex((id) => typeof id !== 'string' || id === '' || id.length > MAX_ID_LENGTH);
  if (bad !== -1) throw unreadable(`pinned[${bad}]`, `not an item id of 1 to ${MAX_ID_LENGTH} characters`);
  return [...new Set(/** @type {string[]} */ (value))];
}

/**
 * Every member is checked and nothing else is kept, so a bad body changes nothing.
 * @param {Record<string, unknown>} body
 * @returns {KeepRules}
 */
export function parseKeepRules(body) {
  return {
    pinned: pinnedIds(body.pinned),
    minScore: textMember(body, 'minScore'),
    awards: switchMember(body, 'awards'),
    distinguished: switchMember(body, 'distinguished'),
    phrases: textMember(body, 'phrases'),
    subreddits: textMember(body, 'subreddits'),
    ...(body.replacementText !== undefined && { replacementText: textMember(body, 'replacementText') }),
    ...(body.pace !== undefined && { pace: paceMember(body.pace) }),
  };
}

/**
 * @param {import('better-sqlite3').Database} db
 * @param {() => void} checkWritable throws when the history takes no writes
 * @param {() => number} now
 */
export function keepRulesTable(db, checkWritable, now) {
  const read = db.prepare('SELECT rules FROM keep_rules WHERE account_key = ?').pluck();
  const write = db.prepare(`INSERT INTO keep_rules (account_key, rules, updated_at) VALUES (?, ?, ?)
    ON CONFLICT (account_key) DO UPDATE SET rules = excluded.rules, updated_at = excluded.updated_at`);
  return {
    /** @param {string} key an account key @returns {KeepRules} */
    get(key) {
      const text = read.get(key);
      return text === undefined ? { ...NO_KEEP_RULES, pinned: [] } : { ...NO_KEEP_RULES, ...JSON.parse(String(text)) };
    },
    /** @param {string} key @param {KeepRules} rules */
    put(key, rules) {
      checkWritable();
      write.run(key, JSON.stringify(rules), new Date(now()).toISOString());
    },
  };
}
