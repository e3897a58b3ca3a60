/** Saved Copies: every copy cleanups kept before changing or deleting content, searched, filtered and paged in the service. */
import { useRef } from 'preact/hooks';
import { Archive, ChevronLeft, ChevronRight, Search } from 'lucide-preact';
import {
  ACTION_FILTER_OPTIONS,
  actionOptionOf,
  copyRangeText,
  KEEP_OPTIONS,
  keepOptionOf,
  openCopyLabel,
  savedCopiesEmptyText,
  savedCopiesSummary,
  savedCopyRow,
  SORT_OPTIONS,
  sortOptionOf,
} from '../words/savedCopies';
import { useClock, useSavedCopies } from '../store/context';
import { DateRangePicker } from './DateRangePicker';
import { OptionList, SelectField } from './Fields';
import { PanelHeader, TableScroll } from './parts';
import { RedditRecheck } from './RedditRecheck';
import { ExportCopies } from './ExportCopies';
import { SavedCopyPanel } from './SavedCopyPanel';

export function SavedCopiesView() {
  const copies = useSavedCopies();
  const clock = useClock();
  const rowButtons = useRef(new Map<string, HTMLButtonElement>());
  const searchField = useRef<HTMLInputElement>(null);
  const page = copies.shown.value;
  const filters = copies.filters.value;
  const outOfDate = copies.outOfDate.value;
  const records = page?.records ?? [];
  const total = page?.total ?? 0;
  const saved = page?.saved ?? 0;
  const emptyText = savedCopiesEmptyText(records.length, saved, outOfDate, copies.filtered.value);
  const range = copyRangeText(copies.offset.value, records.length, total);
  const opened = copies.opened.value;

  /** Focus goes back to the row that opened the copy, or to the search once the row is gone. */
  function returnFocus(id: string): void {
    const button = rowButtons.current.get(id);
    if (button?.isConnected) button.focus();
    else searchField.current?.focus();
  }

  return (
    <div class="page">
      <section class="panel panel--page" aria-labelledby="saved-copies-title">
        <PanelHeader
          titleId="saved-copies-title"
          level="h1"
          title="Saved copies"
          text="Everything Veldane saved before changing or deleting content."
        >
          <ExportCopies />
        </PanelHeader>
        <div class="info-box saved-copies-summary">
          <Archive size={18} />
          <span class="info-box-text">
            <strong>Veldane saved copies</strong>
            <span>{savedCopiesSummary(total, saved, outOfDate)}</span>
          </span>
        </div>
        <RedditRecheck />
        {copies.notice.value && !opened && (
          <p class="saved-copies-notice" role="status">
            {copies.notice.value}
          </p>
        )}
        <div class="saved-copies-toolbar" role="group" aria-label="Search and filters">
          <label class="search-field">
            <Search size={17} />
            <input
              ref={searchField}
              type="search"
              aria-label="Search saved copies"
              placeholder="Search text, subreddit, or action"
              value={copies.typed.value}
              onInput={(event) => copies.search(event.currentTarget.value)}
            />
          </label>
          <SelectField label="Action" value={filters.action} disabled={false} onChange={(action) => copies.setFilters({ action: actionOptionOf(action) })}>
            <OptionList options={ACTION_FILTER_OPTIONS} />
          </SelectField>
          <DateRangePicker range={{ from: filters.from, to: filters.to }} disabled={false} onChange={(days) => copies.setFilters(days)} clock={clock} />
          <SelectField label="Order" value={filters.sort} disabled={false} onChange={(sort) => copies.setFilters({ sort: sortOptionOf(sort) })}>
            <OptionList options={SORT_OPTIONS} />
          </SelectField>
          <SelectField
            label="Keep saved copies"
            value={String(copies.keepDays.value)}
            disabled={false}
            onChange={(value) => void copies.setKeepDays(keepOptionOf(value))}
          >
            <OptionList options={KEEP_OPTIONS} />
          </SelectField>
        </div>
        {copies.keepFailure.value && (
          <p class="saved-copies-notice saved-copies-notice--error" role="alert">
            {copies.keepFailure.value}
          </p>
        )}
        <TableScroll label="Saved copies table">
          <table class="data-table">
            <thead>
              <tr>
                <th scope="col">Service</th>
                <th scope="col">Item</th>
                <th scope="col">Action</th>
                <th scope="col">Saved</th>
              </tr>
            </thead>
            <tbody>
              {records.map((record) => {
                const row = savedCopyRow(record);
                return (
                  <tr key={row.id}>
                    <td>
                      <span class={`pill pill--service-${row.service}`}>{row.serviceLabel}</span>
                    </td>
                    <td class="saved-copy-item">
                      <button
                        type="button"
                        class="saved-copy-open"
                        aria-label={openCopyLabel(record)}
                        ref={(button) => {
                          if (button) rowButtons.current.set(row.id, button);
                          else rowButtons.current.delete(row.id);
                        }}
                        onClick={() => copies.open(record)}
                      >
                        <strong class="saved-copy-title">{row.title}</strong>
                        <span class="saved-copy-detail">{row.detail}</span>
                      </button>
                    </td>
                    <td>{row.action}</td>
                    <td>{row.saved}</td>
                  </tr>
                );
              })}
              {emptyText && (
                <tr>
                  <td class="data-table-empty" colSpan={4}>
                    {emptyText}
                  </td>
                </tr>
              )}
            </tbody>
          </table>
        </TableScroll>
        {range && (
          <nav class="saved-copies-pager" aria-label="Pages of saved copies">
            <span>{range}</span>
            <button type="button" class="button button--ghost" disabled={copies.offset.value === 0} onClick={copies.previousPage}>
              <ChevronLeft size={16} aria-hidden="true" />
              Previous copies
            </button>
            <button type="button" class="button button--ghost" disabled={copies.offset.value + records.length >= total} onClick={copies.nextPage}>
              Next copies
              <ChevronRight size={16} aria-hidden="true" />
            </button>
          </nav>
        )}
      </section>
      {opened && (
        <SavedCopyPanel
          record={opened}
          onClose={() => {
            copies.close();
            returnFocus(opened.id);
          }}
          onForgotten={() => returnFocus(opened.id)}
        />
      )}
    </div>
  );
}
