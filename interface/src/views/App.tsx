/** The application root: the store handed to the views, the frame, and the active view. */
import type { FunctionComponent } from 'preact';
import { useEffect, useRef } from 'preact/hooks';
import type { AppStore } from '../store/appStore';
import { AppStoreProvider, useAppStore, useNavigation, useServiceReach } from '../store/context';
import { LOCK_UNAVAILABLE_TEXT } from '../words/desktop';
import { SERVICE_NOT_ANSWERING_TEXT } from '../words/serviceReach';
import type { ViewId } from '../store/navigation';
import { AboutView } from './AboutView';
import { AccountsView } from './AccountsView';
import { CleanUpView } from './CleanUp';
import { CloseQuestion } from './CloseQuestion';
import { Frame } from './Frame';
import { HomeView } from './HomeView';
import { SampleNotice } from './SampleNotice';
import { SavedCopiesView } from './SavedCopiesView';
import { SettingsView } from './SettingsView';
import { TopBar } from './TopBar';
import { WarningNote } from './parts';

const views: Record<ViewId, FunctionComponent> = {
  overview: HomeView,
  accounts: AccountsView,
  cleanup: CleanUpView,
  archive: SavedCopiesView,
  settings: SettingsView,
  about: AboutView,
};

function LockNotice() {
  if (!useAppStore().desktop.lockUnavailable) return null;
  return (
    <WarningNote text={LOCK_UNAVAILABLE_TEXT} extraClass="frame-notice" />
  );
}

function ActiveFrame() {
  const navigation = useNavigation();
  const activeView = navigation.activeView.value;
  const View = views[activeView];
  const alert = useServiceReach().unanswered.value ? SERVICE_NOT_ANSWERING_TEXT : null;
  useHeadingFocusOnViewChange(activeView);
  // Keyed by view, so a view's own state (search text, open pickers) starts fresh on return.
  return (
    <Frame activeView={activeView} onChangeView={navigation.changeView} notice={
        <>
          <SampleNotice />
          <LockNotice />
        </>
      } alert={alert} topBar={<TopBar />}>
      <View key={activeView} />
      <CloseQuestion />
    </Frame>
  );
}

/**
 * A view that replaces the one holding focus (as after sign-in, when Accounts gives way to Clean
 * Up) would leave focus on the page body; its heading takes it instead.
 */
function useHeadingFocusOnViewChange(activeView: ViewId): void {
  const shown = useRef(activeView);
  useEffect(() => {
    if (shown.current === activeView) return;
    shown.current = activeView;
    const active = document.activeElement;
    if (active && active !== document.body && active.isConnected) return;
    const heading = document.querySelector<HTMLElement>('main h1');
    if (!heading) return;
    if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
    heading.focus();
  }, [activeView]);
}

export function App({ store }: { store: AppStore }) {
  useEffect(() => store.start(), [store]);
  return (
    <AppStoreProvider store={store}>
      <ActiveFrame />
    </AppStoreProvider>
  );
}
