/** The Clean Up view: choose what to clean, run it, and watch it happen. */
import { useId, useRef, useState } from 'preact/hooks';
import { PencilLine, Play, Trash2, TriangleAlert } from 'lucide-preact';
import { breakdownLine, countLabel, emptyListText, immediateNotice, runButton, shownWarnings, type RunButtonState } from '../words/cleanUp';
import { holdsOnlyTraces } from '../core/traces';
import { replacesText, type CleanupJob } from '../core/types';
import { useCleanupInputs, useConnection, useContentLoading, useKeepRules, useRunControl, useServiceReach, useWorkspace } from '../store/context';
import { ACTIONS_NOT_FOR_TRACES_TEXT, TRACE_ACCESS_NEEDED } from '../words/traces';
import { keptCountText } from '../words/keepRules';
import { manyChangesNote } from '../words/pace';
import { CANCEL_LABEL, runQuestion, type RunQuestion } from '../words/runQuestion';
import { ActionCards } from './ActionCards';
import { CleanupFields } from './CleanupFields';
import { FirstStep } from './FirstStep';
import { HistoryLimitNote } from './HistoryReach';
import { RightRail } from './Frame';
import { MatchingItems } from './MatchingItems';
import { QuestionDialog } from './QuestionDialog';
import { PaceField } from './PaceField';
import { ReplacementText } from './ReplacementText';
import { Spinner } from './Spinner';
import { HeldToFound } from './HeldToFound';
import { LastRunNote } from './LastRunNote';
import { RunNotice, RunStatusBlock } from './RunStatusBlock';
import { Switch } from './Switch';
import { useFocusHandOver } from './focusHandOver';
import { WorkPanel } from './WorkPanel';

export function CleanUpView() {
  const connection = useConnection();
  const serviceUnanswered = useServiceReach().unanswered.value;
  // Known once the service has said how Reddit stands: nothing connected is then the first thing to fix.
  const known = connection.redditStatus.value !== null && connection.redditConfig.value !== null;
  const noAccount = known && !serviceUnanswered && !connection.redditStatus.value?.connected;
  return (
    <div class="workspace workspace--cleanup">
      <div class="main-column">
        {connection.firstLookDone.value ? (
          <>
            {noAccount && <FirstStep />}
            <CleanupCard />
          </>
        ) : (
          // The first step may yet come above the form: nothing is drawn that its arrival would move.
          <div class="panel cleanup-placeholder" />
        )}
      </div>
      <RightRail>
        <WorkPanel />
      </RightRail>
    </div>
  );
}

