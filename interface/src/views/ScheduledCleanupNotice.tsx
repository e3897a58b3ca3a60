/** Home's notice of a scheduled cleanup that did not run, did not finish or ended with failures. */
import { CalendarX } from 'lucide-preact';
import { useScheduledCleanup } from '../store/context';
import { DISMISS_LABEL } from '../words/scheduledCleanup';

export function ScheduledCleanupNotice() {
  const scheduled = useScheduledCleanup();
  const notice = scheduled.notice.value;
  if (!notice) return null;
  return (
    <div class="run-notice scheduled-notice" role="alert" aria-label="Scheduled cleanup">
      <CalendarX size={16} />
      <span>{notice}</span>
      <button type="button" class="button button--ghost" disabled={scheduled.dismissing.value} onClick={() => void scheduled.dismiss()}>
        {DISMISS_LABEL}
      </button>
    </div>
  );
}
