/** What the desktop shell tells the page beyond the local service, and what a run and the window ask of it. */
import { isOtherReddit } from '../core/contract';
import type { CommandBridge } from './signIn';

/** The event a notification's click sends once the window is in front, with the view it asks for. */
export const SHOW_VIEW_EVENT = 'veldane://show-view';
/** The shell's event when the person closes the window while the page holds the close. */
export const CLOSE_REQUESTED_EVENT = 'veldane://close-requested';

const OUTSIDE_SHELL_TEXT = 'Only the Veldane window can open the data folder.';

/** What the shell says of the installed app. */
export interface AboutFacts {
  version: string;
  /** Empty when the shell cannot tell. */
  dataDir: string;
}

export interface Desktop {
  /** The shell could not take its lock, so a scheduled cleanup could run beside this window. */
  readonly lockUnavailable: boolean;
  /** The view a notification of the command line left for this start, as the shell names it; null for none. */
  readonly startView: string | null;
  /** The shell started the service for a Reddit that is not reddit.com (the sample's), as the service will say. */
  readonly otherReddit: boolean;
  /**
   * Asks the shell to keep the computer awake while a run works, or lets go. Whether the
   * computer is kept awake now; null where no shell is there to ask (a plain browser).
   */
  runActivity(active: boolean, reason: string): Promise<boolean | null>;
  /** Word that a run ended, shown by the shell only while the window is not the active one. */
  notify(title: string, body: string): Promise<void>;
  /** Hears each view a notification's click asks for. */
  onShowView(listener: (view: string) => void): () => void;
  /** While held, closing the window asks the page instead of closing it. */
  holdClose(held: boolean): Promise<void>;
  /** Closes the window, held or not; outside the shell, the page's own window. */
  closeWindow(): Promise<void>;
  /** Hears each close of the window the shell held. */
  onCloseRequested(listener: () => void): () => void;
  /** The version and data folder; null outside the shell. */
  about(): Promise<AboutFacts | null>;
  /** Opens the data folder in the file manager; the reason when it could not. */
  openDataFolder(): Promise<string | null>;
}

/** The values the shell's bridge script sets beside invoke, before the page's own scripts run. */
export interface BridgeValues {
  instanceLockUnavailable?: unknown;
  startView?: unknown;
  /** The Reddit addresses the shell started the service with, where its environment set them. */
  redditAddresses?: unknown;
}

/** The addresses among the value that are text; a value of any other shape gives none. */
function redditAddresses(value: unknown): { auth?: string; api?: string } {
  const told = (value ?? {}) as Record<string, unknown>;
  const text = (address: unknown) => (typeof address === 'string' ? address : undefined);
  return { auth: text(told.auth), api: text(told.api) };
}

/** Where the shell's events arrive: the page's window. */
export type EventSource = Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;

export function createDesktop(bridge: (CommandBridge & BridgeValues) | undefined, events?: EventSource): Desktop {
  return {
    lockUnavailable: bridge?.instanceLockUnavailable === true,
    startView: typeof bridge?.startView === 'string' ? bridge.startView : null,
    otherReddit: isOtherReddit(redditAddresses(bridge?.redditAddresses)),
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
    // A shell that cannot hold the close still closes; nothing else is lost.
    holdClose: async (held) => {
      await bridge?.invoke('hold_close', { held }).catch(() => undefined);
    },
    closeWindow: async () => {
      if (bridge) await bridge.invoke('close_window', {});
      else globalThis.close?.();
    },
    onCloseRequested(listener) {
      if (!events) return () => {};
      events.addEventListener(CLOSE_REQUESTED_EVENT, listener);
      return () => events.removeEventListener(CLOSE_REQUESTED_EVENT, listener);
    },
    about: async () => {
      const answer = (await bridge?.invoke('about_app', {}).catch(() => null)) as Partial<AboutFacts> | null | undefined;
      return answer && typeof answer.version === 'string' ? { version: answer.version, dataDir: String(answer.dataDir ?? '') } : null;
    },
    openDataFolder: async () => {
      if (!bridge) return OUTSIDE_SHELL_TEXT;
      try {
        await bridge.invoke('open_data_folder', {});
        return null;
      } catch (failure) {
        return failure instanceof Error ? failure.message : String(failure);
      }
    },
  };
}
