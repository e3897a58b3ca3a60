/** Stand-in for the Clean Up workspace until its view joins this branch. */
import { RightRail } from './Frame';
import { WorkPanel } from './WorkPanel';

export function CleanupView() {
  return (
    <div class="workspace workspace--cleanup">
      <div class="main-column">
        <section class="panel cleanup-placeholder" aria-label="Choose what to clean" />
      </div>
      <RightRail>
        <WorkPanel />
      </RightRail>
    </div>
  );
}
