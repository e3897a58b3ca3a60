/** "Export copies": the formats it offers, and where the last export went. */
import { useId, useRef, useState } from 'preact/hooks';
import { ChevronDown, Download } from 'lucide-preact';
import { EXPORT_OPTIONS, EXPORTING_TEXT } from '../words/savedCopies';
import { useSavedCopies } from '../store/context';
import { Spinner } from './Spinner';

export function ExportCopies() {
  const copies = useSavedCopies();
  const [open, setOpen] = useState(false);
  const listId = useId();
  const toggle = useRef<HTMLButtonElement>(null);
  const notice = copies.exportNotice.value;
  const exporting = copies.exporting.value;

  function close(): void {
    setOpen(false);
    toggle.current?.focus();
  }

  return (
    <div class="export-copies">
      <div
        class="export-copies-control"
        onKeyDown={(event) => {
          if (event.key === 'Escape' && open) {
            event.stopPropagation();
            close();
          }
        }}
      >
        <button
          ref={toggle}
          type="button"
          class="button button--ghost"
          aria-expanded={open}
          aria-controls={listId}
          disabled={exporting}
          onClick={() => setOpen(!open)}
        >
          {exporting ? <Spinner size={16} /> : <Download size={16} aria-hidden="true" />}
          Export copies
          <ChevronDown size={15} aria-hidden="true" />
        </button>
        {open && (
          <ul id={listId} class="export-copies-choices" aria-label="Export format">
            {EXPORT_OPTIONS.map((option) => (
              <li key={option.format}>
                <button
                  type="button"
                  class="export-copies-choice"
                  onClick={() => {
                    close();
                    void copies.exportCopies(option.format);
                  }}
                >
                  {option.label}
                </button>
              </li>
            ))}
          </ul>
        )}
      </div>
      {exporting && <span class="export-copies-notice" role="status">{EXPORTING_TEXT}</span>}
      {!exporting && notice && (
        <span class={`export-copies-notice${notice.failed ? ' export-copies-notice--error' : ''}`} role={notice.failed ? 'alert' : 'status'}>
          {notice.text}
        </span>
      )}
    </div>
  );
}
