/** How fast a run sends its changes to Reddit, kept with the account's rules. */
import { useKeepRules, useWorkspace } from '../store/context';
import { PACE_CHOICES, PACE_LABEL } from '../words/pace';
import { OptionList, SelectField } from './Fields';

export function PaceField({ disabled }: { disabled: boolean }) {
  const workspace = useWorkspace();
  const keepRules = useKeepRules();
  return (
    <div class="pace-field">
      <SelectField
        label={PACE_LABEL}
        value={workspace.job.value.pace ?? 'full'}
        disabled={disabled}
        onChange={(value) => keepRules.setPace(value === 'gentle' ? 'gentle' : undefined)}
      >
        <OptionList options={PACE_CHOICES} />
      </SelectField>
    </div>
  );
}
