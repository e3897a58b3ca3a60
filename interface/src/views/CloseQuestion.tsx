/** Closing the window while a cleanup works: the question, and Ctrl+Q as the same close. */
import { useEffect } from 'preact/hooks';
import { useWindowClosing } from '../store/context';
import { CLOSE_LABEL, CLOSE_WHILE_RUNNING_QUESTION, KEEP_RUNNING_LABEL } from '../words/windowClosing';
import { QuestionDialog } from './QuestionDialog';

export function CloseQuestion() {
  const closing = useWindowClosing();
  useEffect(() => {
    const quitOnCtrlQ = (event: KeyboardEvent) => {
      if (!event.ctrlKey || event.altKey || event.shiftKey || event.key.toLowerCase() !== 'q') return;
      event.preventDefault();
      closing.requestClose();
    };
    document.addEventListener('keydown', quitOnCtrlQ);
    return () => document.removeEventListener('keydown', quitOnCtrlQ);
  }, [closing]);
  if (!closing.asking.value) return null;
  return (
    <QuestionDialog
      question={CLOSE_WHILE_RUNNING_QUESTION}
      confirm={CLOSE_LABEL}
      cancel={KEEP_RUNNING_LABEL}
      onConfirm={() => void closing.closeAfterPause()}
      onCancel={closing.keepRunning}
    />
  );
}
