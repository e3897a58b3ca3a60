// Ways the real Reddit misbehaves that Veldane must see through, switched on per item: a
// delete or an edit acknowledged and ignored, an item left out of /api/info, a deleted item
// that comes back. All are off until a test, a journey or the command line names items.
import { readForm, sendJson } from './http-util.mjs';

/** @typedef {Map<string, import('./data.mjs').Thing>} Things */

/** @param {string} text comma-separated fullnames */
export function namesFrom(text) {
  return text.split(',').map((name) => name.trim()).filter(Boolean);
}

/** @param {Things} things */
export function createQuirks(things) {
  /** @type {Set<string>} */
  const keptOnDelete = new Set();
  /** @type {Set<string>} */
  const ignoredEdits = new Set();
  // How many more /api/info answers leave each item out.
  /** @type {Map<string, number>} */
  const leftOut = new Map();

  const controls = {
    /** Deletes of these answer {} and change nothing. @param {string[]} names */
    keepOnDelete: (names) => { for (const name of names) keptOnDelete.add(name); },
    /** Edits of these answer success and keep the text. @param {string[]} names */
    ignoreEdits: (names) => { for (const name of names) ignoredEdits.add(name); },
    /**
     * /api/info leaves these out of its answers, the next `times` answers that ask for them.
     * @param {string[]} names
     */
    leaveOutOfInfo: (names, times = Infinity) => { for (const name of names) leftOut.set(name, times); },
    /** Deleted items show again, as they were before the delete. @param {string[]} names */
    bringBack: (names) => {
      for (const name of names) {
        const thing = things.get(name);
        if (thing) thing.deleted = false;
      }
    },
  };

  /** @type {Record<string, (names: string[]) => void>} */
  const byPath = {
    '/_sample/keep-on-delete': controls.keepOnDelete,
    '/_sample/ignore-edits': controls.ignoreEdits,
    '/_sample/leave-out-of-info': controls.leaveOutOfInfo,
    '/_sample/bring-back': controls.bringBack,
  };

  return {
    ...controls,
    /** @param {string} name */
    keepsOnDelete: (name) => keptOnDelete.has(name),
    /** @param {string} name */
    ignoresEdit: (name) => ignoredEdits.has(name),
    /**
     * Whether this /api/info answer leaves the item out; counts the answer against its times.
     * @param {string} name
     */
    leavesOut(name) {
      const times = leftOut.get(name) ?? 0;
      if (times <= 0) return false;
      leftOut.set(name, times - 1);
      return true;
    },
    /**
     * The controls over HTTP, for a journey that runs the sample as its own process:
     * `POST /_sample/<control>` with the form `ids=t1_a,t3_b`.
     * @param {import('node:http').IncomingMessage} req
     * @param {import('node:http').ServerResponse} res
     * @param {URL} url
     * @returns {Promise<boolean>} whether the request was a control
     */
    async answerControl(req, res, url) {
      const control = byPath[url.pathname];
      if (!control) return false;
      if (req.method !== 'POST') {
        sendJson(res, 405, { message: 'Method Not Allowed', error: 405 });
        return true;
      }
      const ids = namesFrom((await readForm(req)).get('ids') ?? '');
      control(ids);
      sendJson(res, 200, { ok: true, ids });
      return true;
    },
  };
}
