/**
 * Keeps the keyboard's place when the pressed control gives way to another: the control named
 * next (by its `data-control`) takes focus as soon as it is drawn, unless focus has gone
 * somewhere else in the meantime.
 */
import { useEffect, useRef, type MutableRef } from 'preact/hooks';

export function useFocusHandOver(container: MutableRef<HTMLElement | null>): (next: string) => void {
  const pending = useRef<string | null>(null);
  useEffect(() => {
    const next = pending.current;
    if (next === null) return;
    const active = document.activeElement;
    const lost = active === null || active === document.body || !active.isConnected;
    if (!lost) {
      pending.current = null;
      return;
    }
    const target = container.current?.querySelector<HTMLElement>(`[data-control="${next}"]:not(:disabled)`);
    if (!target) return;
    pending.current = null;
    target.focus();
  });
  return (next) => {
    pending.current = next;
  };
}
