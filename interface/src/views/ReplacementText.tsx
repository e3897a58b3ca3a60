/** The text that replaces each matched post and comment, shown while the action replaces text. */
import { useId } from 'preact/hooks';
import { useKeepRules, useWorkspace } from '../store/context';
import { REPLACEMENT_HINT, REPLACEMENT_LABEL } from '../words/replacementText';
import { Field } from './Fields';

export function ReplacementText({ disabled }: { disabled: boolean }) {
  const workspace = useWorkspace();
  const keepRules = useKeepRules();
  const hintId = useId();
  return (
    <div class="replacement-text">
      <Field label={REPLACEMENT_LABEL}>
        {(id) => (
          <input
            id={id}
            class="field-control"
            type="text"
            value={workspace.job.value.replacementText}
            disabled={disabled}
            aria-describedby={hintId}
            onInput={(event) => keepRules.setReplacementText(event.currentTarget.value)}
          />
        )}
      </Field>
      <p id={hintId} class="field-hint">
        {REPLACEMENT_HINT}
      </p>
    </div>
  );
}
