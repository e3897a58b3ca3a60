/** Which view is shown. Changing it cancels nothing: runs, waits and timers go on. */
import { signal } from '@preact/signals';

export type ViewId = 'overview' | 'accounts' | 'cleanup' | 'archive' | 'settings' | 'about';

export const navigationEntries: readonly { id: ViewId; label: string }[] = [
  { id: 'overview', label: 'Home' },
  { id: 'accounts', label: 'Accounts' },
  { id: 'cleanup', label: 'Clean Up' },
  { id: 'archive', label: 'Saved Copies' },
];

const VIEW_IDS: readonly ViewId[] = ['overview', 'accounts', 'cleanup', 'archive', 'settings'];

/** A view named from outside the page, as a notification's click names one. */
export const isViewId = (name: string): name is ViewId => (VIEW_IDS as readonly string[]).includes(name);

export type Navigation = ReturnType<typeof createNavigation>;

/** Opens on Clean Up, or on the view the shell names when it is one. */
export function createNavigation(startView: string | null = null) {
  const activeView = signal<ViewId>(startView !== null && isViewId(startView) ? startView : 'cleanup');
  return {
    activeView,
    changeView(view: ViewId): void {
      activeView.value = view;
    },
  };
}
