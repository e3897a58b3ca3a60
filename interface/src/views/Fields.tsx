/** Labelled form fields shared by the Clean Up view's groups. */
import type { ComponentChildren } from 'preact';
import { useId } from 'preact/hooks';

/** A labelled field; the control is made with the id its label points at. */
export function Field({ label, children }: { label: string; children: (id: string) => ComponentChildren }) {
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
  /** The whole of the chosen option, for a field too narrow to show it. */
  title?: string;
  disabled: boolean;
  onChange: (value: string) => void;
  children: ComponentChildren;
}

export function SelectField({ label, value, title, disabled, onChange, children }: SelectFieldProps) {
  return (
    <Field label={label}>
      {(id) => (
        <select id={id} class="field-control" value={value} title={title} disabled={disabled} onChange={(event) => onChange(event.currentTarget.value)}>
          {children}
        </select>
      )}
    </Field>
  );
}

/** The choices of a select, each its value and the label shown. */
export function OptionList({ options }: { options: readonly { value: string; label: string }[] }) {
  return (
    <>
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </>
  );
}

interface TextFieldProps {
  label: string;
  placeholder?: string;
  value: string;
  disabled: boolean;
  /** The id of the hint that describes the field. */
  describedBy?: string;
  onInput: (value: string) => void;
}

export function TextField({ label, placeholder, value, disabled, describedBy, onInput }: TextFieldProps) {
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
          aria-describedby={describedBy}
          onInput={(event) => onInput(event.currentTarget.value)}
        />
      )}
    </Field>
  );
}
