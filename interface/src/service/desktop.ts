/** What the desktop shell tells the page beyond the local service, and what a run asks of it. */
import type { CommandBridge } from './signIn';

/** The event a notification's click sends once the window is in front, with the view it asks for. */
export const SHOW_VIEW_EVENT = 'veldane://show-view';

export interface Desktop {
  /** The shell could not take its lock, so a scheduled cleanup could run beside this window. */
  readonly lockUnavailable: boolean;
  /**
   * Asks the shell to keep the computer awake while a run works, or lets go. Whether the
   * computer is kept awake now; null where no shell is there to ask (a plain browser).
   */
  runActivity(active: boolean, reason: string): Promise<boolean | null>;
  /** Word that a run ended, shown by the shell only while the window is not the active one. */
  notify(title: string, body: string): Promise<void>;
  /** Hears each view a notification's click asks for. */
  onShowView(listener: (view: string) => void): () => void;
}

/** The values the shell's bridge script sets beside invoke, before the page's own scripts run. */
export interface BridgeValues {
  instanceLockUnavailable?: unknown;
}

/** Where the shell's events arrive: the page's window. */
export type EventSource = Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;

export function createDesktop(bridge: (CommandBridge & BridgeValues) | undefined, events?: EventSource): Desktop {
  return {
    lockUnavailable: bridge?.instanceLockUnavailable === true,
    async runActivity(active, reason) {
      if (!bridge) return null;
      try {
        const answer = (await bridge.invoke('run_activity', active ? { active, reason } : { active })) as { awake?: unknown } | null;
        return answer?.awake === true;
      } catch {
        return false;
      }
    },
    async notify(title, body) {
      // A notification that cannot be shown changes nothing of the run.
      await bridge?.invoke('notify', { title, body }).catch(() => undefined);
    },
    onShowView(listener) {
      if (!events) return () => {};
      const heard = (event: Event) => {
        const view = (event as CustomEvent<{ view?: unknown }>).detail?.view;
        if (typeof view === 'string') listener(view);
      };
      events.addEventListener(SHOW_VIEW_EVENT, heard);
      return () => events.removeEventListener(SHOW_VIEW_EVENT, heard);
    },
  };
}
