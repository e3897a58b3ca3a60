/**
 * Whether what Veldane deleted or replaced earlier is back: Reddit can restore a deleted item,
 * or show an edit's old text again, days after it confirmed the change.
 */
import { sameAccount } from './accountIdentity';
import { shownBody } from './text';
import type { ContentItem } from './types';

/** An item a recorded real run changed, with its latest change. */
export interface ChangedItem {
  id: string;
  type: string;
  action: 'delete' | 'edit';
  /** What the run put in place of the text; null for a plain delete. */
  replacementText: string | null;
  changedAt: string;
}

/** A changed item Reddit shows again as it was, with what it shows now. */
export interface BackItem {
  change: ChangedItem;
  item: ContentItem;
}

/**
 * `shown` is the item as Reddit shows it now, or undefined when Reddit shows it deleted or not at
 * all. A delete is back when the account is its author again; an edit when it no longer reads as
 * the replacement, entities decoded.
 */
export function isBack(change: ChangedItem, shown: ContentItem | undefined, accountId: string): boolean {
  if (!shown || !sameAccount(shown.accountId, accountId)) return false;
  if (change.action === 'delete') return true;
  return change.replacementText !== null && shownBody(shown) !== change.replacementText;
}

/** The asked changes that are back, in the order asked. */
export function findBack(changes: readonly ChangedItem[], shown: readonly ContentItem[], accountId: string): BackItem[] {
  const byId = new Map(shown.map((item) => [item.remoteId, item]));
  return changes.flatMap((change) => {
    const item = byId.get(change.id);
    return item && isBack(change, item, accountId) ? [{ change, item }] : [];
  });
}
