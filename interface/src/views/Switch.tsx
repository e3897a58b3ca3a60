/** An on/off setting drawn as a track and knob; a click or Space flips it, Enter does not. */
export function Switch({ label, checked, disabled, onChange }: { label: string; checked: boolean; disabled: boolean; onChange: (next: boolean) => void }) {
  return (
    <button type="button" role="switch" class="switch" aria-checked={checked} disabled={disabled} onKeyDown={ignoreEnter} onClick={() => onChange(!checked)}>
      <span class="switch-track" aria-hidden="true">
        <span class="switch-knob" />
      </span>
      <span class="switch-label">{label}</span>
    </button>
  );
}

// Enter clicks a button; a switch takes Space alone, so an Enter meant for Run never flips it.
function ignoreEnter(event: KeyboardEvent): void {
  if (event.key === 'Enter') event.preventDefault();
}
