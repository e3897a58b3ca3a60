/** What the application store takes from the page, so that tests can drive it on fake time. */
import type { EntrySources } from '../core/activity';
import { createApiClient, type ApiClient } from '../service/api';
import { indexedDbPieceStore, type PieceStore } from '../service/pieceStore';
import { workerExportReader } from '../service/exportReading';
import { serviceStarted } from '../service/shellStart';
import { createDesktop, type Desktop } from '../service/desktop';
import { pageBridge } from '../service/signIn';
import type { ExportReader } from '../core/redditExport';
import type { Clock, Fetch, KeyValueStorage, Timers } from '../core/environment';

export interface PageEffects {
  /** Runs the callback at the next display frame. */
  nextFrame(callback: () => void): void;
  /** Scrolls the element with this id into view, aligned with the top. */
  scrollToTop(elementId: string): void;
  /** Puts the text on the system clipboard. */
  copyText(text: string): Promise<void>;
  /** Has the browser download the address as a file of this name. */
  download(url: string, fileName: string): void;
}

export interface PageAddress {
  /** The query string of the address the page was opened at. */
  search(): string;
  /** Replaces the address by its path alone, without a new history entry. */
  dropQuery(): void;
}

export interface AppEnvironment {
  api: ApiClient;
  clock: Clock;
  timers: Timers;
  storage: () => KeyValueStorage;
  /** Where the paused run is kept in pieces. */
  pieces: PieceStore;
  random: () => number;
  page: PageEffects & PageAddress;
  readExport: ExportReader;
  /** Settles once the local service may be asked; nothing asks it before. */
  serviceStarted: () => Promise<void>;
  desktop: Desktop;
}

export const systemClock: Clock = { now: () => Date.now() };

export const systemTimers: Timers = {
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// Looked up at call time so that a test or a page script may replace the global.
export const systemFetch: Fetch = (input, init) => globalThis.fetch(input, init);

/** The page's local storage; reading the property itself throws where storage is disabled. */
export function pageStorage(): KeyValueStorage {
  return globalThis.localStorage;
}

export const entrySources = (env: AppEnvironment): EntrySources => ({ clock: env.clock, random: env.random });

export function browserEnvironment(): AppEnvironment {
  return {
    api: createApiClient({ fetch: systemFetch, timers: systemTimers }),
    clock: systemClock,
    timers: systemTimers,
    storage: pageStorage,
    pieces: indexedDbPieceStore(() => globalThis.indexedDB),
    random: Math.random,
    page: {
      nextFrame: (callback) => requestAnimationFrame(() => callback()),
      scrollToTop: (id) => document.getElementById(id)?.scrollIntoView({ block: 'start' }),
      copyText: (text) => navigator.clipboard.writeText(text),
      download: (url, fileName) => {
        const link = Object.assign(document.createElement('a'), { href: url, download: fileName });
        link.click();
      },
      search: () => window.location.search,
      dropQuery: () => window.history.replaceState(window.history.state, '', window.location.pathname),
    },
    readExport: workerExportReader,
    serviceStarted: () => serviceStarted({ fetch: systemFetch, timers: systemTimers, clock: systemClock }),
    desktop: createDesktop(pageBridge(), globalThis),
  };
}
