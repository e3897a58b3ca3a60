/** What the application store takes from the page, so that tests can drive it on fake time. */
import type { EntrySources } from '../activity';
import { createApiClient, type ApiClient } from '../api';
import { pageStorage, systemClock, systemTimers, type Clock, type KeyValueStorage, type Timers } from '../environment';

export interface PageEffects {
  /** Runs the callback at the next display frame. */
  nextFrame(callback: () => void): void;
  /** Scrolls the element with this id into view, aligned with the top. */
  scrollToTop(elementId: string): void;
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
  random: () => number;
  page: PageEffects & PageAddress;
}

export const entrySources = (env: AppEnvironment): EntrySources => ({ clock: env.clock, random: env.random });

export function browserEnvironment(): AppEnvironment {
  return {
    api: createApiClient(),
    clock: systemClock,
    timers: systemTimers,
    storage: pageStorage,
    random: Math.random,
    page: {
      nextFrame: (callback) => requestAnimationFrame(() => callback()),
      scrollToTop: (id) => document.getElementById(id)?.scrollIntoView({ block: 'start' }),
      search: () => window.location.search,
      dropQuery: () => window.history.replaceState(window.history.state, '', window.location.pathname),
    },
  };
}
