/** The right rail's summary of the run: a few words, a small sweeping scene and a progress bar. */
import { useId } from 'preact/hooks';
import { CircleCheck, CirclePause, Clock3, Gauge, TriangleAlert, WandSparkles } from 'lucide-preact';
import { runStatusFlags } from '../words/runStatus';
import { workPanelFooter, workPanelGlyph, workPanelSubtitle, workPanelTitle } from '../words/workPanel';
import { holdsOnlyTraces } from '../core/traces';
import type { RunStatus } from '../words/runStatus';
import { useAccounts, useRunControl, useWorkspace } from '../store/context';
import { ProgressBar } from './parts';
import { Spinner } from './Spinner';

export function WorkPanel() {
  const titleId = useId();
  const status = useRunControl().runStatus.value;
  const account = useAccounts().selectedAccount.value;
  const { action, filters } = useWorkspace().job.value;
  const { busy } = runStatusFlags(status);
  const title = workPanelTitle(status);
  const footer = workPanelFooter(status, action, holdsOnlyTraces(filters.contentType));

  return (
    <section class="panel work-panel" aria-labelledby={titleId} data-phase={status.phase} data-active={busy || undefined}>
      <header class="work-panel-head">
        <span class="work-tile">
          <WandSparkles size={17} />
        </span>
        <div class="work-panel-titles">
          <h2 id={titleId}>{title}</h2>
          <p>{workPanelSubtitle(status, account)}</p>
        </div>
        <span class="work-state" role="img" aria-label={title}>
          <StateGlyph status={status} />
        </span>
      </header>
      <SweepScene />
      <footer class="work-panel-foot">
        <div class="work-status">
          <span class="work-dots" aria-hidden="true">
            <span />
            <span />
            <span />
          </span>
          <p>{footer.message}</p>
        </div>
        <ProgressBar label="Work progress" percent={footer.percent} tone="work" />
        <ul class="work-metrics">
          <li>
            <Clock3 size={14} />
            {footer.pace}
          </li>
          <li>
            <Gauge size={14} />
            {footer.timeLeft}
          </li>
          <li class="work-count">{footer.count}</li>
        </ul>
        {footer.lid && <p class="work-lid">{footer.lid}</p>}
      </footer>
    </section>
  );
}

function StateGlyph({ status }: { status: RunStatus }) {
  switch (workPanelGlyph(status)) {
    case 'spinner':
      return <Spinner size={20} />;
    case 'pause':
      return <CirclePause size={20} />;
    case 'warning':
      return <TriangleAlert size={20} />;
    default:
      return <CircleCheck size={20} />;
  }
}

/** Decorative: a broom sweeping two placeholder posts away. It moves only while a run works. */
function SweepScene() {
  return (
    <div class="work-scene" aria-hidden="true">
      <span class="scene-floor" />
      <div class="scene-cards">
        <SkeletonCard />
        <SkeletonCard />
      </div>
      <Sparkle class="scene-sparkle scene-sparkle-large" tone="blue" />
      <Sparkle class="scene-sparkle scene-sparkle-small" tone="blue" />
      <Sparkle class="scene-sparkle scene-sparkle-green" tone="green" />
      <span class="scene-dust" />
      <Broom />
    </div>
  );
}

function SkeletonCard() {
  return (
    <span class="scene-card">
      <span />
      <span />
      <span />
    </span>
  );
}

const SPARKLE_STOPS = { blue: ['#22d3ee', '#2563eb'], green: ['#bbf7d0', '#34d399'] } as const;

function Sparkle({ class: className, tone }: { class: string; tone: keyof typeof SPARKLE_STOPS }) {
  const gradientId = useId();
  const [from, to] = SPARKLE_STOPS[tone];
  return (
    <svg class={className} viewBox="0 0 24 24">
      <defs>
        <linearGradient id={gradientId} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color={from} />
          <stop offset="1" stop-color={to} />
        </linearGradient>
      </defs>
      <path d="M12 0C13 8 16 11 24 12C16 13 13 16 12 24C11 16 8 13 0 12C8 11 11 8 12 0Z" fill={`url(#${gradientId})`} />
    </svg>
  );
}

const BRISTLE_STROKES = [
  [33, 27],
  [41, 39],
  [49, 51],
  [57, 63],
] as const;

function Broom() {
  return (
    <svg class="scene-broom" viewBox="0 0 84 150" width="74" height="132">
      <rect x="42.5" y="0" width="7" height="92" rx="3.5" fill="#9aa7bd" />
      <rect x="42.5" y="4" width="3" height="84" rx="1.5" fill="#c2cdde" />
      <path d="M30 99H64L74 144H20Z" fill="#f5b53d" />
      {BRISTLE_STROKES.map(([top, bottom]) => (
        <line key={top} x1={top} y1="104" x2={bottom} y2="143" stroke="#d8932a" stroke-width="2" stroke-linecap="round" />
      ))}
      <rect x="30" y="88" width="34" height="13" rx="4" fill="#2563eb" />
    </svg>
  );
}
