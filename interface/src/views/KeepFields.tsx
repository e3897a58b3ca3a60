/** The "Keep" group of More filters: what a cleanup never touches, saved as the person types. */
import { useId } from 'preact/hooks';
import type { KeepRules } from '../core/types';
import { noKeepRules } from '../core/keepRules';
import { useKeepRules, useWorkspace } from '../store/context';
import { Field, TextField } from './Fields';
import { Switch } from './Switch';

export function KeepFields() {
  const workspace = useWorkspace();
  const keepRules = useKeepRules();
  const legendId = useId();
  const rules = workspace.job.value.keep ?? noKeepRules();
  const disabled = !keepRules.editable.value;
  const change = (next: Partial<KeepRules>) => keepRules.change({ ...rules, ...next });

  return (
    <fieldset class="keep-rules" aria-labelledby={legendId}>
      <legend id={legendId} class="keep-rules-legend">
        Keep
      </legend>
      <Field label="Keep items with a score of at least">
        {(id) => (
          <input
            id={id}
            class="field-control"
            type="number"
            step={1}
            inputMode="numeric"
            value={rules.minScore}
            disabled={disabled}
            onInput={(event) => change({ minScore: event.currentTarget.value })}
          />
        )}
      </Field>
      <TextField
        label="Keep items in these subreddits"
        placeholder="r/AskHistorians, linux"
        value={rules.subreddits}
        disabled={disabled}
        onInput={(subreddits) => change({ subreddits })}
      />
      <Field label="Keep items containing">
        {(id) => (
          <textarea
            id={id}
            class="field-control keep-phrases"
            rows={3}
            placeholder={'!remindme\none phrase per line'}
            value={rules.phrases}
            disabled={disabled}
            onInput={(event) => change({ phrases: event.currentTarget.value })}
          />
        )}
      </Field>
      <div class="keep-switches">
        <Switch label="Keep items with awards" checked={rules.awards} disabled={disabled} onChange={(awards) => change({ awards })} />
        <Switch
          label="Keep distinguished and stickied items"
          checked={rules.distinguished}
          disabled={disabled}
          onChange={(distinguished) => change({ distinguished })}
        />
      </div>
    </fieldset>
  );
}
