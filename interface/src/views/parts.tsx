/** Small parts that several views share: service dots, status pills, avatar tiles, panel headers, progress bars, warnings. */
import { TriangleAlert } from 'lucide-preact';
import type { ComponentChildren } from 'preact';
import type { ServiceAccount, ServiceId } from '../core/types';
import { Spinner } from './Spinner';

/** `unreachable`: the service answers but cannot reach this account's site, so the dot shows no colour of health. */
export function ServiceDot({ service, unreachable = false }: { service: ServiceId | 'none'; unreachable?: boolean }) {
  return <span class={`service-dot service-dot--${unreachable ? 'unreachable' : service}`} aria-hidden="true" />;
}

/** A pill styled by a status value ("connected", "needs-auth", ...), showing `label` or the value. */
export function StatusPill({ status, label }: { status: string; label?: string }) {
  return <span class={`pill pill--${status.replace(/\s+/g, '-')}`}>{label ?? status}</span>;
}

export function AvatarTile({ account }: { account: ServiceAccount }) {
  return (
    <span class="avatar-tile" aria-hidden="true">
      {account.displayName.charAt(0).toUpperCase()}
    </span>
  );
}

interface PanelHeaderProps {
  titleId: string;
  title: string;
  text: string;
  /** Pages name themselves with their panel's title. */
  level?: 'h1' | 'h2';
  /** What stands at the right: a pill or a button. */
  children?: ComponentChildren;
}

export function PanelHeader({ titleId, title, text, level: Heading = 'h2', children }: PanelHeaderProps) {
  return (
    <header class="panel-header">
      <div>
        <Heading id={titleId} class="panel-title">
          {title}
        </Heading>
        <p class="panel-text">{text}</p>
      </div>
      {children}
    </header>
  );
}

/** A table that may be wider than the window: it scrolls, so it takes focus for the keyboard to scroll it. */
export function TableScroll({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div class="table-scroll" role="region" aria-label={label} tabIndex={0}>
      {children}
    </div>
  );
}

interface LabelledProgressProps {
  label: string;
  text: string;
  percent: number;
  children?: ComponentChildren;
}

/** A progress bar named by `label`, with what it counts and any button beside it. */
export function LabelledProgress({ label, text, percent, children }: LabelledProgressProps) {
  return (
    <div class="reach-progress">
      <div class="reach-progress-top">
        <Spinner size={16} />
        <span class="reach-progress-text">{text}</span>
        {children}
      </div>
      <ProgressBar label={label} percent={percent} />
    </div>
  );
}

/** Its fill slides in from the left rather than growing, so the compositor moves it without a new layout. */
export function ProgressBar({ label, percent, tone = 'run' }: { label: string; percent: number; tone?: 'run' | 'work' }) {
  return (
    <div class={`${tone}-progress`} role="progressbar" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
      <span class={`${tone}-progress-fill`} style={{ transform: `translateX(${percent - 100}%)` }} />
    </div>
  );
}

/** A warning in a sentence; `alert` where it must interrupt what a screen reader is saying. */
export function WarningNote({ text, role = 'status', extraClass }: { text: string; role?: 'status' | 'alert'; extraClass?: string }) {
  return (
    <p class={extraClass ? `note note--warning ${extraClass}` : 'note note--warning'} role={role}>
      <TriangleAlert size={18} aria-hidden="true" />
      <span>{text}</span>
    </p>
  );
}
