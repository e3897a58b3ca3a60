/** Under the Run button: the last real run's closing line, and where outside archives take removal requests. */
import { ExternalLink } from 'lucide-preact';
import { ARCHIVES_TEXT, ARCHIVE_LINKS } from '../words/lastRun';
import { useLastRun } from '../store/context';

export function LastRunNote() {
  const lastRun = useLastRun();
  const text = lastRun.text.value;
  if (!text) return null;
  const failure = lastRun.linkFailure.value;
  return (
    <div class="last-run">
      <p class="last-run-line">{text}</p>
      {lastRun.archivesShown.value && (
        <p class="last-run-archives">
          {ARCHIVES_TEXT}{' '}
          {ARCHIVE_LINKS.map((link, index) => (
            <span key={link.url}>
              {index > 0 && ' · '}
              <a
                href={link.url}
                class="last-run-link"
                onClick={(event) => {
                  // The shell opens it in the system's browser; this window stays on Veldane.
                  event.preventDefault();
                  void lastRun.openLink(link);
                }}
              >
                {link.label}
                <ExternalLink size={13} aria-hidden="true" />
              </a>
            </span>
          ))}
        </p>
      )}
      {failure && (
        <p class="last-run-failure" role="alert">
          {failure}
        </p>
      )}
    </div>
  );
}
