/** The From and To date fields with their month calendar, and the quick range beside them. */
import type { ComponentChildren } from 'preact';
import { useId, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { CalendarDays, ChevronDown } from 'lucide-preact';
import { dayAfterKey, initialFocusDay, shiftDayByMonths } from '../core/calendarFocus';
import {
  currentQuickRange,
  monthTitle,
  monthWeeks,
  pickDay,
  quickRangeDates,
  quickRangeOptions,
  shownMonthFor,
  WEEKDAY_INITIALS,
  type DateRange,
  type QuickRangeChoice,
} from '../core/dateRange';
import { dateKeyLabel, WEEKDAY_NAMES } from '../core/dates';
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
  const buttons = useRef<Record<End, HTMLButtonElement | null>>({ from: null, to: null });
  const quickId = useId();
  const current = currentQuickRange(range.from, range.to, clock);
  const shownOpen = disabled ? null : open;

  function toggle(end: End): void {
    setOpen((was) => (was === end ? null : end));
  }

  function chooseQuick(choice: QuickRangeChoice): void {
    if (choice === 'custom') return;
    setOpen(null);
    onChange(quickRangeDates(choice, clock));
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

  function openEnd(end: End): void {
    close(end);
    onChange({ ...range, [end]: '' });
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
              clock={clock}
              onPick={(dayKey) => pick(end, dayKey)}
              onAnyTime={() => openEnd(end)}
              onClose={() => close(end)}
              onLeave={() => setOpen(null)}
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
  clock: Clock;
  onPick: (dayKey: string) => void;
  /** Empties this end, so the range is open on its side. */
  onAnyTime: () => void;
  /** Escape or a press outside: focus goes back to the field. */
  onClose: () => void;
  /** Tab took the focus out of the calendar, where it stays. */
  onLeave: () => void;
}

/** A month grid with one tabbable day that the arrow, page and Home/End keys move. */
function Calendar({ end, range, clock, onPick, onAnyTime, onClose, onLeave }: CalendarProps) {
  const titleId = useId();
  const [focusDay, setFocusDay] = useState(() => initialFocusDay(range[end], clock));
  const month = shownMonthFor(focusDay, new Date(clock.now()));
  const dialog = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLTableElement>(null);
  const backdrop = useRef<HTMLButtonElement>(null);
  // The month buttons move the day but keep the focus on themselves.
  const focusFollowsDay = useRef(true);

  // Before the next key arrives, so a quick Enter picks the day just moved to.
  useLayoutEffect(() => {
    if (focusFollowsDay.current) grid.current?.querySelector<HTMLElement>('[tabindex="0"]')?.focus();
  }, [focusDay]);

  // From the moment it is drawn, as the key may come before the page settles.
  useLayoutEffect(() => {
    const closeOnEscape = (event: KeyboardEvent) => event.key === 'Escape' && onClose();
    document.addEventListener('keydown', closeOnEscape);
    return () => document.removeEventListener('keydown', closeOnEscape);
  }, [onClose]);

  function moveDay(day: string, focusFollows: boolean): void {
    focusFollowsDay.current = focusFollows;
    setFocusDay(day);
  }

  function moveByKey(event: KeyboardEvent): void {
    const next = dayAfterKey(focusDay, event);
    if (!next) return;
    event.preventDefault();
    moveDay(next, true);
  }

  // A press on the backdrop may focus it first; its click closes the calendar.
  function leaveOnTabOut(event: FocusEvent): void {
    const next = event.relatedTarget;
    if (next instanceof Node && next !== backdrop.current && !dialog.current?.contains(next)) onLeave();
  }

  return (
    <>
      <button ref={backdrop} type="button" class="date-backdrop" aria-label="Close calendar" tabIndex={-1} onClick={onClose} />
      <div
        ref={dialog}
        class="date-popover"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        data-end={end}
        onFocusOut={leaveOnTabOut}
      >
        <div class="date-month">
          <button type="button" class="date-month-button" aria-label="Previous month" onClick={() => moveDay(shiftDayByMonths(focusDay, -1), false)}>
            <ChevronDown size={16} class="turn-left" />
          </button>
          <span class="date-month-title" id={titleId} aria-live="polite">
            {monthTitle(month)}
          </span>
          <button type="button" class="date-month-button" aria-label="Next month" onClick={() => moveDay(shiftDayByMonths(focusDay, 1), false)}>
            <ChevronDown size={16} class="turn-right" />
          </button>
        </div>
        <table ref={grid} class="date-grid" role="grid" aria-labelledby={titleId} onKeyDown={moveByKey}>
          <thead>
            <tr>
              {WEEKDAY_NAMES.map((name, index) => (
                <th key={name} scope="col" abbr={name} class="date-weekday">
                  {WEEKDAY_INITIALS[index]}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {monthWeeks(month, range, clock).map((week) => (
              <tr key={week.find((cell) => cell.kind === 'day')?.key}>
                {week.map((cell, index) => (
                  <td key={cell.kind === 'day' ? cell.key : `blank-${index}`}>
                    {cell.kind === 'day' && (
                      <button
                        type="button"
                        class="date-day"
                        tabIndex={cell.key === focusDay ? 0 : -1}
                        aria-label={cell.label}
                        data-selected={cell.selected || undefined}
                        data-in-range={cell.inRange || undefined}
                        data-today={cell.today || undefined}
                        aria-pressed={cell.selected}
                        aria-current={cell.today ? 'date' : undefined}
                        onFocus={() => setFocusDay(cell.key)}
                        onClick={() => onPick(cell.key)}
                      >
                        {cell.day}
                      </button>
                    )}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
        <button type="button" class="button button--mini date-any-time" onClick={onAnyTime}>
          Any time
        </button>
      </div>
    </>
  );
}
