// What the sample Reddit remembers between starts when it is given a state file: the moment
// its items were seeded from (so their dates hold still), the port it listened on (Veldane
// keeps a sign-in per address), its sign-ins, what was deleted or edited, and the account's
// votes, saves and hides.
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

const VERSION = 1;

/**
 * @typedef {object} SavedState
 * @property {number} now seconds; the seeded items' dates count back from it
 * @property {number} port
 * @property {Record<string, Changeable>} changed by fullname
 * @property {[string, { scope: string, revoked: boolean }][]} refreshTokens
 * @property {Record<string, import('./traces.mjs').Mark>} [marks] absent in states saved before traces
 */

/**
 * The state saved at `path`, or null when there is none or it cannot be read (the sample then
 * starts from its seeded items and overwrites it).
 * @param {string} path
 * @returns {SavedState | null}
 */
export function readSavedState(path) {
  let text;
  try {
    text = readFileSync(path, 'utf8');
  } catch {
    return null;
  }
  try {
    const state = JSON.parse(text);
    return state?.version === VERSION && Number.isFinite(state.now) && state.changed instanceof Object && Array.isArray(state.refreshTokens)
      ? state
      : null;
  } catch {
    return null;
  }
}

/**
 * Written whole to a file beside it, then moved over it, so a killed sample never leaves half a state.
 * @param {string} path
 * @param {SavedState} state
 */
export function writeSavedState(path, state) {
  mkdirSync(dirname(path), { recursive: true });
  const temporary = `${path}.${process.pid}.tmp`;
  writeFileSync(temporary, JSON.stringify({ version: VERSION, ...state }), { mode: 0o600 });
  renameSync(temporary, path);
}

/** @typedef {{ deleted: boolean, body: string, edited: number | false }} Changeable */

/** @param {Changeable} thing @returns {Changeable} */
const changeable = ({ deleted, body, edited }) => ({ deleted, body, edited });

/**
 * The changeable parts of every thing as seeded, to tell later what changed.
 * @param {Map<string, import('./data.mjs').Thing>} things
 */
export function seededForms(things) {
  return new Map([...things].map(([name, thing]) => [name, changeable(thing)]));
}

/**
 * What of the things differs from their seeded form, by fullname.
 * @param {Map<string, import('./data.mjs').Thing>} things
 * @param {Map<string, Changeable>} seeded
 */
export function changedThings(things, seeded) {
  /** @type {SavedState['changed']} */
  const changed = {};
  for (const [name, thing] of things) {
    const before = seeded.get(name);
    if (before && (thing.deleted !== before.deleted || thing.body !== before.body || thing.edited !== before.edited)) {
      changed[name] = changeable(thing);
    }
  }
  return changed;
}

/**
 * Puts the saved changes back on the things; a name the seed no longer makes is left out.
 * @param {Map<string, import('./data.mjs').Thing>} things
 * @param {SavedState['changed']} changed
 */
export function applyChanges(things, changed) {
  for (const [name, change] of Object.entries(changed)) {
    const thing = things.get(name);
    if (thing) Object.assign(thing, changeable(change));
  }
}
