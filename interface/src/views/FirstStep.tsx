/** What Clean Up offers first while no account is connected: the one step that comes before all else. */
import { useId } from 'preact/hooks';
import { FIRST_STEP_TEXT, FIRST_STEP_TITLE } from '../words/connectionPanel';
import { SignInButton, useConnectionPanelTexts } from './ConnectionPanel';
import { RedditAppForm } from './RedditAppForm';
import { WarningNote } from './parts';

export function FirstStep() {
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
          <SignInButton />
        </>
      )}
    </section>
  );
}
