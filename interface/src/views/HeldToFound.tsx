/** Clean Up's note while its plan holds only the items "Check Reddit again" found, with the way back to all. */
import { ListFilter } from 'lucide-preact';
import { SHOW_ALL_TEXT, heldToText } from '../words/recheck';
import { useRedditRecheck } from '../store/context';

export function HeldToFound({ locked }: { locked: boolean }) {
  const recheck = useRedditRecheck();
  const count = recheck.heldTo.value;
  if (count === null) return null;
  return (
    <p class="cleanup-note held-to-found">
      <ListFilter size={17} aria-hidden="true" />
      <span>{heldToText(count)}</span>
      <button type="button" class="button button--mini" disabled={locked} onClick={recheck.showAll}>
        {SHOW_ALL_TEXT}
      </button>
    </p>
  );
}
