/** The account and filter fields of "Choose what to clean"; every change replaces the job. */
import type { ComponentChildren } from 'preact';
import { useId, useState } from 'preact/hooks';
import { SlidersHorizontal } from 'lucide-preact';
import { accountLabel } from '../words/format';
import type { CleanupFilters, ContentTypeFilter, ServiceId } from '../core/types';
import { useAccounts, useClock, useServiceReach, useWorkspace } from '../store/context';
import { ACCOUNT_NOT_LOADED_LABEL } from '../words/serviceReach';
import { DateRangePicker } from './DateRangePicker';
import { MoreHistory } from './HistoryReach';

const SERVICE_OPTIONS: readonly { value: ServiceId; label: string }[] = [{ value: 'reddit', label: 'Reddit' }];

const CONTENT_OPTIONS: readonly { value: ContentTypeFilter; label: string }[] = [
  { value: 'all', label: 'All content' },
  { value: 'post', label: 'Posts' },
  { value: 'comment', label: 'Comments' },
];

export function CleanupFields({ locked }: { locked: boolean }) {
  const workspace = useWorkspace();
  const clock = useClock();
  const { visibleAccounts } = useAccounts();
  const serviceUnanswered = useServiceReach().unanswered.value;
  const [moreOpen, setMoreOpen] = useState(false);
  const advancedId = useId();
  const { filters } = workspace.job.value;
  const serviceAccounts = visibleAccounts.value.filter((account) => account.service === filters.service);
  const update = (change: Partial<CleanupFilters>) => workspace.updateFilters(change);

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
        <SelectField label="Account" value={filters.accountId} disabled={locked} onChange={(accountId) => update({ accountId })}>
          {serviceAccounts.length === 0 ? (
            <option value="">{serviceUnanswered ? ACCOUNT_NOT_LOADED_LABEL : 'Connect an account first'}</option>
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
              aria-label="More filters"
              aria-expanded={moreOpen}
              aria-controls={advancedId}
              disabled={locked}
              onClick={() => setMoreOpen((open) => !open)}
            >
              <SlidersHorizontal size={18} />
            </button>
          }
        />
      </div>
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
          <MoreHistory locked={locked} />
        </div>
      )}
    </>
  );
}

/** A labelled field; the control is made with the id its label points at. */
function Field({ label, children }: { label: string; children: (id: string) => ComponentChildren }) {
  const id = useId();
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {label}
      </label>
      {children(id)}
    </div>
  );
}

interface SelectFieldProps {
  label: string;
  value: string;
  disabled: boolean;
  onChange: (value: string) => void;
  children: ComponentChildren;
}

function SelectField({ label, value, disabled, onChange, children }: SelectFieldProps) {
  return (
    <Field label={label}>
      {(id) => (
        <select id={id} class="field-control" value={value} disabled={disabled} onChange={(event) => onChange(event.currentTarget.value)}>
          {children}
        </select>
      )}
    </Field>
  );
}

interface TextFieldProps {
  label: string;
  placeholder: string;
  value: string;
  disabled: boolean;
  onInput: (value: string) => void;
}

function TextField({ label, placeholder, value, disabled, onInput }: TextFieldProps) {
  return (
    <Field label={label}>
      {(id) => (
        <input
          id={id}
          class="field-control"
          type="text"
          placeholder={placeholder}
          value={value}
          disabled={disabled}
          onInput={(event) => onInput(event.currentTarget.value)}
        />
      )}
    </Field>
  );
}
