/** The From and To date fields with their month calendar, and the quick range beside them. */
import type { ComponentChildren } from 'preact';
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { CalendarDays, ChevronDown } from 'lucide-preact';
import {
  currentQuickRange,
  initialShownMonth,
  monthGrid,
  monthTitle,
  pickDay,
  quickRangeDates,
  quickRangeOptions,
  shiftMonth,
  shownMonthFor,
  WEEKDAY_INITIALS,
  type DateRange,
  type QuickRangeChoice,
} from '../core/dateRange';
import { dateKeyLabel } from '../core/dates';
import type { Clock } from '../core/environment';

type End = 'from' | 'to';

interface DateRangePickerProps {
  range: DateRange;
  disabled: boolean;
  onChange: (range: DateRange) => void;
  /** Sits in the quick range's row, after the drop-down. */
  quickRangeExtra?: ComponentChildren;
  clock: Clock;
}

export function DateRangePicker({ range, disabled, onChange, quickRangeExtra, clock }: DateRangePickerProps) {
  const [open, setOpen] = useState<End | null>(null);
  const [shownMonth, setShownMonth] = useState(() => initialShownMonth(range.from, clock));
  const buttons = useRef<Record<End, HTMLButtonElement | null>>({ from: null, to: null });
  const quickId = useId();
  const current = currentQuickRange(range.from, range.to, clock);
  const shownOpen = disabled ? null : open;

  function toggle(end: End): void {
    setShownMonth((month) => shownMonthFor(range[end], month));
    setOpen((was) => (was === end ? null : end));
  }

  function chooseQuick(choice: QuickRangeChoice): void {
    if (choice === 'custom') return;
    const next = quickRangeDates(choice, clock);
    if (next.from) setShownMonth(shownMonthFor(next.from, shownMonth));
    setOpen(null);
    onChange(next);
  }

  /** Keyboard users land back on the field they opened, not at the top of the page. */
  function close(end: End): void {
    setOpen(null);
    buttons.current[end]?.focus();
  }

  function pick(end: End, dayKey: string): void {
    close(end);
    onChange(pickDay(end, dayKey, range.from, range.to));
  }

  return (
    <>
      {(['from', 'to'] as const).map((end) => (
        <DateField
          key={end}
          end={end}
          value={range[end]}
          disabled={disabled}
          expanded={shownOpen === end}
          onToggle={() => toggle(end)}
          buttonRef={(button) => {
            buttons.current[end] = button;
          }}
        >
          {shownOpen === end && (
            <Calendar
              end={end}
              range={range}
              month={shownMonth}
              clock={clock}
              onMonth={setShownMonth}
              onPick={(dayKey) => pick(end, dayKey)}
              onClose={() => close(end)}
            />
          )}
        </DateField>
      ))}
      <div class="field">
        <label class="field-label" for={quickId}>
          Quick range
        </label>
        <div class="quick-range-row">
          <select
            id={quickId}
            class="field-control"
            aria-label="Quick date range"
            value={current}
            disabled={disabled}
            onChange={(event) => chooseQuick(event.currentTarget.value as QuickRangeChoice)}
          >
            {quickRangeOptions(current).map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
          {quickRangeExtra}
        </div>
      </div>
    </>
  );
}

const END_LABELS: Record<End, string> = { from: 'From', to: 'To' };

interface DateFieldProps {
  end: End;
  value: string;
  disabled: boolean;
  expanded: boolean;
  onToggle: () => void;
  buttonRef: (button: HTMLButtonElement | null) => void;
  children: ComponentChildren;
}

function DateField({ end, value, disabled, expanded, onToggle, buttonRef, children }: DateFieldProps) {
  const id = useId();
  return (
    <div class="field date-field">
      <span class="field-label" id={`${id}-label`}>
        {END_LABELS[end]}
      </span>
      <button
        ref={buttonRef}
        type="button"
        class="field-control date-button"
        aria-labelledby={`${id}-label ${id}-value`}
        aria-expanded={expanded}
        aria-haspopup="dialog"
        disabled={disabled}
        onClick={onToggle}
      >
        <span id={`${id}-value`}>{dateKeyLabel(value)}</span>
        <CalendarDays size={17} />
      </button>
      {children}
    </div>
  );
}

interface CalendarProps {
  end: End;
  range: DateRange;
  month: Date;
  clock: Clock;
  onMonth: (month: Date) => void;
  onPick: (dayKey: string) => void;
  onClose: () => void;
}

function Calendar({ end, range, month, clock, onMonth, onPick, onClose }: CalendarProps) {
  const titleId = useId();
  useEffect(() => {
    const closeOnEscape = (event: KeyboardEvent) => event.key === 'Escape' && onClose();
    document.addEventListener('keydown', closeOnEscape);
    return () => document.removeEventListener('keydown', closeOnEscape);
  }, [onClose]);

  return (
    <>
      <button type="button" class="date-backdrop" aria-label="Close calendar" tabIndex={-1} onClick={onClose} />
      <div class="date-popover" role="dialog" aria-labelledby={titleId} data-end={end}>
        <div class="date-month">
          <button type="button" class="date-month-button" aria-label="Previous month" onClick={() => onMonth(shiftMonth(month, -1))}>
            <ChevronDown size={16} class="turn-left" />
          </button>
          <span class="date-month-title" id={titleId} aria-live="polite">
            {monthTitle(month)}
          </span>
          <button type="button" class="date-month-button" aria-label="Next month" onClick={() => onMonth(shiftMonth(month, 1))}>
            <ChevronDown size={16} class="turn-right" />
          </button>
        </div>
        <div class="date-grid">
          {WEEKDAY_INITIALS.map((initial, index) => (
            <span key={`weekday-${index}`} class="date-weekday" aria-hidden="true">
              {initial}
            </span>
          ))}
          {monthGrid(month, range, clock).map((cell, index) =>
            cell.kind === 'blank' ? (
              <span key={`blank-${index}`} class="date-blank" />
            ) : (
              <button
                key={cell.key}
                type="button"
                class="date-day"
                data-selected={cell.selected || undefined}
                data-in-range={cell.inRange || undefined}
                data-today={cell.today || undefined}
                aria-pressed={cell.selected}
                aria-current={cell.today ? 'date' : undefined}
                onClick={() => onPick(cell.key)}
              >
                {cell.day}
              </button>
            ),
          )}
        </div>
      </div>
    </>
  );
}
