// Builders of the runs, saved copies and log lines that the page records in the history.

export const ACCOUNT = 'reddit-live:u/sample_user';

/** @param {string} itemId */
export function item(itemId, body = 'original text') {
  return { id: itemId, service: 'reddit', type: 'comment', remoteId: itemId, accountId: ACCOUNT, body, location: 'r/linux', createdAt: '2025-01-01T00:00:00.000Z' };
}

/**
 * @param {string} itemId @param {string} archivedAt
 * @param {{ action?: string, item?: Record<string, unknown> }} [more] the run's action; members the item has besides
 */
export function archiveRecord(itemId, archivedAt, body = 'original text', more = {}) {
  const { action = 'editDelete', item: itemMembers = {} } = more;
  return {
    id: `archive-job-local-001-${itemId}`,
    item: { ...item(itemId, body), ...itemMembers },
    archivedAt,
    jobId: 'job-local-001',
    action,
  };
}

/** @param {string} id @param {string} message */
export function logEntry(id, message) {
  return { id, time: '09:05', level: 'info', message };
}

/** A job as the page sends it, its account named in its filters. @param {string} accountId */
export function jobFor(accountId, dryRun = false) {
  const filters = { service: 'reddit', accountId, contentType: 'all', from: '', to: '' };
  return { id: 'job-local-001', action: 'editDelete', dryRun, archiveFirst: true, replacementText: 'removed with the veldane app', filters };
}

/**
 * A run over the items its copies were saved from, and as many more as it deleted.
 * @param {{ records?: { item: object }[], logs?: object[], dryRun?: boolean, deleted?: number }} parts
 */
export function jobRun({ records = [], logs = [], dryRun = false, deleted = 0 }) {
  const extra = Array.from({ length: Math.max(deleted - records.length, 0) }, (_, i) => item(`t1_run${i}`));
  return {
    archiveRecords: records,
    items: [...records.map((record) => record.item), ...extra],
    job: jobFor(ACCOUNT, dryRun),
    logs,
    mutatedItems: [],
    summary: { jobId: 'job-local-001', matched: records.length, archived: records.length, edited: 0, deleted, skipped: 0, dryRun },
  };
}
