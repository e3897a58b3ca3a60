/** The Reddit app's client id, asked for in the connection panel when none is set, or to change it. */
import { Copy, KeyRound } from 'lucide-preact';
import { useId } from 'preact/hooks';
import { useConnection, useRedditApp } from '../store/context';
import { APP_FORM_HEADING, APP_FORM_TEXT } from '../words/redditApp';
import { Spinner } from './Spinner';

export function RedditAppForm() {
  const connection = useConnection();
  const app = useRedditApp();
  const saving = app.saving.value;
  const form = app.texts.value;
  const headingId = useId();
  const clientIdId = useId();
  const problemId = useId();
  const redirectId = useId();
  const problem = app.problem.value;
  const readOnlyNoteId = useId();

  return (
    <form
      class="app-form"
      aria-labelledby={headingId}
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        void app.save();
      }}
    >
      <div class="info-box">
        <KeyRound size={18} />
        <span class="info-box-text">
          <strong id={headingId}>{APP_FORM_HEADING}</strong>
          <span>{APP_FORM_TEXT}</span>
        </span>
      </div>
      <div class="field">
        <label class="field-label" for={clientIdId}>
          Reddit app client id
        </label>
        <input
          id={clientIdId}
          class="field-control"
          type="text"
          autocomplete="off"
          spellcheck={false}
          value={form.readOnly ? (connection.redditConfig.value?.clientId ?? '') : app.draft.value}
          readOnly={form.readOnly}
          aria-invalid={problem ? true : undefined}
          aria-describedby={problem ? problemId : form.readOnlyNote ? readOnlyNoteId : undefined}
          onInput={(event) => app.type(event.currentTarget.value)}
        />
        {problem && (
          <span id={problemId} class="field-error">
            {problem}
          </span>
        )}
        {form.readOnlyNote && (
          <span id={readOnlyNoteId} class="field-hint">
            {form.readOnlyNote}
          </span>
        )}
      </div>
      <div class="field">
        <label class="field-label" for={redirectId}>
          Redirect URI
        </label>
        <div class="field-row">
          <input id={redirectId} class="field-control" type="text" value={form.redirectUri} readOnly />
          <button type="button" class="button" onClick={() => void app.copyRedirectUri()}>
            <Copy size={16} />
            {form.copyLabel}
          </button>
        </div>
      </div>
      <div class="panel-actions">
        {!form.readOnly && (
          <button type="submit" class="button button--primary" disabled={saving}>
            {saving && <Spinner size={16} />}
            {form.saveLabel}
          </button>
        )}
        {form.canRemove && (
          <button type="button" class="button" disabled={saving} onClick={() => void app.remove()}>
            Remove Reddit app
          </button>
        )}
        {form.canCancel && (
          <button type="button" class="button" disabled={saving} onClick={() => app.cancel()}>
            Cancel
          </button>
        )}
      </div>
    </form>
  );
}
