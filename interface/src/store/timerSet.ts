/** The store's timers, so that one call clears every one of them when the page goes away. */
import type { Timers } from '../core/environment';

export interface TimerSet {
  after(ms: number, callback: () => void): () => void;
  /** Resolves true after ms, or false at once when the set is disposed meanwhile. */
  sleep(ms: number): Promise<boolean>;
  readonly disposed: boolean;
  dispose(): void;
}

export function createTimerSet(timers: Timers): TimerSet {
  const pending = new Map<unknown, () => void>();
  let disposed = false;

  function after(ms: number, callback: () => void, onDispose: () => void = () => {}): () => void {
    if (disposed) {
      onDispose();
      return () => {};
    }
    const handle = timers.setTimeout(() => {
      pending.delete(handle);
      callback();
    }, ms);
    pending.set(handle, onDispose);
    return () => {
      if (!pending.delete(handle)) return;
      timers.clearTimeout(handle);
    };
  }

  return {
    after: (ms, callback) => after(ms, callback),
    sleep: (ms) => new Promise((resolve) => after(ms, () => resolve(true), () => resolve(false))),
    get disposed() {
      return disposed;
    },
    dispose() {
      disposed = true;
      for (const [handle, onDispose] of pending) {
        timers.clearTimeout(handle);
        onDispose();
      }
      pending.clear();
    },
  };
}
