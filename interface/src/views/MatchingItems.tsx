/** The items the current filters match (or what is left of a paused run), 25 to a page. */
import { useId, useState } from 'preact/hooks';
import { matchingRow, pagerLabel, pageSlice } from '../words/cleanupView';
import type { CleanupAction, ContentItem } from '../core/types';
import { MetaParts } from './MetaParts';

interface MatchingItemsProps {
  items: readonly ContentItem[];
  action: CleanupAction;
  emptyText: string;
  /** Why the items could not be loaded; shown over the items that were kept, or instead of the empty text. */
  failure?: string | null;
  /** The items are still loading. */
  busy?: boolean;
  /** Any change of it sends the list back to its first page. */
  resetKey: string;
}

export function MatchingItems({ items, action, emptyText, failure = null, busy = false, resetKey }: MatchingItemsProps) {
  const titleId = useId();
  const [paging, setPaging] = useState({ resetKey, page: 0 });
  const slice = pageSlice(items, paging.resetKey === resetKey ? paging.page : 0);
  const goTo = (page: number) => setPaging({ resetKey, page });

  return (
    <section class="preview-list" aria-labelledby={titleId} aria-busy={busy || undefined}>
      <header class="preview-list-head">
        <h2 id={titleId}>Matching items</h2>
        {slice.paged && (
          <nav class="pager" aria-label="Matching items pagination">
            <button type="button" class="button button--mini" disabled={!slice.hasPrevious} onClick={() => goTo(slice.page - 1)}>
              Previous
            </button>
            <span class="pager-label">{pagerLabel(slice)}</span>
            <button type="button" class="button button--mini" disabled={!slice.hasNext} onClick={() => goTo(slice.page + 1)}>
              Next
            </button>
          </nav>
        )}
      </header>
      {failure && (
        <p class="preview-failure" role="alert">
          {failure}
        </p>
      )}
      {slice.count === 0 ? (
        !failure && (
          <p class="preview-empty" role="status">
            {emptyText}
          </p>
        )
      ) : (
        <ul class="preview-rows">
          {slice.items.map((item) => (
            <MatchingRow key={item.id} item={item} action={action} />
          ))}
        </ul>
      )}
    </section>
  );
}

function MatchingRow({ item, action }: { item: ContentItem; action: CleanupAction }) {
  const row = matchingRow(item, action);
  return (
    <li class="preview-row">
      <span class="preview-date">{row.date}</span>
      <div class="preview-body">
        <p class="preview-action">
          <strong>{row.label}</strong> <strong class="preview-location">{row.location}</strong>
        </p>
        <MetaParts parts={row.meta} />
        <p class="preview-text">
          <span class="preview-text-label">Current text</span> {row.text}
        </p>
      </div>
    </li>
  );
}
