/**
 * A question that must be answered before something that cannot be taken back: modal, with
 * the focus on the safe answer, Escape for it too, and the focus back where it was when it is
 * not confirmed. What the confirmed step draws decides where the focus goes next.
 */
import { useId, useLayoutEffect, useRef } from 'preact/hooks';

interface QuestionDialogProps {
  question: string;
  confirm: string;
  cancel: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function QuestionDialog({ question, confirm, cancel, onConfirm, onCancel }: QuestionDialogProps) {
  const questionId = useId();
  const dialog = useRef<HTMLDialogElement>(null);
  const safe = useRef<HTMLButtonElement>(null);
  const confirmed = useRef(false);

  useLayoutEffect(() => {
    const opener = document.activeElement;
    const shown = dialog.current;
    if (shown && !shown.open) shown.showModal();
    safe.current?.focus();
    return () => {
      // Closed first: while it is modal, the rest of the page takes no focus.
      shown?.close();
      if (!confirmed.current && opener instanceof HTMLElement && opener.isConnected) opener.focus();
    };
  }, []);

  function cancelOnEscape(event: KeyboardEvent): void {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    onCancel();
  }

  return (
    <dialog
      ref={dialog}
      class="question-dialog"
      role="alertdialog"
      aria-modal="true"
      aria-labelledby={questionId}
      onKeyDown={cancelOnEscape}
      onCancel={(event) => {
        event.preventDefault();
        onCancel();
      }}
    >
      <p id={questionId} class="question-text">
        {question}
      </p>
      <div class="question-actions">
        <button ref={safe} type="button" class="button" onClick={onCancel}>
          {cancel}
        </button>
        <button
          type="button"
          class="button button--danger"
          onClick={() => {
            confirmed.current = true;
            onConfirm();
          }}
        >
          {confirm}
        </button>
      </div>
    </dialog>
  );
}
