/** The frame around every view: the sidebar with brand and navigation, the content area, the rail. */
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { Archive, Info, LayoutDashboard, UserRoundPlus, WandSparkles, type LucideIcon } from 'lucide-preact';
import appIconUrl from 'virtual:app-icon';
import { navigationEntries, type ViewId } from '../store/navigation';
import { WarningNote } from './parts';

// Settings has no entry, so no icon.
const navigationIcons: Partial<Record<ViewId, LucideIcon>> = {
  overview: LayoutDashboard,
  accounts: UserRoundPlus,
  cleanup: WandSparkles,
  archive: Archive,
};

function Sidebar({ activeView, onChangeView }: { activeView: ViewId; onChangeView: (view: ViewId) => void }) {
  return (
    <header class="sidebar">
      <div class="brand">
        <span class="brand-tile" aria-hidden="true">
          <img src={appIconUrl} alt="" width={38} height={38} />
        </span>
        <span class="brand-name">Veldane</span>
      </div>
      <nav class="primary-nav" aria-label="Primary">
        {navigationEntries.map(({ id, label }) => {
          const Icon = navigationIcons[id];
          const active = id === activeView;
          return (
            <button
              key={id}
              type="button"
              class="nav-item"
              aria-current={active ? 'page' : undefined}
              onClick={() => active || onChangeView(id)}
            >
              {Icon && <Icon size={19} />}
              <span>{label}</span>
            </button>
          );
        })}
      </nav>
      <button type="button" class="nav-item sidebar-foot" aria-current={activeView === 'about' ? 'page' : undefined} onClick={() => onChangeView('about')}>
        <Info size={19} />
        <span>About Veldane</span>
      </button>
    </header>
  );
}

const CONTENT_ID = 'content';

interface FrameProps {
  activeView: ViewId;
  onChangeView: (view: ViewId) => void;
  /** A notice above everything else in the content area. */
  notice?: ComponentChildren;
  topBar: ComponentChildren;
  /** What is wrong with the whole page, shown over every view; null when nothing is. */
  alert?: string | null;
  children: ComponentChildren;
}

export function Frame({ activeView, onChangeView, notice, alert = null, topBar, children }: FrameProps) {
  const content = useRef<HTMLElement>(null);
  // Every view opens at its top, not where the one before was scrolled to.
  useLayoutEffect(() => {
    content.current?.scrollTo?.(0, 0);
    window.scrollTo?.(0, 0);
  }, [activeView]);
  return (
    <div class="frame">
      <a class="skip-link" href={`#${CONTENT_ID}`}>
        Skip to content
      </a>
      <Sidebar activeView={activeView} onChangeView={onChangeView} />
      <main id={CONTENT_ID} class="content" tabIndex={-1} ref={content}>
        {notice}
        {topBar}
        {alert && <WarningNote text={alert} role="alert" extraClass="frame-notice" />}
        {children}
      </main>
    </div>
  );
}

/** The column beside a workspace's main column; only Home and Clean Up have one. */
export function RightRail({ children }: { children: ComponentChildren }) {
  return (
    <aside class="right-rail" aria-label="Cleanup progress">
      {children}
    </aside>
  );
}
