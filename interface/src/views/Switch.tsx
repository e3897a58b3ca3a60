/** An on/off setting drawn as a track and knob; pressing it flips the value. */
export function Switch({ label, checked, disabled, onChange }: { label: string; checked: boolean; disabled: boolean; onChange: (next: boolean) => void }) {
  return (
    <button type="button" role="switch" class="switch" aria-checked={checked} disabled={disabled} onClick={() => onChange(!checked)}>
      <span class="switch-track" aria-hidden="true">
        <span class="switch-knob" />
      </span>
      <span class="switch-label">{label}</span>
    </button>
  );
}
