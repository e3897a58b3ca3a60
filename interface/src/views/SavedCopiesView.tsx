/** Saved Copies: the copies cleanups kept before changing or deleting content, with a search. */
import { useComputed, useSignal } from '@preact/signals';
import { Archive, Search } from 'lucide-preact';
import { filterSavedCopies, savedCopiesEmptyText, savedCopiesSummary, savedCopyRow } from '../words/savedCopies';
import { useLocalHistory } from '../store/context';
import { PanelHeader, TableScroll } from './parts';
import { RedditRecheck } from './RedditRecheck';

export function SavedCopiesView() {
  const history = useLocalHistory();
  // Held by the page alone: it starts empty each time the page is shown.
  const query = useSignal('');
  const shown = useComputed(() => filterSavedCopies(history.savedCopies.value, query.value));
  const all = history.savedCopies.value.length;
  const outOfDate = history.outOfDate.value;
  const emptyText = savedCopiesEmptyText(shown.value.length, all, outOfDate);

  return (
    <div class="page">
      <section class="panel panel--page" aria-labelledby="saved-copies-title">
        <PanelHeader
          titleId="saved-copies-title"
          level="h1"
          title="Saved copies"
          text="Everything Veldane saved before changing or deleting content."
        />
        <div class="info-box saved-copies-summary">
          <Archive size={18} />
          <span class="info-box-text">
            <strong>Veldane saved copies</strong>
            <span>{savedCopiesSummary(shown.value.length, all, outOfDate)}</span>
          </span>
        </div>
        <RedditRecheck />
        <div class="saved-copies-toolbar">
          <label class="search-field">
            <Search size={17} />
            <input
              type="search"
              aria-label="Search saved copies"
              placeholder="Search text, subreddit, or action"
              value={query.value}
              onInput={(event) => (query.value = event.currentTarget.value)}
            />
          </label>
        </div>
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
              {shown.value.map((record) => {
                const row = savedCopyRow(record);
                return (
                  <tr key={row.id}>
                    <td>
                      <span class={`pill pill--service-${row.service}`}>{row.serviceLabel}</span>
                    </td>
                    <td class="saved-copy-item">
                      <strong class="saved-copy-title">{row.title}</strong>
                      <span class="saved-copy-detail">{row.detail}</span>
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
      </section>
    </div>
  );
}
