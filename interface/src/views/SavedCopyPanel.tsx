/** One saved copy opened over Saved Copies: its whole text and where it came from, and what can be done with it. */
import { useEffect, useId, useRef, useState } from 'preact/hooks';
import { Copy, ExternalLink, RotateCcw, Trash2, X } from 'lucide-preact';
import type { ArchiveRecord } from '../core/types';
import { canPutBack, copyPanel, FORGET_CONFIRM_TEXT, PUT_BACK_CONFIRM_TEXT } from '../words/savedCopies';
import { useSavedCopies } from '../store/context';

interface SavedCopyPanelProps {
  record: ArchiveRecord;
  onClose: () => void;
  onForgotten: () => void;
}

export function SavedCopyPanel({ record, onClose, onForgotten }: SavedCopyPanelProps) {
  const copies = useSavedCopies();
  const panel = copyPanel(record);
  const titleId = useId();
  const heading = useRef<HTMLHeadingElement>(null);
  const [confirming, setConfirming] = useState<'forget' | 'putBack' | null>(null);

  useEffect(() => heading.current?.focus(), [record.id]);

  async function forget(): Promise<void> {
    if (await copies.forget(record)) onForgotten();
  }

  return (
    <div class="copy-panel-backdrop">
      <div
        class="copy-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={(event) => {
          if (event.key !== 'Escape') return;
          event.stopPropagation();
          onClose();
        }}
      >
        <header class="copy-panel-header">
          <h2 id={titleId} class="copy-panel-title" tabIndex={-1} ref={heading}>
            {panel.heading}
          </h2>
          <button type="button" class="button button--ghost button--mini" aria-label="Close" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <dl class="copy-panel-facts">
          {panel.facts.map((fact) => (
            <div key={fact.label}>
              <dt>{fact.label}</dt>
              <dd>{fact.value}</dd>
            </div>
          ))}
        </dl>
        <p class="copy-panel-text">{panel.text}</p>
        {copies.notice.value && (
          <p class="copy-panel-notice" role="status">
            {copies.notice.value}
          </p>
        )}
        {confirming === 'forget' && (
          <div class="copy-panel-confirm" role="group" aria-label="Forget this copy">
            <p>{FORGET_CONFIRM_TEXT}</p>
            <button type="button" class="button button--stop" onClick={() => void forget()}>
              Forget
            </button>
            <button type="button" class="button button--ghost" onClick={() => setConfirming(null)}>
              Keep it
            </button>
          </div>
        )}
        {confirming === 'putBack' && (
          <div class="copy-panel-confirm" role="group" aria-label="Put the original text back">
            <p>{PUT_BACK_CONFIRM_TEXT}</p>
            <button
              type="button"
              class="button button--primary"
              onClick={() => {
                setConfirming(null);
                void copies.putTextBack(record);
              }}
            >
              Put it back
            </button>
            <button type="button" class="button button--ghost" onClick={() => setConfirming(null)}>
              Cancel
            </button>
          </div>
        )}
        {confirming === null && (
          <div class="copy-panel-actions">
            {panel.permalink && (
              <a
                class="button button--ghost"
                href={panel.permalink}
                target="_blank"
                rel="noopener noreferrer"
                onClick={(event) => {
                  if (!copies.linksOpenOutside) return;
                  // The shell opens it in the system's browser; this window stays on Veldane.
                  event.preventDefault();
                  void copies.openOnReddit(panel.permalink!);
                }}
              >
                <ExternalLink size={15} aria-hidden="true" />
                Open on Reddit
              </a>
            )}
            <button type="button" class="button button--ghost" onClick={() => void copies.copyText(panel.text)}>
              <Copy size={15} aria-hidden="true" />
              Copy text
            </button>
            {canPutBack(record) && (
              <button type="button" class="button button--ghost" disabled={copies.puttingBack.value} onClick={() => setConfirming('putBack')}>
                <RotateCcw size={15} aria-hidden="true" />
                Put the original text back
              </button>
            )}
            <button type="button" class="button button--ghost" onClick={() => setConfirming('forget')}>
              <Trash2 size={15} aria-hidden="true" />
              Forget this copy
            </button>
          </div>
        )}
      </div>
    </div>
  );
}
