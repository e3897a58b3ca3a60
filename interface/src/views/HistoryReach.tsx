/** Reaching past Reddit's listing limit: the note under the card's head, and the same actions in "More filters". */
import { useId, useRef } from 'preact/hooks';
import { FileUp, History, ScanSearch } from 'lucide-preact';
import { accountLabel } from '../words/format';
import { EXPORT_REQUEST_TEXT, importPercent, importProgressText, limitNote, progressPercent, sweepProgressText } from '../words/historyReachView';
import { useAccounts, useConnection, useHistoryReach } from '../store/context';
import { MATURE_HIDDEN_TEXT } from '../words/traces';
import { LabelledProgress } from './parts';

export function HistoryLimitNote({ locked }: { locked: boolean }) {
  const reach = useHistoryReach();
  const { selectedAccount } = useAccounts();
  const hidesMature = useConnection().redditStatus.value?.hidesMatureContent === true;
  const titleId = useId();
  if (!reach.noteShown.value) return null;
  const note = limitNote(reach.heldCount.value, accountLabel(selectedAccount.value), reach.reached.value);
  return (
    <section class="reach-note" aria-labelledby={titleId}>
      <History size={18} class="reach-note-glyph" aria-hidden="true" />
      <div class="reach-note-body">
        <h2 id={titleId} class="reach-note-title">
          {note.title}
        </h2>
        <p class="reach-note-text">{note.text}</p>
        {hidesMature && <p class="reach-note-text">{MATURE_HIDDEN_TEXT}</p>}
        <ReachActions locked={locked} />
      </div>
    </section>
  );
}

/** The actions in "More filters", for an account whose load did not end at the limit. */
export function MoreHistory({ locked }: { locked: boolean }) {
  const reach = useHistoryReach();
  const titleId = useId();
  if (reach.noteShown.value || !reach.target.value) return null;
  return (
    <section class="reach-more" aria-labelledby={titleId}>
      <h2 id={titleId} class="reach-more-title">
        Older items
      </h2>
      <p class="reach-more-text">Reddit lists only the newest items of an account, about 1,000. Reach older ones here.</p>
      <ReachActions locked={locked} />
    </section>
  );
}

function ReachActions({ locked }: { locked: boolean }) {
  const reach = useHistoryReach();
  const sweep = reach.sweep.value;
  const importing = reach.importing.value;
  const outcome = reach.outcome.value;
  const idle = !locked && !reach.busy.value;
  return (
    <div class="reach-actions">
      <div class="reach-buttons">
        <button type="button" class="button reach-button" disabled={!idle} onClick={() => void reach.startSweep()}>
          <ScanSearch size={17} aria-hidden="true" />
          <span>Search deeper</span>
        </button>
        <ImportButton disabled={!idle} onChoose={(files) => void reach.importExport(files)} />
      </div>
      {sweep?.state === 'running' && (
        <LabelledProgress label="Search deeper progress" text={sweepProgressText(sweep)} percent={progressPercent(sweep.listingsDone, sweep.listingsTotal)}>
          <button type="button" class="button button--mini button--stop" onClick={() => void reach.cancelSweep()}>
            Cancel
          </button>
        </LabelledProgress>
      )}
      {importing && (
        <LabelledProgress label="Import progress" text={importProgressText(importing)} percent={importPercent(importing)} />
      )}
      <p class="reach-outcome" data-tone={outcome?.tone} role="status">
        {outcome?.text}
      </p>
      <p class="reach-hint">{EXPORT_REQUEST_TEXT}</p>
    </div>
  );
}

function ImportButton({ disabled, onChoose }: { disabled: boolean; onChoose: (files: File[]) => void }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <button type="button" class="button reach-button" disabled={disabled} onClick={() => input.current?.click()}>
        <FileUp size={17} aria-hidden="true" />
        <span>Import Reddit data export</span>
      </button>
      <input
        ref={input}
        type="file"
        hidden
        multiple
        accept=".zip,.csv,application/zip,text/csv"
        aria-label="Reddit data export file"
        disabled={disabled}
        onChange={(event) => {
          const files = [...(event.currentTarget.files ?? [])];
          // Cleared, so that choosing the same file again starts a new import.
          event.currentTarget.value = '';
          if (files.length > 0) onChoose(files);
        }}
      />
    </>
  );
}
