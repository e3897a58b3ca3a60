/** What Clean Up offers first while no account is connected: the one step that comes before all else. */
import { UserRoundPlus } from 'lucide-preact';
import { useId } from 'preact/hooks';
import { useConnection } from '../store/context';
import { FIRST_STEP_TEXT, FIRST_STEP_TITLE } from '../words/connectionPanel';
import { useConnectionPanelTexts } from './ConnectionPanel';
import { RedditAppForm } from './RedditAppForm';
import { WarningNote } from './parts';
import { Spinner } from './Spinner';

export function FirstStep() {
  const connection = useConnection();
  const panel = useConnectionPanelTexts();
  const titleId = useId();
  return (
    <section class="panel first-step" aria-labelledby={titleId}>
      <h2 id={titleId} class="first-step-title">
        {FIRST_STEP_TITLE}
      </h2>
      {panel.showsAppForm ? (
        <RedditAppForm />
      ) : (
        <>
          <p class="first-step-text">{FIRST_STEP_TEXT}</p>
          {panel.warning && <WarningNote text={panel.warning} />}
          <button type="button" class="button button--primary" disabled={panel.busy} onClick={() => void connection.startConnection()}>
            {panel.busy ? <Spinner size={16} /> : <UserRoundPlus size={16} />}
            {panel.primaryLabel}
          </button>
        </>
      )}
    </section>
  );
}
