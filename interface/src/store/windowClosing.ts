/**
 * Closing the window, by its close button or Ctrl+Q: at once, unless a real run works; then the
 * person is asked, and "Close" pauses the run, waits for its place to be on disk, and closes.
 */
import { computed, effect, signal, untracked } from '@preact/signals';
import type { Desktop } from '../service/desktop';
import { runStatusFlags } from '../words/runStatus';
import type { RunControl } from './runControl';
import type { TimerSet } from './timerSet';

/** Long enough for the item in hand and the place's write; a stuck run does not keep the window. */
export const CLOSE_WAIT_LIMIT_MS = 10_000;

interface WindowClosingDeps {
  desktop: Desktop;
  runControl: RunControl;
  timers: TimerSet;
}

export type WindowClosing = ReturnType<typeof createWindowClosing>;

export function createWindowClosing({ desktop, runControl, timers }: WindowClosingDeps) {
  const asking = signal(false);
  const closing = signal(false);
  const realRunWorks = computed(() => {
    const status = runControl.runStatus.value;
    return status.mode === 'apply' && runStatusFlags(status).busy;
  });

  /** Settles once the run is no longer busy (a pause is over once its place is on disk), or at the limit. */
  async function runSettled(): Promise<void> {
    let stopWatching = () => {};
    const settledRun = new Promise<void>((settled) => {
      stopWatching = effect(() => {
        if (!realRunWorks.value) settled();
      });
    });
    await Promise.race([settledRun, timers.sleep(CLOSE_WAIT_LIMIT_MS)]);
    stopWatching();
  }

  function requestClose(): void {
    if (closing.value) return;
    if (realRunWorks.value) asking.value = true;
    else void desktop.closeWindow();
  }

  return {
    /** The question "Close Veldane?" is shown. */
    asking,
    /** "Close" was chosen; the run is pausing before the window goes. */
    closing,
    requestClose,
    keepRunning(): void {
      asking.value = false;
    },
    async closeAfterPause(): Promise<void> {
      asking.value = false;
      closing.value = true;
      if (realRunWorks.value) runControl.pause();
      await runSettled();
      await desktop.closeWindow();
    },
    /** Holds the shell's close while a real run works, and hears the closes it held. */
    watch(): () => void {
      // The shell starts with the close free, so only a change is sent.
      let sent = false;
      const hold = effect(() => {
        const held = realRunWorks.value;
        if (held === sent) return;
        sent = held;
        untracked(() => void desktop.holdClose(held));
      });
      const stopListening = desktop.onCloseRequested(requestClose);
      return () => {
        hold();
        stopListening();
      };
    },
  };
}
