/**
 * Keeps the keyboard's place when the pressed control gives way to another: the control named
 * next (by its `data-control`) takes focus as soon as it is drawn, unless focus has gone
 * somewhere else in the meantime. The pressed control may stay drawn for a while (a run
 * finishes its item before it pauses), so focus still on it keeps the hand-over waiting.
 */
import { useEffect, useRef, type MutableRef } from 'preact/hooks';

interface HandOver {
  next: string;
  pressed: Element | null;
}

export function useFocusHandOver(container: MutableRef<HTMLElement | null>): (next: string) => void {
  const pending = useRef<HandOver | null>(null);
  useEffect(() => {
    const handOver = pending.current;
    if (handOver === null) return;
    const active = document.activeElement;
    const lost = active === null || active === document.body || !active.isConnected;
    if (!lost && active !== handOver.pressed) {
      pending.current = null;
      return;
    }
    const target = container.current?.querySelector<HTMLElement>(`[data-control="${handOver.next}"]:not(:disabled)`);
    // The pressed control named next, still focused, has yet to give way (Preview turns into the
    // start button only after a disabled spell that takes the focus away).
    if (!target || target === active) return;
    pending.current = null;
    target.focus();
  });
  return (next) => {
    pending.current = { next, pressed: document.activeElement };
  };
}
