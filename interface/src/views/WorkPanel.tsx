/** Stand-in for the work panel until the Clean Up view's work panel joins this branch. */
export function WorkPanel() {
  return <section class="panel work-panel" aria-label="Work panel" />;
}
