/**
 * The items the current filters match (or what is left of a paused run), 25 to a page, then on
 * request the items the keep rules leave alone, each with its reason.
 */
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { Pin } from 'lucide-preact';
import { matchingRow, pagerLabel, pageSlice, type MatchingRow as RowWords } from '../words/matchingItems';
import { KEPT_UNDO_TEXT, keptListToggle, keptReasonText } from '../words/keepRules';
import type { CleanupAction, ContentItem, KeptItem } from '../core/types';
import { MetaParts } from './MetaParts';

interface MatchingItemsProps {
  items: readonly ContentItem[];
  action: CleanupAction;
  replacementText: string;
  emptyText: string;
  /** Offered beside the empty text while filters the panel may hide leave nothing. */
  onClearFilters?: () => void;
  /** Why the items could not be loaded; shown over the items that were kept, or instead of the empty text. */
  failure?: string | null;
  /** The items are still loading. */
  busy?: boolean;
  /** Any change of it sends the list back to its first page. */
  resetKey: string;
  kept: readonly KeptItem[];
  pinned: ReadonlySet<string>;
  pinsDisabled: boolean;
  onTogglePin: (itemId: string) => void;
}

type PinList = 'plan' | 'kept';

const UNDO_PIN_FOR_MS = 6_000;

export function MatchingItems(props: MatchingItemsProps) {
  const { items, action, replacementText, emptyText, failure = null, busy = false, resetKey, kept } = props;
  const titleId = useId();
  const [paging, setPaging] = useState({ resetKey, page: 0 });
  const [keptShown, setKeptShown] = useState(false);
  const slice = pageSlice(items, paging.resetKey === resetKey ? paging.page : 0);
  const goTo = (page: number) => setPaging({ resetKey, page });
  const focus = usePinFocus();
  const undo = useUndoPin(props.onTogglePin);
  const pin = (list: PinList, index: number, itemId: string) => {
    focus.after(list, index);
    props.onTogglePin(itemId);
    if (list === 'plan') undo.offer(itemId);
  };
  const pinProps = { pinned: props.pinned, disabled: props.pinsDisabled };

  return (
    <section class="preview-list" aria-labelledby={titleId} aria-busy={busy || undefined} ref={focus.listRef}>
      <header class="preview-list-head">
        <h2 id={titleId} tabIndex={-1} ref={focus.headingRef}>
          Matching items
        </h2>
        {/* In the head's own row, so the list below keeps its place while it shows. */}
        {undo.itemId && (
          <p class="pin-undo" role="status">
            {KEPT_UNDO_TEXT}
            <button type="button" class="button button--mini" onClick={undo.undo}>
              Undo
            </button>
          </p>
        )}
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
          <div class="preview-empty">
            <p role="status">{emptyText}</p>
            {props.onClearFilters && (
              <button type="button" class="button button--mini" onClick={props.onClearFilters}>
                Clear filters
              </button>
            )}
          </div>
        )
      ) : (
        <ul class="preview-rows">
          {slice.items.map((item, index) => (
            <ItemRow key={item.id} item={item} words={matchingRow(item, action, replacementText)} list="plan" onPin={() => pin('plan', index, item.id)} {...pinProps} />
          ))}
        </ul>
      )}
      {kept.length > 0 && (
        <button type="button" class="button button--mini kept-toggle" aria-expanded={keptShown} onClick={() => setKeptShown((shown) => !shown)}>
          {keptListToggle(keptShown)}
        </button>
      )}
      {keptShown && kept.length > 0 && (
        <ul class="preview-rows preview-rows--kept" aria-label="Kept items">
          {kept.map(({ item, reason }, index) => (
            <ItemRow
              key={item.id}
              item={item}
              words={{ ...matchingRow(item, action, replacementText), label: keptReasonText(reason), willRead: null }}
              list="kept"
              onPin={() => pin('kept', index, item.id)}
              {...pinProps}
            />
          ))}
        </ul>
      )}
    </section>
  );
}

/** For a few seconds after a row is kept by its pin, "Undo" unpins it again. */
function useUndoPin(togglePin: (itemId: string) => void) {
  const [itemId, setItemId] = useState<string | null>(null);
  useEffect(() => {
    if (itemId === null) return;
    const timer = setTimeout(() => setItemId(null), UNDO_PIN_FOR_MS);
    return () => clearTimeout(timer);
  }, [itemId]);
  return {
    itemId,
    offer: setItemId,
    undo(): void {
      if (itemId !== null) togglePin(itemId);
      setItemId(null);
    },
  };
}

/**
 * A pressed pin moves its row to the other list; focus goes to the pin of the row that takes
 * its place, or to the list's heading when none does.
 */
function usePinFocus() {
  const listRef = useRef<HTMLElement>(null);
  const headingRef = useRef<HTMLHeadingElement>(null);
  const pending = useRef<{ list: PinList; index: number } | null>(null);
  useEffect(() => {
    const target = pending.current;
    if (!target) return;
    pending.current = null;
    const pins = listRef.current?.querySelectorAll<HTMLButtonElement>(`[data-pin-list="${target.list}"]`);
    (pins?.[target.index] ?? headingRef.current)?.focus();
  });
  return {
    listRef,
    headingRef,
    after(list: PinList, index: number): void {
      pending.current = { list, index };
    },
  };
}

interface ItemRowProps {
  item: ContentItem;
  words: RowWords;
  list: PinList;
  pinned: ReadonlySet<string>;
  disabled: boolean;
  onPin: () => void;
}

function ItemRow({ item, words, list, pinned, disabled, onPin }: ItemRowProps) {
  return (
    <li class="preview-row" data-kept={list === 'kept' || undefined}>
      <span class="preview-date">{words.date}</span>
      <div class="preview-body">
        <p class="preview-action">
          <strong>{words.label}</strong> <strong class="preview-location">{words.location}</strong>
          {words.author && <span class="preview-author"> {words.author}</span>}
        </p>
        <MetaParts parts={words.meta} />
        <p class="preview-text">
          <span class="preview-text-label">Current text</span> {words.text}
        </p>
        {words.willRead && <p class="preview-text preview-will-read">{words.willRead}</p>}
      </div>
      <button
        type="button"
        class="pin-button"
        aria-label="Keep this item"
        aria-pressed={pinned.has(item.id)}
        data-pin-list={list}
        disabled={disabled}
        onClick={onPin}
      >
        <Pin size={16} aria-hidden="true" />
      </button>
    </li>
  );
}
