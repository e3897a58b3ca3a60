/** The account and filter fields of "Choose what to clean"; every change replaces the job. */
import { useId, useState } from 'preact/hooks';
import { SlidersHorizontal } from 'lucide-preact';
import { accountLabel } from '../words/format';
import type { CleanupFilters, ContentTypeFilter, ServiceId } from '../core/types';
import { useAccounts, useCleanupInputs, useClock, useServiceReach, useWorkspace } from '../store/context';
import { moreFiltersLabel } from '../words/moreFilters';
import { ACCOUNT_NOT_LOADED_LABEL } from '../words/serviceReach';
import { DateRangePicker } from './DateRangePicker';
import { MoreHistory } from './HistoryReach';
import { SelectField, TextField } from './Fields';
import { KeepFields } from './KeepFields';
import { holdsTraces } from '../core/traces';
import { TRACE_DATES_TEXT } from '../words/traces';

const SERVICE_OPTIONS: readonly { value: ServiceId; label: string }[] = [{ value: 'reddit', label: 'Reddit' }];

const CONTENT_OPTIONS: readonly { value: ContentTypeFilter; label: string }[] = [
  { value: 'all', label: 'All content' },
  { value: 'post', label: 'Posts' },
  { value: 'comment', label: 'Comments' },
  { value: 'upvoted', label: 'Upvotes' },
  { value: 'downvoted', label: 'Downvotes' },
  { value: 'saved', label: 'Saved items' },
  { value: 'hidden', label: 'Hidden posts' },
  { value: 'traces', label: 'Votes, saved and hidden' },
  { value: 'everything', label: 'Everything' },
];

export function CleanupFields({ locked }: { locked: boolean }) {
  const workspace = useWorkspace();
  const clock = useClock();
  const { visibleAccounts } = useAccounts();
  const serviceUnanswered = useServiceReach().unanswered.value;
  const [moreOpen, setMoreOpen] = useState(false);
  const moreSet = useCleanupInputs().moreFilters.value.length;
  const advancedId = useId();
  const { filters } = workspace.job.value;
  const serviceAccounts = visibleAccounts.value.filter((account) => account.service === filters.service);
  const update = (change: Partial<CleanupFilters>) => workspace.updateFilters(change);
  const chosen = serviceAccounts.find((account) => account.id === filters.accountId);
  const accountTitle = chosen ? accountLabel(chosen) : serviceUnanswered ? ACCOUNT_NOT_LOADED_LABEL : 'Connect an account first';

  function chooseService(service: ServiceId): void {
    const first = visibleAccounts.value.find((account) => account.service === service);
    update({
      service,
      accountId: first?.id ?? filters.accountId,
      contentType: filters.contentType === 'message' ? 'all' : filters.contentType,
    });
  }

  return (
    <>
      <div class="field-grid">
        <SelectField label="Service" value={filters.service} disabled={locked} onChange={(value) => chooseService(value as ServiceId)}>
          {SERVICE_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </SelectField>
        <SelectField label="Account" value={filters.accountId} title={accountTitle} disabled={locked} onChange={(accountId) => update({ accountId })}>
          {serviceAccounts.length === 0 ? (
            <option value="">{accountTitle}</option>
          ) : (
            serviceAccounts.map((account) => (
              <option key={account.id} value={account.id}>
                {accountLabel(account)}
              </option>
            ))
          )}
        </SelectField>
        <SelectField
          label="What to include"
          value={filters.contentType}
          disabled={locked}
          onChange={(value) => update({ contentType: value as ContentTypeFilter })}
        >
          {CONTENT_OPTIONS.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </SelectField>
        <DateRangePicker
          range={{ from: filters.from, to: filters.to }}
          disabled={locked}
          onChange={update}
          clock={clock}
          quickRangeExtra={
            <button
              type="button"
              class="filter-toggle"
              aria-label={moreFiltersLabel(moreSet)}
              aria-expanded={moreOpen}
              aria-controls={advancedId}
              disabled={locked}
              onClick={() => setMoreOpen((open) => !open)}
            >
              <SlidersHorizontal size={18} />
              {moreSet > 0 && (
                <span class="filter-count" aria-hidden="true">
                  {moreSet}
                </span>
              )}
            </button>
          }
        />
      </div>
      {holdsTraces(filters.contentType) && <p class="cleanup-note cleanup-note-info">{TRACE_DATES_TEXT}</p>}
      {moreOpen && (
        <div class="extra-filters" id={advancedId}>
          <TextField
            label={filters.service === 'reddit' ? 'Subreddit' : 'Location'}
            placeholder={filters.service === 'reddit' ? 'r/privacy' : 'general'}
            value={filters.locationIncludes ?? ''}
            disabled={locked}
            onInput={(locationIncludes) => update({ locationIncludes })}
          />
          <TextField
            label="Keyword"
            placeholder="personal, client, phone..."
            value={filters.keyword ?? ''}
            disabled={locked}
            onInput={(keyword) => update({ keyword })}
          />
          <KeepFields />
          <MoreHistory locked={locked} />
        </div>
      )}
    </>
  );
}
