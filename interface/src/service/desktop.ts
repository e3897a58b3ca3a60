/** What the desktop shell tells the page beyond the local service, and what the page asks of the window. */
import type { CommandBridge } from './signIn';

const OUTSIDE_SHELL_TEXT = 'Only the Veldane window can open the data folder.';

/** The shell's event when the person closes the window while the page holds the close. */
export const CLOSE_REQUESTED_EVENT = 'veldane://close-requested';

/** What the shell says of the installed app. */
export interface AboutFacts {
  version: string;
  /** Empty when the shell cannot tell. */
  dataDir: string;
}

export interface Desktop {
  /** The shell could not take its lock, so a scheduled cleanup could run beside this window. */
  readonly lockUnavailable: boolean;
  /** While held, closing the window asks the page instead of closing it. */
  holdClose(held: boolean): Promise<void>;
  /** Closes the window, held or not; outside the shell, the page's own window. */
  closeWindow(): Promise<void>;
  /** Calls back when the person closed the held window; returns the way to stop listening. */
  onCloseRequested(listener: () => void): () => void;
  /** The version and data folder; null outside the shell. */
  about(): Promise<AboutFacts | null>;
  /** Opens the data folder in the file manager; the reason when it could not. */
  openDataFolder(): Promise<string | null>;
}

/** The values the shell's bridge script sets beside invoke, before the page's own scripts run. */
export interface BridgeValues {
  instanceLockUnavailable?: unknown;
}

export function createDesktop(bridge: (CommandBridge & BridgeValues) | undefined, page: EventTarget & { close?: () => void } = globalThis): Desktop {
  return {
    lockUnavailable: bridge?.instanceLockUnavailable === true,
    // A shell that cannot hold the close still closes; nothing else is lost.
    holdClose: async (held) => {
      await bridge?.invoke('hold_close', { held }).catch(() => undefined);
    },
    closeWindow: async () => {
      if (bridge) await bridge.invoke('close_window', {});
      else page.close?.();
    },
    onCloseRequested(listener) {
      page.addEventListener(CLOSE_REQUESTED_EVENT, listener);
      return () => page.removeEventListener(CLOSE_REQUESTED_EVENT, listener);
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
