/** The live state of the current run: what it is doing, its buttons, its figures and its item queue. */
import { useRef } from 'preact/hooks';
import { ChevronDown, CircleCheck, CirclePause, TriangleAlert } from 'lucide-preact';
import { announcedStatus, runCountText, runProgressPercent, runStatistics, statusButtons, type StatusButton } from '../words/runStatusBlock';
import { runStatusGlyph } from '../words/runStatus';
import type { QueueItem, RunStatus } from '../words/runStatus';
import { MetaParts } from './MetaParts';
import { ProgressBar } from './parts';
import { Spinner } from './Spinner';

interface RunStatusBlockProps {
  status: RunStatus;
  queue: readonly QueueItem[];
  notice: string | null;
  contentLoading: boolean;
  onRun: () => void;
  onPause: () => void;
  onStop: () => void;
}

export function RunStatusBlock({ status, queue, notice, contentLoading, onRun, onPause, onStop }: RunStatusBlockProps) {
  const handlers: Record<StatusButton['id'], () => void> = { resume: onRun, pause: onPause, stop: onStop };
  const percent = runProgressPercent(status);
  return (
    <section class="run-status" data-phase={status.phase} aria-label="Run status">
      <div class="run-status-top">
        <RunGlyph status={status} />
        <p class="run-status-message" aria-hidden="true">
          {status.message}
        </p>
        {/* The one line read out: the run's state, not each item as it passes. */}
        <p class="visually-hidden" role="status">
          {announcedStatus(status)}
        </p>
        <span class="run-status-count">{runCountText(status)}</span>
        <div class="run-status-buttons">
          {statusButtons(status, contentLoading).map((button) => (
            <button
              key={button.id}
              type="button"
              class={`button button--mini${button.id === 'stop' ? ' button--stop' : ''}`}
              disabled={button.disabled}
              data-control={button.id}
              onClick={handlers[button.id]}
            >
              {button.label}
            </button>
          ))}
        </div>
      </div>
      <ProgressBar label="Run progress" percent={percent} />
      <ul class="run-stats" aria-label="Cleanup run statistics">
        {/* Each figure keeps its place, so a run changes only the text of its entries, never the entries. */}
        {runStatistics(status).map((text, place) => (
          <li key={place}>{text}</li>
        ))}
      </ul>
      {notice && <RunNotice text={notice} />}
      {queue.length > 0 && <ActivityQueue queue={queue} />}
    </section>
  );
}

function RunGlyph({ status }: { status: RunStatus }) {
  const glyph = runStatusGlyph(status);
  if (glyph === 'spinner') return <Spinner size={18} />;
  if (glyph === 'pause') return <CirclePause size={18} class="run-status-glyph" />;
  return <CircleCheck size={18} class="run-status-glyph" />;
}

/** A problem beside the run that the user should know of, such as an unsaved history. */
export function RunNotice({ text }: { text: string }) {
  return (
    <p class="run-notice" role="alert">
      <TriangleAlert size={16} />
      <span>{text}</span>
    </p>
  );
}

function ActivityQueue({ queue }: { queue: readonly QueueItem[] }) {
  const list = useRef<HTMLOListElement>(null);
  return (
    <div class="activity">
      <button
        type="button"
        class="activity-top"
        aria-label="Back to top of activity"
        // The list's own scroll-behavior decides whether this glides, so reduced motion is honoured.
        onClick={() => list.current && (list.current.scrollTop = 0)}
      >
        <ChevronDown size={16} class="turn-over" />
      </button>
      {/* It scrolls, so it takes focus for the keyboard to scroll it. */}
      <ol class="activity-queue" ref={list} aria-label="Current item activity" tabIndex={0}>
        {queue.map((entry) => (
          <li key={entry.id} class="activity-item" data-status={entry.status}>
            <span class="activity-dot" />
            <div class="activity-body">
              <strong class="activity-label">{entry.label}</strong>
              <MetaParts parts={entry.meta} />
              {entry.content && <p class="activity-content">{entry.content}</p>}
            </div>
          </li>
        ))}
      </ol>
    </div>
  );
}
