/** "Check Reddit again" on the Saved Copies page: the check, its progress and what came back. */
import { useId } from 'preact/hooks';
import { RefreshCw } from 'lucide-preact';
import { progressPercent } from '../words/historyReachView';
import {
  DELETE_AGAIN_TEXT,
  RECHECK_BUTTON_TEXT,
  RECHECK_NEEDS_ACCOUNT_TEXT,
  RECHECK_PROGRESS_NAME,
  REPLACE_AGAIN_TEXT,
  backRow,
  lastCheckText,
  recheckProgressText,
} from '../words/recheck';
import { useRedditRecheck } from '../store/context';
import { LabelledProgress } from './parts';

export function RedditRecheck() {
  const recheck = useRedditRecheck();
  const hintId = useId();
  const progress = recheck.progress.value;
  const ending = recheck.ending.value;
  const lastCheck = recheck.lastCheck.value;
  const noAccount = recheck.target.value === null;
  return (
    <section class="recheck" aria-label={RECHECK_BUTTON_TEXT}>
      <div class="recheck-head">
        <button
          type="button"
          class="button reach-button"
          disabled={noAccount || progress !== null}
          aria-describedby={noAccount ? hintId : undefined}
          onClick={() => void recheck.check()}
        >
          <RefreshCw size={17} aria-hidden="true" />
          <span>{RECHECK_BUTTON_TEXT}</span>
        </button>
        {noAccount && (
          <span id={hintId} class="recheck-note">
            {RECHECK_NEEDS_ACCOUNT_TEXT}
          </span>
        )}
        {!noAccount && !progress && !ending && lastCheck && <span class="recheck-note">{lastCheckText(lastCheck)}</span>}
      </div>
      {progress && (
        <LabelledProgress label={RECHECK_PROGRESS_NAME} text={recheckProgressText(progress.done, progress.total)} percent={progressPercent(progress.done, progress.total)}>
          <button type="button" class="button button--mini button--stop" onClick={recheck.cancel}>
            Cancel
          </button>
        </LabelledProgress>
      )}
      <p class="reach-outcome" data-tone={ending?.tone} role="status">
        {ending?.text}
      </p>
      <BackList />
    </section>
  );
}

function BackList() {
  const recheck = useRedditRecheck();
  const back = recheck.back.value;
  if (back.length === 0) return null;
  const locked = recheck.againLocked.value;
  return (
    <div class="recheck-found">
      <table class="data-table" aria-label="Items back on Reddit">
        <thead>
          <tr>
            <th scope="col">Type</th>
            <th scope="col">Location</th>
            <th scope="col">Date</th>
            <th scope="col">What Reddit shows now</th>
          </tr>
        </thead>
        <tbody>
          {back.map((found) => {
            const row = backRow(found);
            return (
              <tr key={row.id}>
                <td>{row.type}</td>
                <td>{row.location}</td>
                <td>{row.date}</td>
                <td>
                  <span class="recheck-text">{row.text}</span>
                  <span class="recheck-change">{row.change}</span>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <div class="reach-buttons recheck-again">
        {recheck.deletedBack.value.length > 0 && (
          <button type="button" class="button reach-button" disabled={locked} onClick={recheck.deleteAgain}>
            {DELETE_AGAIN_TEXT}
          </button>
        )}
        {recheck.replacedBack.value.length > 0 && (
          <button type="button" class="button reach-button" disabled={locked} onClick={recheck.replaceAgain}>
            {REPLACE_AGAIN_TEXT}
          </button>
        )}
      </div>
    </div>
  );
}
