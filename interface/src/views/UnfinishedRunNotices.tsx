/** Home's notice of each cleanup that ended without recording itself, recorded at this start. */
import { CircleAlert } from 'lucide-preact';
import { useUnfinishedRuns } from '../store/context';
import { DISMISS_LABEL } from '../words/scheduledCleanup';

export function UnfinishedRunNotices() {
  const unfinished = useUnfinishedRuns();
  return (
    <>
      {unfinished.notices.value.map((notice) => (
        <div key={notice.id} class="run-notice scheduled-notice" role="alert" aria-label="Unfinished cleanup">
          <CircleAlert size={16} />
          <span>{notice.text}</span>
          <button type="button" class="button button--ghost" onClick={() => unfinished.dismiss(notice.id)}>
            {DISMISS_LABEL}
          </button>
        </div>
      ))}
    </>
  );
}
