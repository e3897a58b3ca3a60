// The items an account's recorded real runs changed on Reddit, each with its latest change,
// so that a person can check later that they are still gone or still replaced.
import { accountKey } from './history.mjs';
import { THING_ID } from './reddit-listing.mjs';

/**
 * @typedef {{ id: string, type: string, action: 'delete' | 'edit', replacementText: string | null, changedAt: string }} ChangedItem
 */

/**
 * What a run did to one of its changed items, or null when it only saved a copy.
 * @param {Record<string, any>} item an item of the run's mutatedItems
 * @param {Record<string, any>} job
 * @param {string} changedAt
 * @returns {ChangedItem | null}
 */
function changeOf(item, job, changedAt) {
  const id = String(item.remoteId ?? item.id ?? '');
  if (!THING_ID.test(id)) return null;
  const action = item.deleted === true ? 'delete' : item.edited === true ? 'edit' : null;
  if (!action) return null;
  const replaced = action === 'edit' || job.action === 'editDelete';
  const replacementText = replaced && typeof item.body === 'string' ? item.body : null;
  return { id, type: String(item.type ?? ''), action, replacementText, changedAt };
}

/** @param {import('better-sqlite3').Database} db the history database */
export function createChangedItems(db) {
  const realRuns = db.prepare(`SELECT recorded_at AS recordedAt, job, mutated_items AS mutatedItems FROM job_runs
    WHERE account_key = ? AND dry_run = 0 ORDER BY id`);

  return {
    /**
     * @param {string} accountId in any spelling
     * @returns {ChangedItem[]} newest change first
     */
    forAccount(accountId) {
      /** @type {Map<string, ChangedItem>} */
      const latest = new Map();
      const rows = /** @type {{ recordedAt: string, job: string, mutatedItems: string }[]} */ (realRuns.all(accountKey(accountId)));
      for (const row of rows) {
        const job = JSON.parse(row.job);
        for (const item of JSON.parse(row.mutatedItems)) {
          const change = changeOf(item, job, row.recordedAt);
          if (!change) continue;
          latest.delete(change.id);
          latest.set(change.id, change);
        }
      }
      return [...latest.values()].reverse();
    },
  };
}

/** @typedef {ReturnType<typeof createChangedItems>} ChangedItems */
