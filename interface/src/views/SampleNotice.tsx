/** The slim notice above the views while Veldane talks to the sample Reddit. */
import { FlaskConical } from 'lucide-preact';
import { useRedditApp } from '../store/context';

export function SampleNotice() {
  const notice = useRedditApp().sampleNotice.value;
  if (!notice) return null;
  return (
    <div class="sample-notice" role="status" aria-label="Sample Reddit">
      <FlaskConical size={15} />
      <span>{notice}</span>
    </div>
  );
}
