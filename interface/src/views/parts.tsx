/** Small marks that several views share: service dots, status pills, avatar tiles. */
import type { ServiceAccount, ServiceId } from '../types';

export function ServiceDot({ service }: { service: ServiceId | 'none' }) {
  return <span class={`service-dot service-dot--${service}`} aria-hidden="true" />;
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
