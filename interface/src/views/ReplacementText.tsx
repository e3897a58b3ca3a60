/** The text that replaces each matched post and comment, shown while the action replaces text. */
import { useId } from 'preact/hooks';
import { useKeepRules, useWorkspace } from '../store/context';
import { REPLACEMENT_HINT, REPLACEMENT_LABEL } from '../words/replacementText';
import { TextField } from './Fields';

export function ReplacementText({ disabled }: { disabled: boolean }) {
  const workspace = useWorkspace();
  const keepRules = useKeepRules();
  const hintId = useId();
  return (
    <div class="replacement-text">
      <TextField
        label={REPLACEMENT_LABEL}
        value={workspace.job.value.replacementText}
        disabled={disabled}
        describedBy={hintId}
        onInput={(text) => keepRules.setReplacementText(text)}
      />
      <p id={hintId} class="field-hint">
        {REPLACEMENT_HINT}
      </p>
    </div>
  );
}