function CleanupCard() {
  const titleId = useId();
  const card = useRef<HTMLElement>(null);
  const handOver = useFocusHandOver(card);
  const workspace = useWorkspace();
  const inputs = useCleanupInputs();
  const runControl = useRunControl();
  const keepRules = useKeepRules();
  const connection = useConnection();
  const loadFailure = useContentLoading().loadFailure.value;
  const serviceUnanswered = useServiceReach().unanswered.value;
  const job = workspace.job.value;
  const onlyTraces = holdsOnlyTraces(job.filters.contentType);
  const status = runControl.runStatus.value;
  const { locked } = inputs.flags.value;
  const planCount = inputs.planCount.value;
  const manyChanges = manyChangesNote(job.pace, inputs.changesToSend.value);
  const contentLoading = inputs.contentLoading.value;
  const blocked = inputs.blockedReason.value;
  const breakdown = breakdownLine(inputs.planTypeCounts.value, job.filters.service);
  const notice = immediateNotice({ job, status, blocked: blocked !== null, planCount, clearing: onlyTraces });
  const warnings = shownWarnings(inputs.warnings.value, { status, blocked: blocked !== null, planCount });
  const button = runButton({
    status,
    contentLoading,
    previewReady: inputs.previewRun.value !== null && job.dryRun,
    dryRun: job.dryRun,
    action: job.action,
    clearing: onlyTraces,
    blocked: blocked !== null,
    planCount,
  });
  const kept = inputs.kept.value;
  const moreFilters = inputs.moreFilters.value;
  const keptCount = keptCountText(kept.length);
  const saveFailure = keepRules.saveFailure.value;
  const setJob = (change: Partial<CleanupJob>) => workspace.setJob({ ...workspace.job.value, ...change });
  // A pin moves a row between the lists without sending the list back to its first page.
  const { pinned: _pins, ...otherRules } = job.keep ?? {};
  const run = () => void runControl.run();
  const [asking, setAsking] = useState<RunQuestion | null>(null);
  // The pressed control gives way to another; focus goes to it: Preview to the start button,
  // Start and Resume to Pause, Pause to Resume.
  const start = () => {
    setAsking(null);
    handOver(button.danger ? 'pause' : 'run');
    run();
  };
  // A real run that deletes or replaces asks first, so a second Enter after a preview never deletes.
  const pressRun = () => {
    const question = button.danger ? runQuestion(job.action, planCount, onlyTraces) : null;
    if (question) setAsking(question);
    else start();
  };

  return (
    <section class="panel cleanup-card" aria-labelledby={titleId} ref={card}>
      <header class="cleanup-head">
        <h1 id={titleId} tabIndex={-1}>
          Choose what to clean
        </h1>
        <span class="cleanup-counts">
          <span class="count-chip">{countLabel({ contentLoading, planCount, estimatedApiCalls: inputs.estimatedApiCalls.value })}</span>
          {keptCount && <span class="count-chip count-chip--kept">{keptCount}</span>}
        </span>
      </header>
      {/* Its line stays while typing empties it, so the form below does not jump. */}
      <p class="cleanup-breakdown">{breakdown}</p>
      <HistoryLimitNote locked={locked} />
      <HeldToFound locked={locked} />
      <CleanupFields locked={locked} />
      <h2 class="cleanup-question">What should we do with matches?</h2>
      <ActionCards
        action={job.action}
        disabled={locked}
        notApplicable={onlyTraces ? ACTIONS_NOT_FOR_TRACES_TEXT : null}
        onChoose={(action) => setJob({ action })}
      />
      {!onlyTraces && replacesText(job.action) && <ReplacementText disabled={locked} />}
      <PaceField disabled={locked} />
      <div class="switches">
        <Switch label="Preview before changing anything" checked={job.dryRun} disabled={locked} onChange={(dryRun) => setJob({ dryRun })} />
        <Switch label="Save a copy first" checked={job.archiveFirst} disabled={locked} onChange={(archiveFirst) => setJob({ archiveFirst })} />
      </div>
      {notice && (
        <p class="cleanup-note cleanup-note-immediate">
          <TriangleAlert size={17} />
          <span>{notice}</span>
        </p>
      )}
      {blocked && (
        <p class="cleanup-note cleanup-note-blocked">
          {blocked}
          {blocked === TRACE_ACCESS_NEEDED && (
            <>
              {' '}
              <button type="button" class="button button--mini" onClick={() => void connection.startConnection()}>
                Sign in to Reddit
              </button>
            </>
          )}
        </p>
      )}
      {(warnings.length > 0 || saveFailure) && (
        <ul class="cleanup-warnings">
          {warnings.map((warning) => (
            <li key={warning}>{warning}</li>
          ))}
          {saveFailure && <li>{saveFailure}</li>}
        </ul>
      )}
      {button.shown && <RunButton state={button} onRun={pressRun} />}
      {button.shown && manyChanges && <p class="cleanup-note cleanup-note-info">{manyChanges}</p>}
      {asking && (
        <QuestionDialog question={asking.question} confirm={asking.confirm} cancel={CANCEL_LABEL} onConfirm={start} onCancel={() => setAsking(null)} />
      )}
      {status.phase === 'idle' && runControl.notice.value && <RunNotice text={runControl.notice.value} />}
      {status.phase !== 'idle' && (
        <RunStatusBlock
          status={status}
          queue={runControl.queueItems.value}
          notice={runControl.notice.value}
          contentLoading={contentLoading}
          onRun={() => {
            handOver('pause');
            run();
          }}
          onPause={() => {
            handOver('resume');
            runControl.pause();
          }}
          onStop={() => {
            handOver('run');
            runControl.stop();
          }}
        />
      )}
      <LastRunNote />
      <MatchingItems
        items={inputs.planItems.value}
        action={job.action}
        replacementText={job.replacementText}
        emptyText={emptyListText({ blocked: blocked !== null, contentLoading, serviceUnanswered, moreFilters })}
        onClearFilters={moreFilters.length > 0 && !locked ? inputs.clearMoreFilters : undefined}
        failure={loadFailure && !loadFailure.unanswered && !serviceUnanswered ? loadFailure.text : null}
        busy={contentLoading}
        resetKey={JSON.stringify([job.action, job.filters, otherRules, planCount + kept.length])}
        kept={kept}
        pinned={inputs.pinned.value}
        pinsDisabled={!keepRules.editable.value}
        onTogglePin={keepRules.togglePin}
      />
    </section>
  );
}

function RunButton({ state, onRun }: { state: RunButtonState; onRun: () => void }) {
  return (
    <button type="button" class="run-button" data-control="run" data-danger={state.danger || undefined} disabled={state.disabled} onClick={onRun}>
      <RunGlyph glyph={state.glyph} />
      <span>{state.label}</span>
    </button>
  );
}

function RunGlyph({ glyph }: { glyph: RunButtonState['glyph'] }) {
  if (glyph === 'spinner') return <Spinner size={19} />;
  if (glyph === 'trash') return <Trash2 size={19} />;
  if (glyph === 'pencil') return <PencilLine size={19} />;
  return <Play size={18} fill="currentColor" />;
}
