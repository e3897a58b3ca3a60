/** What the desktop shell tells the page beyond the local service. */
import type { CommandBridge } from './signIn';

export interface Desktop {
  /** The shell could not take its lock, so a scheduled cleanup could run beside this window. */
  readonly lockUnavailable: boolean;
}

/** The values the shell's bridge script sets beside invoke, before the page's own scripts run. */
export interface BridgeValues {
  instanceLockUnavailable?: unknown;
}

export function createDesktop(bridge: (CommandBridge & BridgeValues) | undefined): Desktop {
  return { lockUnavailable: bridge?.instanceLockUnavailable === true };
}
